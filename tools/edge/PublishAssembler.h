// One published track rebuilt from the packets that arrived (after the uplink emulator), in
// sequence order: video access units from H.264/HEVC payloads, audio frames (RED unpacked, a lost
// primary recovered from a later packet's redundancy). A hole waits for its retransmission for
// kGiveUpMs; then the broken access unit is dropped and video waits for the next key frame.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <vector>

#include "EdgeWire.h"
#include "PublishGrant.h"
#include "PublishRtp.h"

namespace zrtc {
namespace edge {

struct AssembledFrame {
    uint32_t timestamp = 0;
    std::vector<Bytes> nals;  // video: the access unit's NAL units (no start codes)
    Bytes payload;            // audio: one frame
    bool key = false;         // video: holds an IDR/IRAP picture
    bool recovered = false;   // audio: rebuilt from redundancy
};

struct AssemblerCounts {
    uint64_t frames = 0;
    uint64_t keyFrames = 0;
    uint64_t lostPackets = 0;      // given up on
    uint64_t brokenFrames = 0;     // dropped: a packet missing or a payload unreadable
    uint64_t skippedFrames = 0;    // dropped while waiting for a key frame
    uint64_t late = 0;             // arrived after their place was given up or consumed
    uint64_t duplicates = 0;
    uint64_t redRecovered = 0;     // audio frames that only redundancy brought
    uint64_t redPackets = 0;
};

// Thread safety: none; the server's loop thread owns it.
class PublishAssembler {
public:
    // How long a missing packet is waited for: several NACK rounds on any link the scenarios
    // emulate (a retransmission lost again is asked for once more after 100 ms).
    static constexpr int64_t kGiveUpMs = 1000;

    PublishAssembler(bool video, const PublishGrant& grant);

    // A packet of this track as it arrived; finished frames are appended to *out.
    void Add(const uint8_t* data, const PublishRtpPacket& rtp, int64_t nowMs, std::vector<AssembledFrame>* out);
    // Gives up on holes older than kGiveUpMs; with `flush` on every hole (the session ended).
    void Poll(int64_t nowMs, bool flush, std::vector<AssembledFrame>* out);
    // When Poll next has something to give up on; INT64_MAX when nothing waits.
    int64_t NextWakeMs() const;
    // True once after video lost a frame or started without a key frame: a key frame is needed.
    bool TakeKeyRequest();

    const AssemblerCounts& Counts() const { return mCounts; }

private:
    struct Entry {
        Bytes payload;  // media payload (RED unpacked for audio); empty for padding
        bool marker = false;
        uint32_t timestamp = 0;
        bool media = false;
        bool recovered = false;
    };
    void Insert(int64_t useq, Entry e);
    void Drain(int64_t nowMs, bool flush, std::vector<AssembledFrame>* out);
    void Consume(int64_t useq, Entry& e, std::vector<AssembledFrame>* out);
    void FinishFrame(std::vector<AssembledFrame>* out);

    const bool mVideo;
    const bool mHevc;
    const uint8_t mRedPayloadType;
    std::map<int64_t, Entry> mPending;
    int64_t mHighest = -1;   // unwrapped
    int64_t mNext = -1;      // the next sequence number to consume
    int64_t mHoleSinceMs = -1;
    // Video: the access unit being collected.
    std::vector<Entry> mFrame;
    bool mFrameBroken = false;
    bool mWaitKey = true;
    bool mKeyRequest = false;
    AssemblerCounts mCounts;
};

}  // namespace edge
}  // namespace zrtc
