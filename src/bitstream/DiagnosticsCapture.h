// Test support: the bitstream parsers' diagnostic lines of one test, collected while it runs.
#pragma once

#include <string>

#include "bitstream/BitstreamDiagnostics.h"

namespace zeqvc {
namespace test {

// Installs itself as the diagnostic sink for its lifetime (one at a time: the sink is
// process-wide) and keeps every line written meanwhile.
class DiagnosticsCapture {
public:
    DiagnosticsCapture() : mPrevious(SetBitstreamDiagnosticSink(&Capture)) { Lines().clear(); }
    ~DiagnosticsCapture() { SetBitstreamDiagnosticSink(mPrevious); }
    DiagnosticsCapture(const DiagnosticsCapture&) = delete;
    DiagnosticsCapture& operator=(const DiagnosticsCapture&) = delete;
    const std::string& lines() const { return Lines(); }
    void Clear() { Lines().clear(); }

private:
    static std::string& Lines() {
        static std::string lines;
        return lines;
    }
    static void Capture(const char* line) { Lines() += line; }
    BitstreamDiagnosticSink mPrevious;
};

}  // namespace test
}  // namespace zeqvc
