/*
 * Keeps a copy of each sent datagram with its own resend schedule, all behind one mutex. Add
 * stores the copy, StopRetry cuts a schedule short, and Scan, called from a polling loop, does at
 * most one resend or one removal per call. NextDue tells that loop when the next call has work.
 */
#include "signalling/channel/RetransmissionList.h"

#include <cstdint>
#include <cstring>

namespace zeqmcdn {

void RetransmissionList::Add(uint16_t msgId, int64_t now, int32_t maxSends, int32_t interval,
                             const uint8_t* datagram, size_t len) {
    if (!datagram || len == 0 || maxSends < 1) return;
    Record r;
    r.msgId = msgId;
    r.firstSendTime = now;
    // The caller has already sent the datagram once. Example: now 1000, interval 500, maxSends 3
    // gives resends at 1500 and 2000, then removal at the first scan after that.
    r.sendCount = 1;
    r.maxSends = maxSends;
    r.interval = interval;
    // A private copy, so the caller's buffer need not outlive this call.
    r.datagram.reset(new uint8_t[len]);
    std::memcpy(r.datagram.get(), datagram, len);
    r.length = len;
    // The lock is held only for the push; the record is built before it is taken.
    osal::lock_guard<osal::mutex> guard(mMutex);
    mRecords.push_back(std::move(r));
}

void RetransmissionList::StopRetry(uint16_t msgId) {
    osal::lock_guard<osal::mutex> guard(mMutex);
    // sendCount is at least 1, so maxSends 1 makes the removal test in Scan true at once.
    for (Record& r : mRecords)
        if (r.msgId == msgId) r.maxSends = 1;
}

RetransmissionList::ScanResult RetransmissionList::Scan(int64_t now, Sender* sender) {
    osal::lock_guard<osal::mutex> guard(mMutex);
    for (auto it = mRecords.begin(); it != mRecords.end(); ++it) {
        if (it->sendCount >= it->maxSends) {
            // erase invalidates the iterator, which is why the scan returns here instead of going
            // on.
            mRecords.erase(it);
            return ScanResult::kRemoved;
        }
        // The resend number sendCount falls due at firstSendTime + sendCount × interval, computed
        // in 64 bits.
        if (now < it->firstSendTime + static_cast<int64_t>(it->sendCount) * it->interval) continue;
        if (sender) sender->Resend(it->datagram.get(), it->length);
        ++it->sendCount;
        return ScanResult::kResent;
    }
    return ScanResult::kIdle;
}

int64_t RetransmissionList::NextDue() const {
    osal::lock_guard<osal::mutex> guard(mMutex);
    int64_t due = INT64_MAX;
    for (const Record& r : mRecords) {
        // A record whose schedule has run out is removed by the next scan, whenever it comes.
        const int64_t at = r.sendCount >= r.maxSends ? r.firstSendTime
                                                     : r.firstSendTime + static_cast<int64_t>(r.sendCount) * r.interval;
        if (at < due) due = at;
    }
    return due;
}

size_t RetransmissionList::Size() const {
    osal::lock_guard<osal::mutex> guard(mMutex);
    return mRecords.size();
}

int32_t RetransmissionList::SendCount(uint16_t msgId) const {
    osal::lock_guard<osal::mutex> guard(mMutex);
    for (const Record& r : mRecords)
        if (r.msgId == msgId) return r.sendCount;
    return 0;
}

}  // namespace zeqmcdn
