#include "bitstream/BitstreamDiagnostics.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>

namespace zeqvc {

namespace {
std::atomic<BitstreamDiagnosticSink> gSink{nullptr};
}  // namespace

BitstreamDiagnosticSink SetBitstreamDiagnosticSink(BitstreamDiagnosticSink sink) {
    return gSink.exchange(sink);
}

void BitstreamDiagnosticsToStdout(const char* line) {
    std::fputs(line, stdout);
    std::fflush(stdout);
}

void bs_print(const char* fmt, ...) {
    BitstreamDiagnosticSink sink = gSink.load(std::memory_order_acquire);
    if (sink == nullptr) return;
    // Every line of the parsers is short; a longer one is cut, never overrun.
    char line[256];
    va_list args;
    va_start(args, fmt);
    std::vsnprintf(line, sizeof(line), fmt, args);
    va_end(args);
    sink(line);
}

}  // namespace zeqvc
