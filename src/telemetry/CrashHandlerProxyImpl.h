// The crash handler proxy of this platform: settings only, no native catcher.
#pragma once

#include <string>
#include <vector>

#include "osal/Mutex.h"
#include "telemetry/CrashHandlerProxy.h"

namespace CrashHandler {

// Thread safety: every call takes the proxy's recursive mutex.
class CrashHandlerProxyImpl : public CrashHandlerProxy {
public:
    CrashHandlerProxyImpl();
    ~CrashHandlerProxyImpl() override;

    int InstallCrashHandler() override;
    int UnInstallCrashHandler() override;
    void UpdateCrashHandlerConfig(CrashHandlerConfig& config) override;
    CrashHandlerConfig GetCrashHandlerConfig() override;
    void SetCrashDumpDirPath(const char* path) override;
    // The stored path when the directory is writable or can be created (0755); otherwise logs and
    // empties it.
    std::string GetCrashDumpDirPath() override;
    // Copies each non-null text; the library version is cut at its first '-'.
    void SetTraceInfo(CrashTraceInfo& info) override;
    // Texts point into this proxy: valid until its next SetTraceInfo or its end.
    CrashTraceInfo GetTraceInfo() override;
    void SetCrashHandlerCallback(CrashCallback callback) override;
    void SetDebugLogSinkCallback(LogSinkCallback sink) override;

    std::string GetAppId();
    std::string GetSessionId();
    std::string GetSDKVersion();
    std::string GetExtraInfo();
    std::vector<std::string> GetFilterModuleName();
    CrashDumpInfo GetCrashDumpInfo();
    void TrigerCrashHanlerCallback(CrashType type, std::string& text);

private:
    osal::recursive_mutex mLock;
    std::string mDumpDir;
    CrashHandlerConfig mConfig;
    std::vector<std::string> mFilterModules;
    CrashCallback mCallback = nullptr;
    std::string mAppId = "Unknown-App";
    std::string mSessionId;
    std::string mSdkVersion = "1.0.dev";
    std::string mExtraInfo;
};

}  // namespace CrashHandler
