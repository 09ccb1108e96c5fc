// The playout engine's own diagnostic log: stream-style lines with a severity. Its threshold starts
// above every severity and the library never lowers it, so in a shipped build nothing is formatted
// or emitted; a test installs a sink to see the lines.
#pragma once

#include <functional>
#include <sstream>
#include <string>

namespace webrtc_vrio {

enum class NetEqLogSeverity { kError = 0, kWarning = 1, kInfo = 2 };

// Thread safety: the sink is installed before engines run (tests only); Enabled() and Emit() may
// then be called from any thread.
class NetEqLog {
public:
    using Sink = std::function<void(NetEqLogSeverity, const std::string&)>;
    // Installs (or, with an empty function, removes) the receiver of every line; returns the old one.
    static Sink SetSinkForTesting(Sink sink);
    static bool Enabled();
    static void Emit(NetEqLogSeverity severity, const std::string& text);
};

// One line under construction; emitted when the statement ends.
class NetEqLogLine {
public:
    explicit NetEqLogLine(NetEqLogSeverity severity) : mSeverity(severity) {}
    ~NetEqLogLine() { NetEqLog::Emit(mSeverity, mText.str()); }
    NetEqLogLine(const NetEqLogLine&) = delete;
    NetEqLogLine& operator=(const NetEqLogLine&) = delete;
    std::ostringstream& stream() { return mText; }

private:
    NetEqLogSeverity mSeverity;
    std::ostringstream mText;
};

}  // namespace webrtc_vrio

// NETEQ_LOG(kWarning) << "text " << value; — nothing is formatted while no sink is installed.
#define NETEQ_LOG(sev)                              \
    if (!::webrtc_vrio::NetEqLog::Enabled()) {      \
    } else                                          \
        ::webrtc_vrio::NetEqLogLine(::webrtc_vrio::NetEqLogSeverity::sev).stream()
