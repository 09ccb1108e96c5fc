/*
 * Remembers recently seen server request ids with their last receipt time. Note tells a first copy
 * from a repeat, and ExpireOne with NextExpiry lets a polling loop drop records one at a time once
 * they are older than kKeepMs.
 */
#include "signalling/channel/ServerRequestList.h"

namespace zeqmcdn {

bool ServerRequestList::Note(uint16_t msgId, int64_t now) {
    osal::lock_guard<osal::mutex> guard(mMutex);
    for (Record& r : mRecords) {
        if (r.msgId != msgId) continue;
        // The test is strictly greater: with lastReceipt 1000, now 9000 still counts as seen and
        // 9001 is stale.
        const bool stale = now - r.lastReceipt > kKeepMs;
        r.lastReceipt = now;
        return stale;
    }
    mRecords.push_back({msgId, now});
    return true;
}

bool ServerRequestList::ExpireOne(int64_t now) {
    osal::lock_guard<osal::mutex> guard(mMutex);
    for (auto it = mRecords.begin(); it != mRecords.end(); ++it) {
        if (now - it->lastReceipt > kKeepMs) {
            mRecords.erase(it);
            return true;
        }
    }
    return false;
}

int64_t ServerRequestList::NextExpiry() const {
    osal::lock_guard<osal::mutex> guard(mMutex);
    int64_t due = INT64_MAX;
    for (const Record& r : mRecords)
        if (r.lastReceipt + kKeepMs + 1 < due) due = r.lastReceipt + kKeepMs + 1;
    return due;
}

size_t ServerRequestList::Size() const {
    osal::lock_guard<osal::mutex> guard(mMutex);
    return mRecords.size();
}

}  // namespace zeqmcdn
