#include "publish/TransportSequenceNumber.h"

namespace NetBit {

uint16_t TransportSequenceNumber::GetTranSeqNum() {
    osal::lock_guard<osal::mutex> guard(mLock);
    return mNext++;
}

}  // namespace NetBit
