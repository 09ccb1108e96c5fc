// Judges a publisher's RTP as it was sent (before the uplink emulator), against what the Publish
// answer granted and the RFCs the senders follow: unknown SSRCs and payload types, extension ids
// that were not granted, FU start and end rules, access units without their marker, duplicate
// sequence numbers that no NACK asked for, padding that reuses a media packet's sequence number,
// transport-wide numbers that are not one gap-free run over audio and video, and audio payloads
// that are not one frame of their codec (or a broken RED layout).
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "PublishGrant.h"
#include "PublishRtp.h"

namespace zrtc {
namespace edge {

struct PublishJudgeCounts {
    uint64_t packets = 0;
    uint64_t deviations = 0;
    uint64_t retransmissions = 0;       // duplicates a NACK asked for
    uint64_t paddingPackets = 0;
    uint64_t paddingReusedSeq = 0;      // padding-only packets on a media packet's sequence number
    uint64_t transportGaps = 0;         // transport-wide numbers out of their run
};

// Thread safety: none; the server's loop thread owns it.
class PublishJudge {
public:
    // Sequence numbers remembered per track for the duplicate check: far more than a publisher's
    // NACK history (1000 video packets), so a late retransmission is still known.
    static constexpr int64_t kSeqMemory = 8192;

    explicit PublishJudge(const PublishGrant& grant);

    // One datagram as sent; its departures are appended to *faults (one line each, without the
    // "bad publish RTP" prefix). RTCP is not judged here.
    void OnSent(const uint8_t* data, size_t len, std::vector<std::string>* faults);
    // The edge asked for (ssrc, seq) again: a copy of it is a retransmission, not a duplicate.
    void MarkNacked(uint32_t ssrc, uint16_t seq);

    const PublishJudgeCounts& Counts() const { return mCounts; }

private:
    struct Track {
        bool video = false;
        int64_t highest = -1;                // unwrapped; -1 before the first packet
        std::map<int64_t, bool> seen;        // unwrapped seq -> carried media
        bool haveLast = false;
        uint32_t lastTimestamp = 0;
        bool lastMarker = true;
        bool fuOpen = false;
        uint8_t fuType = 0;
    };
    void JudgeVideo(Track& t, const PublishRtpPacket& rtp, const uint8_t* data, std::vector<std::string>* faults);
    void JudgeAudio(const PublishRtpPacket& rtp, const uint8_t* data, std::vector<std::string>* faults);

    const PublishGrant mGrant;
    std::set<uint8_t> mGrantedIds;
    uint8_t mTransportId = 0;  // 0: not granted
    Track mAudio;
    Track mVideo;
    int64_t mLastTransport = -1;  // unwrapped
    std::set<std::pair<uint32_t, uint16_t>> mNacked;
    std::deque<std::pair<uint32_t, uint16_t>> mNackedOrder;  // oldest first, to forget them
    PublishJudgeCounts mCounts;
};

// Unwraps a 16-bit number next to the last unwrapped one (-1: none yet).
int64_t Unwrap16(int64_t last, uint16_t value);

}  // namespace edge
}  // namespace zrtc
