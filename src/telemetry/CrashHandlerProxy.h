// The crash handler's proxy: the crash configuration (module filters, console output), the trace
// information written into crash records and the directory where they live. This platform has
// no native crash catcher: installing always fails with a message, and the library only reports
// the crash files other components left (api/CrashFileReport).
#pragma once

#include <cstdint>
#include <string>

namespace CrashHandler {

enum CrashType { Signal = 0, Exception = 1, MemoryError = 2, Terminate = 3 };
enum CrashHandlerLogLevel { kCrashLogDebug = 0, kCrashLogInfo = 1, kCrashLogWarn = 2 };

// "Signal", "Exception", "MemoryError", "Terminate"; "Unknown" for any other value.
const char* GetCrashTypeString(int type);

struct CrashHandlerConfig {
    bool output_log_to_console = false;
    bool flag2 = false;  // stored, not interpreted on this platform
    bool flag3 = false;  // stored, not interpreted on this platform
    const char** filter_module_names = nullptr;
    uint32_t filter_module_count = 0;
};

// Each text optional: null leaves the stored value unchanged.
struct CrashTraceInfo {
    const char* app_id = nullptr;
    const char* session_id = nullptr;
    const char* sdk_version = nullptr;
    const char* extra_info = nullptr;
};

struct CrashDumpInfo {
    std::string app_id;
    std::string session_id;
    std::string sdk_version;
    std::string dump_dir;
    std::string extra_info;
};

using CrashCallback = void (*)(CrashType type, const char* text);
using LogSinkCallback = void (*)(CrashHandlerLogLevel level, const char* tag, const char* file, int line, char* message);

class CrashHandlerProxy {
public:
    // A new CrashHandlerProxyImpl; the caller deletes it.
    static CrashHandlerProxy* CreateCrashHandler();
    // No effect on this platform (the caller still owns and deletes the proxy).
    static void DestroyCrashHandler(CrashHandlerProxy* proxy);
    // Empty on this platform.
    static std::string GetDefaultCrashDumpDir();

    virtual int InstallCrashHandler() = 0;
    virtual int UnInstallCrashHandler() = 0;
    virtual void UpdateCrashHandlerConfig(CrashHandlerConfig& config) = 0;
    virtual CrashHandlerConfig GetCrashHandlerConfig() = 0;
    virtual void SetCrashDumpDirPath(const char* path) = 0;
    virtual std::string GetCrashDumpDirPath() = 0;
    virtual void SetTraceInfo(CrashTraceInfo& info) = 0;
    virtual CrashTraceInfo GetTraceInfo() = 0;
    virtual void SetCrashHandlerCallback(CrashCallback callback) = 0;
    virtual void SetDebugLogSinkCallback(LogSinkCallback sink) = 0;
    virtual ~CrashHandlerProxy() = default;
};

// The module's log output: formats (at most 2047 characters) and hands the message to the sink
// set with SetLogSink; without a sink nothing is printed. Thread safety: any thread.
void SetLogSink(LogSinkCallback sink);
void PrintLog(CrashHandlerLogLevel level, const char* tag, const char* file, int line, const char* fmt, ...)
    __attribute__((format(printf, 5, 6)));

}  // namespace CrashHandler
