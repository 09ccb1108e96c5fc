#include "telemetry/CrashHandlerBase.h"

#include <algorithm>

namespace CrashHandler {

void CrashHandlerBase::AddCrashHandlerProxy(CrashHandlerProxy* proxy) {
    osal::lock_guard<osal::recursive_mutex> guard(mLock);
    if (proxy) mProxies.push_back(proxy);
}

void CrashHandlerBase::RemoveCrashHandlerProxy(CrashHandlerProxy* proxy) {
    osal::lock_guard<osal::recursive_mutex> guard(mLock);
    mProxies.erase(std::remove(mProxies.begin(), mProxies.end(), proxy), mProxies.end());
}

size_t CrashHandlerBase::GetCrashHandlerProxyCount() {
    osal::lock_guard<osal::recursive_mutex> guard(mLock);
    return mProxies.size();
}

}  // namespace CrashHandler
