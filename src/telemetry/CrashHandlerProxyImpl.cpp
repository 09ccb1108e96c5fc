#include "telemetry/CrashHandlerProxyImpl.h"

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstdio>

#include "platform/RandomText.h"

namespace CrashHandler {
namespace {

constexpr char kTag[] = "Crash_Handler";
// Length of a proxy's session identifier.
constexpr int kSessionIdLength = 8;
// One formatted log message at most.
constexpr size_t kMaxLogMessage = 2047;

std::atomic<LogSinkCallback> gSink{nullptr};

#define CRASH_LOG(level, ...) PrintLog(level, kTag, __FILE__, __LINE__, __VA_ARGS__)

}  // namespace

const char* GetCrashTypeString(int type) {
    switch (type) {
        case Signal: return "Signal";
        case Exception: return "Exception";
        case MemoryError: return "MemoryError";
        case Terminate: return "Terminate";
        default: return "Unknown";
    }
}

void SetLogSink(LogSinkCallback sink) { gSink.store(sink); }

void PrintLog(CrashHandlerLogLevel level, const char* tag, const char* file, int line, const char* fmt, ...) {
    const LogSinkCallback sink = gSink.load();
    if (!sink) return;
    char message[kMaxLogMessage + 1];
    va_list args;
    va_start(args, fmt);
    std::vsnprintf(message, sizeof(message), fmt, args);
    va_end(args);
    sink(level, tag, file, line, message);
}

CrashHandlerProxy* CrashHandlerProxy::CreateCrashHandler() { return new CrashHandlerProxyImpl(); }

void CrashHandlerProxy::DestroyCrashHandler(CrashHandlerProxy*) {}

std::string CrashHandlerProxy::GetDefaultCrashDumpDir() { return std::string(); }

CrashHandlerProxyImpl::CrashHandlerProxyImpl()
    : mSessionId(NetBit::randomString(reinterpret_cast<uintptr_t>(this), kSessionIdLength, "")) {}

CrashHandlerProxyImpl::~CrashHandlerProxyImpl() { UnInstallCrashHandler(); }

int CrashHandlerProxyImpl::InstallCrashHandler() {
    CRASH_LOG(kCrashLogInfo, "CrashHandlerProxyImpl::InstallCrashHandler: %p", static_cast<void*>(this));
    CRASH_LOG(kCrashLogWarn, "CrashHandlerProxyImpl::InstallCrashHandler: install failed due to crash instance not create");
    return 0;
}

int CrashHandlerProxyImpl::UnInstallCrashHandler() {
    CRASH_LOG(kCrashLogInfo, "CrashHandlerProxyImpl::UnInstallCrashHandler: %p", static_cast<void*>(this));
    CRASH_LOG(kCrashLogWarn, "CrashHandlerProxyImpl::UnInstallCrashHandler: failed due to crash instance not create");
    return 0;
}

void CrashHandlerProxyImpl::UpdateCrashHandlerConfig(CrashHandlerConfig& config) {
    osal::lock_guard<osal::recursive_mutex> guard(mLock);
    mConfig = config;
    // The caller's name array is not kept: the names live on in mFilterModules.
    mConfig.filter_module_names = nullptr;
    for (uint32_t i = 0; config.filter_module_names && i < config.filter_module_count; ++i) {
        const char* name = config.filter_module_names[i];
        if (!name) continue;
        mFilterModules.emplace_back(name);
        CRASH_LOG(kCrashLogInfo, "CrashHandlerProxyImpl::UpdateCrashHandlerConfig %p add filter module: %s",
                  static_cast<void*>(this), name);
    }
}

CrashHandlerConfig CrashHandlerProxyImpl::GetCrashHandlerConfig() {
    osal::lock_guard<osal::recursive_mutex> guard(mLock);
    return mConfig;
}

void CrashHandlerProxyImpl::SetCrashDumpDirPath(const char* path) {
    osal::lock_guard<osal::recursive_mutex> guard(mLock);
    mDumpDir = path ? path : "";
}

std::string CrashHandlerProxyImpl::GetCrashDumpDirPath() {
    osal::lock_guard<osal::recursive_mutex> guard(mLock);
    if (mDumpDir.empty()) return mDumpDir;
    CRASH_LOG(kCrashLogInfo, "Alread set backup log dir: %s", mDumpDir.c_str());
    if (access(mDumpDir.c_str(), W_OK) == 0 || mkdir(mDumpDir.c_str(), 0755) == 0) return mDumpDir;
    CRASH_LOG(kCrashLogWarn, "Create backup dir failed, use default");
    mDumpDir.clear();
    return mDumpDir;
}

void CrashHandlerProxyImpl::SetTraceInfo(CrashTraceInfo& info) {
    osal::lock_guard<osal::recursive_mutex> guard(mLock);
    if (info.app_id) mAppId = info.app_id;
    if (info.session_id) mSessionId = info.session_id;
    if (info.sdk_version) {
        mSdkVersion = info.sdk_version;
        const size_t dash = mSdkVersion.find('-');
        if (dash != std::string::npos) mSdkVersion.resize(dash);
    }
    if (info.extra_info) mExtraInfo = info.extra_info;
}

CrashTraceInfo CrashHandlerProxyImpl::GetTraceInfo() {
    osal::lock_guard<osal::recursive_mutex> guard(mLock);
    CrashTraceInfo info;
    info.app_id = mAppId.c_str();
    info.session_id = mSessionId.c_str();
    info.sdk_version = mSdkVersion.c_str();
    info.extra_info = mExtraInfo.c_str();
    return info;
}

void CrashHandlerProxyImpl::SetCrashHandlerCallback(CrashCallback callback) {
    osal::lock_guard<osal::recursive_mutex> guard(mLock);
    mCallback = callback;
}

void CrashHandlerProxyImpl::SetDebugLogSinkCallback(LogSinkCallback sink) { SetLogSink(sink); }

std::string CrashHandlerProxyImpl::GetAppId() {
    osal::lock_guard<osal::recursive_mutex> guard(mLock);
    return mAppId;
}

std::string CrashHandlerProxyImpl::GetSessionId() {
    osal::lock_guard<osal::recursive_mutex> guard(mLock);
    return mSessionId;
}

std::string CrashHandlerProxyImpl::GetSDKVersion() {
    osal::lock_guard<osal::recursive_mutex> guard(mLock);
    return mSdkVersion;
}

std::string CrashHandlerProxyImpl::GetExtraInfo() {
    osal::lock_guard<osal::recursive_mutex> guard(mLock);
    return mExtraInfo;
}

std::vector<std::string> CrashHandlerProxyImpl::GetFilterModuleName() {
    osal::lock_guard<osal::recursive_mutex> guard(mLock);
    return mFilterModules;
}

CrashDumpInfo CrashHandlerProxyImpl::GetCrashDumpInfo() {
    osal::lock_guard<osal::recursive_mutex> guard(mLock);
    return CrashDumpInfo{mAppId, mSessionId, mSdkVersion, mDumpDir, mExtraInfo};
}

void CrashHandlerProxyImpl::TrigerCrashHanlerCallback(CrashType type, std::string& text) {
    osal::lock_guard<osal::recursive_mutex> guard(mLock);
    if (mCallback) mCallback(type, text.c_str());
}

}  // namespace CrashHandler
