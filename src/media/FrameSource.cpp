/*
 * Passes each sent frame to the registered observer under the mutex, so deregistering waits out
 * any OnFrame in progress.
 */
#include "media/FrameSource.h"

#include "media/StreamFrameBase.h"

namespace zeqmcdn {

void FrameSource::RegisterObserver(Observer* observer) {
    osal::lock_guard<osal::recursive_mutex> guard(mLock);
    mObserver = observer;
}

void FrameSource::DeregisterObserver() {
    osal::lock_guard<osal::recursive_mutex> guard(mLock);
    mObserver = nullptr;
}

void FrameSource::SendFrame(NetBit::StreamFrameBase* frame) {
    if (!frame) return;
    {
        osal::lock_guard<osal::recursive_mutex> guard(mLock);
        if (mObserver) mObserver->OnFrame(frame);
    }
    // Freed after the lock is released, seen or not.
    delete frame;
}

}  // namespace zeqmcdn
