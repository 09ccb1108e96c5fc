#include "QlogEmulator.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "CurlHttp.h"
#include "vrio/os_http.h"
#include "vrio/osal.h"

namespace vrio_tools {
namespace {

std::string ReadFile(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

}  // namespace

QlogEmulator::QlogEmulator(const std::vector<std::string>& extra) {
    char dir[] = "/tmp/vrio_qlog_XXXXXX";
    mDir = mkdtemp(dir) ? dir : "";
    int in[2], out[2];
    if (mDir.empty() || pipe(in) != 0) return;
    if (pipe(out) != 0) {
        close(in[0]);
        close(in[1]);
        return;
    }
    std::vector<std::string> args = {VRIO_QLOG_PYTHON, VRIO_QLOG_EMULATOR, "--out", mDir, "--secret", kSecret,
                                     "--project", kProject};
    args.insert(args.end(), extra.begin(), extra.end());
    mPid = fork();
    if (mPid == 0) {
        dup2(in[0], 0);
        dup2(out[1], 1);
        close(in[1]);
        close(out[0]);
        std::vector<char*> argv;
        for (std::string& a : args) argv.push_back(&a[0]);
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        _exit(127);
    }
    close(in[0]);
    close(out[1]);
    mIn = in[1];
    FILE* f = fdopen(out[0], "r");
    char line[128] = {0};
    if (f && std::fgets(line, sizeof(line), f)) {
        unsigned t = 0, l = 0;
        if (std::sscanf(line, "token_port=%u log_port=%u", &t, &l) == 2) {
            mTokenPort = static_cast<uint16_t>(t);
            mLogPort = static_cast<uint16_t>(l);
        }
    }
    if (f) std::fclose(f);
}

QlogEmulator::~QlogEmulator() {
    if (mIn >= 0) close(mIn);
    if (mPid > 0) {
        int status = 0;
        // Five seconds for the emulators to see their input close and end.
        for (int i = 0; i < 500 && waitpid(mPid, &status, WNOHANG) == 0; ++i) osal_sleep_ms(10);
        if (waitpid(mPid, &status, WNOHANG) == 0) {
            kill(mPid, SIGKILL);
            waitpid(mPid, &status, 0);
        }
    }
    if (!mDir.empty() && mDir.rfind("/tmp/vrio_qlog_", 0) == 0) {
        const int rc = std::system(("rm -rf '" + mDir + "'").c_str());
        (void)rc;
    }
}

void QlogEmulator::Deploy() const {
    setenv("VRIO_TEST_QLOG_STS_ENDPOINT", ("http://127.0.0.1:" + std::to_string(mTokenPort)).c_str(), 1);
    // The upload host is "<project>.<endpoint>": libcurl resolves every *.localhost name to loopback.
    setenv("VRIO_TEST_QLOG_LOG_ENDPOINT", ("http://localhost:" + std::to_string(mLogPort)).c_str(), 1);
    setenv("VRIO_TEST_QLOG_PROJECT", kProject, 1);
    setenv("VRIO_TEST_QLOG_AUTH_SECRET", kSecret, 1);
    setenv("VRIO_TEST_QLOG_NO_NTP", "1", 1);
    set_http_get_func(&CurlHttpGet);
    set_http_post_func(&CurlHttpPost);
}

void QlogEmulator::Undeploy() {
    set_http_get_func(nullptr);
    set_http_post_func(nullptr);
    for (const char* name : {"VRIO_TEST_QLOG_STS_ENDPOINT", "VRIO_TEST_QLOG_LOG_ENDPOINT", "VRIO_TEST_QLOG_PROJECT",
                             "VRIO_TEST_QLOG_AUTH_SECRET", "VRIO_TEST_QLOG_NO_NTP"})
        unsetenv(name);
}

size_t QlogEmulator::Uploads() const {
    size_t n = 0;
    while (access((mDir + "/upload-" + std::to_string(n) + ".json").c_str(), F_OK) == 0) ++n;
    return n;
}

bool QlogEmulator::WaitUploads(size_t n, int ms) const {
    for (int waited = 0; waited < ms && Uploads() < n; waited += 20) osal_sleep_ms(20);
    return Uploads() >= n;
}

std::string QlogEmulator::UploadJson(size_t i) const { return ReadFile(mDir + "/upload-" + std::to_string(i) + ".json"); }

std::string QlogEmulator::RawPath(size_t i) const { return mDir + "/upload-" + std::to_string(i) + ".raw"; }

std::vector<std::string> QlogEmulator::TokenLog() const {
    std::vector<std::string> lines;
    std::istringstream s(ReadFile(mDir + "/token.jsonl"));
    for (std::string line; std::getline(s, line);) lines.push_back(line);
    return lines;
}

}  // namespace vrio_tools
