// Send time and size of the newest packets sent, by transport-wide sequence number: what the
// congestion controller needs to read the edge's transport-wide feedback.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>

#include "osal/Mutex.h"

namespace NetBit {

struct SendRecord {
    uint16_t transportSeq = 0;
    uint16_t rtpSeq = 0;
    int size = 0;
    int64_t sendTimeMs = 0;
};

// Thread safety: every method may be called from any thread (the sending thread appends, the
// participant's worker looks up). Lookups copy the record under the lock, so a concurrent trim
// never frees what a caller reads.
class SendRecordList {
public:
    // The video list keeps 1000 records (a few seconds of packets, longer than feedback takes to
    // come back), the audio list 100 (two seconds of 20 ms frames).
    static constexpr size_t kVideoCapacity = 1000;
    static constexpr size_t kAudioCapacity = 100;

    explicit SendRecordList(size_t capacity) : mCapacity(capacity) {}
    SendRecordList(const SendRecordList&) = delete;
    SendRecordList& operator=(const SendRecordList&) = delete;

    // Appends; the oldest record goes beyond the capacity.
    void Append(const SendRecord& record);
    // Copies the newest record with this transport-wide number into *out; false when none is held.
    bool Find(uint16_t transportSeq, SendRecord* out) const;
    size_t Size() const;

private:
    const size_t mCapacity;
    mutable osal::mutex mLock;
    std::deque<SendRecord> mRecords;  // guarded by mLock; newest last
};

}  // namespace NetBit
