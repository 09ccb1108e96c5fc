// The telemetry emulators (qlog_emulator.py) as a child process of a test or a benchmark: their
// ports from the first line of their output, the bodies they kept in a temporary directory, and
// the library pointed at them (test deployment environment plus libcurl HTTP functions).
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace vrio_tools {

class QlogEmulator {
public:
    // Starts the emulators with the shared secret and project below plus `extra` arguments; waits
    // for the port line (bounded by the child's start-up: it prints once both listen).
    explicit QlogEmulator(const std::vector<std::string>& extra = {});
    // Closes the emulators' input (they end) and removes the directory.
    ~QlogEmulator();
    QlogEmulator(const QlogEmulator&) = delete;
    QlogEmulator& operator=(const QlogEmulator&) = delete;

    static constexpr const char* kSecret = "Emu1Secret2Text3";
    static constexpr const char* kProject = "vrio";

    bool Started() const { return mTokenPort && mLogPort; }
    const std::string& Dir() const { return mDir; }
    // Points telemetry clients created from now on at these emulators (VRIO_TEST_QLOG_*, no NTP)
    // and installs the libcurl HTTP functions; Undeploy takes both back.
    void Deploy() const;
    static void Undeploy();

    size_t Uploads() const;
    // Waits up to `ms` for `n` kept uploads.
    bool WaitUploads(size_t n, int ms) const;
    std::string UploadJson(size_t i) const;
    std::string RawPath(size_t i) const;
    // One JSON line per token request.
    std::vector<std::string> TokenLog() const;

private:
    std::string mDir;
    pid_t mPid = -1;
    int mIn = -1;
    uint16_t mTokenPort = 0, mLogPort = 0;
};

}  // namespace vrio_tools
