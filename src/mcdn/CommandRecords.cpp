#include "mcdn/CommandRecords.h"

namespace zeqmcdn {

void CommandRecords::Add(uint16_t msgId, const CommandRecord& record, int64_t now) {
    osal::lock_guard<osal::mutex> lock(mLock);
    for (auto it = mRecords.begin(); it != mRecords.end();) {
        if (now - it->second.created > kLifetimeMs) {
            it = mRecords.erase(it);
        } else {
            ++it;
        }
    }
    mRecords[msgId] = record;
}

bool CommandRecords::Take(uint16_t msgId, int64_t now, CommandRecord* out) {
    osal::lock_guard<osal::mutex> lock(mLock);
    auto it = mRecords.find(msgId);
    if (it == mRecords.end()) return false;
    // An answer that comes after the record's lifetime counts as late even before the next Add.
    const bool late = now - it->second.created > kLifetimeMs;
    if (!late) *out = it->second;
    mRecords.erase(it);
    return !late;
}

size_t CommandRecords::Size() const {
    osal::lock_guard<osal::mutex> lock(mLock);
    return mRecords.size();
}

}  // namespace zeqmcdn
