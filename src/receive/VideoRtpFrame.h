// NetBit::VideoRtpFrame: the RTP packets of one picture (one RTP timestamp), their completeness,
// whether the picture is a key picture, and its conversion into one Annex-B access unit.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "media/StreamFrameVideo.h"
#include "media/StreamFrameVideoRtpPacket.h"

namespace NetBit {

// Thread safety: none; the video jitter buffer owns its frames and serialises every call.
class VideoRtpFrame {
public:
    // Without a jitter estimator a frame waits this long for its missing packets.
    static constexpr int64_t kDefaultMaxBufferDelayMs = 500;
    // Room counted per packet on top of its length: a start code and a rebuilt NAL header each.
    static constexpr int kPacketSlack = 16;
    // The largest access unit this receiver builds (a 4K intra picture stays far below).
    static constexpr int kMaxFrameBytes = 32 << 20;

    VideoRtpFrame(uint64_t unwrapped_ts, int64_t first_arrival_ms, int64_t max_buffer_delay_ms);

    // Stores the packet (ownership moves in) in sequence order. False when it was refused (other
    // format), was a duplicate, or was an FEC block (which only raises the highest FEC number).
    bool InsertOneRtpPacket(std::unique_ptr<StreamFrameVideoRtpPacket> packet);
    // Accepts only values not below the current one; re-checks completeness.
    void SetMinSeqNumber(uint64_t n);
    // Re-evaluates the sequence-complete flag alone.
    void CheckSeqNumber();
    // The first video coding unit of the picture decides: H.264 IDR (5), HEVC IRAP (16..21).
    bool IsKey() const;
    // The Annex-B access unit, or null when nothing convertible is left (4 bytes or less).
    // *damaged (when given) says whether a malformed aggregation packet was left out: the picture
    // then has a hole (the frame, when there is one, carries StreamFrameVideo::kFlagCorrupted).
    std::unique_ptr<StreamFrameVideo> ConvertFrame(bool* damaged = nullptr) const;

    // Annex-B writers; *flags gets StreamFrameVideo::kFlagKey / kFlagSps, and kFlagCorrupted when a
    // malformed aggregation packet (STAP-A, AP) was refused and left out whole. The result's length,
    // 0 when the frame cannot be converted. `out` grows (realloc) as needed; every write is bounded.
    int ConvertH264(uint8_t** out, int* capacity, int32_t* flags) const;
    int ConvertHEVC(uint8_t** out, int* capacity, int32_t* flags) const;

    uint64_t UnwrappedTs() const { return mUnwrappedTs; }
    int64_t FirstArrivalMs() const { return mFirstArrivalMs; }
    int64_t MaxBufferDelayMs() const { return mMaxBufferDelayMs; }
    int64_t Cts() const { return mCts; }
    int64_t PresentationMs() const { return mPresentationMs; }
    void SetPresentationMs(int64_t ms) { mPresentationMs = ms; }
    int32_t KeyIndex() const { return mKeyIndex; }
    int32_t GlobalDelay() const { return mGlobalDelay; }
    int32_t StreamFormat() const { return mStreamFormat; }
    int64_t CompleteTimeMs() const { return mCompleteTimeMs; }
    void SetCompleteTimeMs(int64_t ms) { mCompleteTimeMs = ms; }
    uint64_t MinSeq() const { return mMinSeq; }
    uint64_t MaxSeq() const { return mMaxSeq; }
    uint64_t MaxFecSeq() const { return mMaxFecSeq; }
    uint64_t MaxDataSeq() const { return mMaxDataSeq; }
    uint64_t MaxDataOrFecSeq() const { return mMaxDataSeq > mMaxFecSeq ? mMaxDataSeq : mMaxFecSeq; }
    // The oldest stored data sequence number; 0 without packets.
    uint64_t MinDataSeq() const { return mPackets.empty() ? 0 : mPackets.front()->mUnwraperSeq; }
    int64_t TotalCapacity() const { return mTotalCapacity; }
    int PacketCount() const { return static_cast<int>(mPackets.size()); }
    bool DataComplete() const { return mDataComplete; }
    bool SeqComplete() const { return mSeqComplete; }

private:
    void CheckFrameDecodable();
    bool IsFragment(const StreamFrameVideoRtpPacket& p) const;

    std::vector<std::unique_ptr<StreamFrameVideoRtpPacket>> mPackets;  // by unwrapped sequence number
    int64_t mFirstArrivalMs;
    uint64_t mUnwrappedTs;
    int64_t mCts = 0;
    int64_t mPresentationMs = -1;
    int32_t mKeyIndex = -1;
    int32_t mGlobalDelay = 0;
    int32_t mStreamFormat = 0;
    int64_t mMaxBufferDelayMs;
    int64_t mCompleteTimeMs = 0;
    uint64_t mMinSeq = 0;  // the previous frame's highest number; 0 = unknown
    uint64_t mMaxSeq = 0;  // the marker packet's number; 0 = unknown
    uint64_t mMaxFecSeq = 0;
    uint64_t mMaxDataSeq = 0;
    int64_t mTotalCapacity = 0;
    bool mDataComplete = false;
    bool mSeqComplete = false;
};

}  // namespace NetBit
