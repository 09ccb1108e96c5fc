// The log producer's own log output: "[LEVEL] [file:line] message" on standard output, for messages
// at or below the threshold (default WARN).
#pragma once

namespace telemetry {

enum ProducerLogLevel { kPlogNone = 1, kPlogFatal, kPlogError, kPlogWarn, kPlogInfo, kPlogDebug };

// Thread safety: any thread; the threshold is an atomic.
void ProducerLogPrint(int level, const char* file, int line, const char* fmt, ...)
    __attribute__((format(printf, 4, 5)));
bool ProducerLogEnabled(int level);

}  // namespace telemetry

extern "C" void ubo_log_set_level(int level);

#define PLOG(level, ...)                                                                   \
    do {                                                                                   \
        if (::telemetry::ProducerLogEnabled(level))                                        \
            ::telemetry::ProducerLogPrint(level, __FILE__, __LINE__, __VA_ARGS__);         \
    } while (0)
#define PLOGE(...) PLOG(::telemetry::kPlogError, __VA_ARGS__)
#define PLOGW(...) PLOG(::telemetry::kPlogWarn, __VA_ARGS__)
#define PLOGI(...) PLOG(::telemetry::kPlogInfo, __VA_ARGS__)
#define PLOGD(...) PLOG(::telemetry::kPlogDebug, __VA_ARGS__)
