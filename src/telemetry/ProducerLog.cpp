#include "telemetry/ProducerLog.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace telemetry {
namespace {

std::atomic<int> gThreshold{kPlogWarn};
// One formatted message at most; longer ones are cut.
constexpr size_t kMaxMessage = 1020;

const char* LevelName(int level) {
    static const char* const kNames[] = {"NONE", "FATAL", "ERROR", "WARN", "INFO", "DEBUG"};
    return level >= kPlogNone && level <= kPlogDebug ? kNames[level - kPlogNone] : "NONE";
}

}  // namespace

bool ProducerLogEnabled(int level) { return level <= gThreshold.load(std::memory_order_relaxed); }

void ProducerLogPrint(int level, const char* file, int line, const char* fmt, ...) {
    char message[kMaxMessage + 1];
    va_list args;
    va_start(args, fmt);
    std::vsnprintf(message, sizeof(message), fmt, args);
    va_end(args);
    size_t n = std::strlen(message);
    while (n && (message[n - 1] == '\n' || message[n - 1] == '\r')) message[--n] = '\0';
    std::printf("[%s] [%s:%d] %s\n", LevelName(level), file, line, message);
    std::fflush(stdout);
}

}  // namespace telemetry

extern "C" void ubo_log_set_level(int level) { telemetry::gThreshold.store(level, std::memory_order_relaxed); }
