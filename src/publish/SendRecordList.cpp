#include "publish/SendRecordList.h"

namespace NetBit {

void SendRecordList::Append(const SendRecord& record) {
    osal::lock_guard<osal::mutex> guard(mLock);
    mRecords.push_back(record);
    while (mRecords.size() > mCapacity) mRecords.pop_front();
}

bool SendRecordList::Find(uint16_t transportSeq, SendRecord* out) const {
    osal::lock_guard<osal::mutex> guard(mLock);
    for (auto it = mRecords.rbegin(); it != mRecords.rend(); ++it) {
        if (it->transportSeq != transportSeq) continue;
        if (out) *out = *it;
        return true;
    }
    return false;
}

size_t SendRecordList::Size() const {
    osal::lock_guard<osal::mutex> guard(mLock);
    return mRecords.size();
}

}  // namespace NetBit
