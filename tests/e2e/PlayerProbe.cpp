/*
 * Captures a test player's library output so test threads can poll it. A process-wide log callback
 * formats each line, stamps it with its arrival time and appends it to one shared vector under a
 * mutex. Each PlayerProbe owns one connection and appends that connection's messages to its own
 * locked vector. Open must come before Destroy, and the destructor runs Destroy. The Wait helpers
 * re-count every 10 ms until a deadline.
 */
#include "PlayerProbe.h"

#include <dirent.h>

#include <cstdarg>
#include <cstdio>

#include "vrio/osal.h"

namespace e2e {

namespace {

std::mutex gLogLock;
std::vector<LogLine> gLogLines;

int OnLog(void*, int, const char* fmt, va_list args) {
    char buf[4096];
    // vsnprintf truncates anything past 4095 characters and keeps buf terminated, so an overlong
    // line is stored cut short.
    std::vsnprintf(buf, sizeof(buf), fmt, args);
    // The time is taken before the lock, so waiting for the lock does not shift the recorded
    // moment.
    LogLine line{buf, osal_get_time_ms()};
    std::lock_guard<std::mutex> guard(gLogLock);
    gLogLines.push_back(std::move(line));
    return 0;
}

// The caller must hold gLogLock; this counts matching lines, not occurrences, so a line containing
// the text twice counts once.
size_t CountLogLocked(const std::string& containing) {
    size_t n = 0;
    for (const LogLine& l : gLogLines) n += l.text.find(containing) != std::string::npos;
    return n;
}

}  // namespace

vrio_log_fn LogSink::Callback() { return &OnLog; }

std::vector<LogLine> LogSink::Lines(const std::string& containing) {
    std::vector<LogLine> out;
    std::lock_guard<std::mutex> guard(gLogLock);
    for (const LogLine& l : gLogLines)
        if (l.text.find(containing) != std::string::npos) out.push_back(l);
    return out;
}

size_t LogSink::Count(const std::string& containing) {
    std::lock_guard<std::mutex> guard(gLogLock);
    return CountLogLocked(containing);
}

// The count is checked before the deadline, so a timeout of 0 still checks once.
bool LogSink::WaitCount(const std::string& containing, size_t count, int timeoutMs) {
    const int64_t end = osal_get_time_ms() + timeoutMs;
    for (;;) {
        if (Count(containing) >= count) return true;
        if (osal_get_time_ms() >= end) return false;
        osal_sleep_ms(10);
    }
}

void LogSink::Clear() {
    std::lock_guard<std::mutex> guard(gLogLock);
    gLogLines.clear();
}

PlayerProbe::~PlayerProbe() { Destroy(); }

vrio_net_config PlayerProbe::Config() {
    vrio_net_config cfg = zeq_net_get_default_cfg();
    cfg.LogCallback = LogSink::Callback();
    cfg.LogLevel = 2;
    cfg.MessageCallback = &PlayerProbe::OnMessage;
    // OnMessage casts this pointer back, so the probe must outlive its connection; the
    // destructor's Destroy ensures that.
    cfg.MessageCbParam = this;
    std::snprintf(cfg.HelpSupportIDPrefix, sizeof(cfg.HelpSupportIDPrefix), "e2e");
    return cfg;
}

bool PlayerProbe::Open(const std::string& url, bool publish) { return Open(url, Config(), publish); }

bool PlayerProbe::Open(const std::string& url, const vrio_net_config& cfg, bool publish) {
    // A second Open on the same probe fails and leaves the existing connection untouched.
    if (mHandle) return false;
    mHandle = zeq_net_create_connection(&cfg);
    if (!mHandle) return false;
    vrio_open_params params{0, url.c_str()};
    // Publish succeeds on 0, subscribe on 1; a failed open keeps mHandle set, so Destroy still
    // tears it down.
    return publish ? zeq_net_publish_open(mHandle, &params) == 0 : zeq_net_subscribe_open(mHandle, &params) == 1;
}

int64_t PlayerProbe::Destroy() {
    if (!mHandle) return -1;
    const int64_t start = osal_get_time_ms();
    zeq_net_destroy_connection(mHandle);
    mHandle = nullptr;
    return osal_get_time_ms() - start;
}

int PlayerProbe::OnMessage(void* user, int code, const char* text, long long length) {
    auto* self = static_cast<PlayerProbe*>(user);
    PlayerMessage m;
    m.code = code;
    // `length` counts the terminator.
    if (text && length > 0) m.text.assign(text, static_cast<size_t>(length - 1));
    m.atMs = osal_get_time_ms();
    std::lock_guard<std::mutex> guard(self->mLock);
    self->mMessages.push_back(std::move(m));
    return 0;
}

std::vector<PlayerMessage> PlayerProbe::Messages(int code) const {
    std::vector<PlayerMessage> out;
    std::lock_guard<std::mutex> guard(mLock);
    for (const PlayerMessage& m : mMessages)
        if (m.code == code) out.push_back(m);
    return out;
}

std::vector<PlayerMessage> PlayerProbe::AllMessages() const {
    std::lock_guard<std::mutex> guard(mLock);
    return mMessages;
}

size_t PlayerProbe::CountLocked(int code, const std::string& textPart) const {
    size_t n = 0;
    for (const PlayerMessage& m : mMessages) n += m.code == code && m.text.find(textPart) != std::string::npos;
    return n;
}

bool PlayerProbe::WaitMessage(int code, size_t count, int timeoutMs, const std::string& textPart) const {
    const int64_t end = osal_get_time_ms() + timeoutMs;
    for (;;) {
        {
            std::lock_guard<std::mutex> guard(mLock);
            if (CountLocked(code, textPart) >= count) return true;
        }
        if (osal_get_time_ms() >= end) return false;
        osal_sleep_ms(10);
    }
}

std::string EdgeUrl(uint16_t port, const std::string& name, const std::string& options) {
    const std::string p = std::to_string(port);
    return "zrtc://127.0.0.1:" + p + "/live/" + name + "@sfu_ip=127.0.0.1&sfu_port=" + p + options;
}

int ThreadCount() {
    DIR* dir = opendir("/proc/self/task");
    if (!dir) return -1;
    int n = 0;
    while (const dirent* e = readdir(dir)) n += e->d_name[0] != '.';
    closedir(dir);
    return n;
}

int WaitThreadCount(int count, int timeoutMs) {
    const int64_t end = osal_get_time_ms() + timeoutMs;
    for (;;) {
        const int n = ThreadCount();
        // A -1 from ThreadCount is at most count, so it returns at once.
        if (n <= count || osal_get_time_ms() >= end) return n;
        osal_sleep_ms(10);
    }
}

int SetProcessOption(const char* key, const char* value) {
    const vrio_funcs* funcs = get_vrio_funcs(2);
    return funcs ? funcs->set_option(key, value) : -1;
}

int PlayerProbe::WaitStreamInfo(vrio_worker_demux_info* info, int timeoutMs) const {
    int rc = -11;
    // waited counts sleeps, not elapsed time: a timeoutMs of 100 allows up to 11 attempts, and a
    // negative one returns -11 without asking.
    for (int waited = 0; waited <= timeoutMs && rc != 0; waited += 10) {
        rc = zeq_net_ioctl(mHandle, 1, "get_stream_info", info);
        if (rc != 0) osal_sleep_ms(10);
    }
    return rc;
}

}  // namespace e2e
