// A diagnostic of one audio stream: which sequence numbers arrived, arrived in order, carried
// voice and were decoded, kept as 64-bit masks per group of 64 numbers, and reported every 15 s
// as loss, reordering and discard figures.
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "neteq/RTPHeader.h"
#include "osal/Mutex.h"

namespace webrtc_vrio {

// Thread safety: every method takes the record's own mutex, so arrivals (receive thread) and
// decodes (render thread) may interleave.
class AudioPacketTracking {
public:
    // Groups this far behind the last decoded number are complete enough to report.
    static constexpr int64_t kReportLag = 128;
    static constexpr int64_t kReportIntervalMs = 15000;
    // 1024 groups = 65536 numbers: a whole turn of the sequence space.
    static constexpr size_t kMaxGroups = 1024;

    AudioPacketTracking(uint32_t ssrc, int64_t now_ms);
    ~AudioPacketTracking();  // writes a final report of every group
    AudioPacketTracking(const AudioPacketTracking&) = delete;
    AudioPacketTracking& operator=(const AudioPacketTracking&) = delete;

    void OnPacketArrival(const webrtc::RTPHeader& header);
    void OnPacketDecoded(uint16_t sequence_number, int64_t now_ms);

    // The text of the last report written (without the line's prefix); for tests.
    std::string last_report() const;
    uint32_t ssrc() const { return mSsrc; }

private:
    struct Group {
        uint64_t received = 0;
        uint64_t in_order = 0;
        uint64_t voice = 0;
        uint64_t decoded = 0;
        bool any_decoded = false;
    };

    int64_t Unwrap(uint16_t sequence_number);
    void Report(int64_t up_to_exclusive);  // groups whose base + 64 <= up_to_exclusive

    const uint32_t mSsrc;
    mutable osal::mutex mLock;
    bool mFirstPacket = true;
    int64_t mLastUnwrapped = 0;
    int64_t mNewestArrival = -1;
    int64_t mLastDecoded = -1;
    int64_t mLastReportMs;
    std::map<int64_t, Group> mGroups;  // by unwrapped group base
    uint32_t mCounted = 0;
    uint32_t mLost = 0;
    uint32_t mReordered = 0;
    uint32_t mDiscarded = 0;
    std::string mLastReport;
};

}  // namespace webrtc_vrio
