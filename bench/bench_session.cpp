// One session on loopback against a real zrtc-edge process, through the C interface:
//  - BM_OpenToConnected: time from zeq_net_subscribe_open to the connected state (manual time);
//  - BM_IdleSubscribedSession: one session subscribed to a stream that sends no media yet (the
//    edge runs with --no-media: a broadcaster that has not started), measured over 10 s;
//  - BM_PlayingSession: one session playing the edge's looping H.264 + Opus stream, read as a
//    player reads it (every 10 ms), measured over 10 s;
//  - BM_IdleSessionWithTelemetry: the idle subscribed session with telemetry on (the loopback token
//    and log service emulators of tools/qlog, libcurl HTTP functions).
// Both report the CPU time of the process (user + sys, getrusage), the resident memory before the
// open and once connected, and per library thread (by the kernel's thread name) its CPU time
// (/proc/self/task/<tid>/schedstat) and its wake-ups (voluntary context switches: each is one sleep
// that ended) and preemptions (nonvoluntary switches, /proc/self/task/<tid>/status), as a table.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>

#include <map>
#include <mutex>
#include <string>

#include "EdgeProcess.h"
#ifdef VRIO_BENCH_QLOG
#include "QlogEmulator.h"
#endif
#include "vrio/osal.h"
#include "vrio/zeq_net_api.h"

namespace {

using Clock = std::chrono::steady_clock;

// A loaded machine may take a while to connect; a working path takes ms.
constexpr int kConnectWaitMs = 5000;
constexpr int kIdleSeconds = 10;

// zrtc-edge on a free port for the whole run: one serving media, one serving signalling only.
zrtc::EdgeProcess& SharedEdge() {
    static zrtc::EdgeProcess edge;
    return edge;
}
zrtc::EdgeProcess& SilentEdge() {
    static zrtc::EdgeProcess edge({"--no-media"});
    return edge;
}

// Connected when the library logs the state change.
struct ConnectWatch {
    std::mutex lock;
    std::condition_variable cond;
    int connected = 0;

    static int OnLog(void* user, int, const char* fmt, va_list args) {
        char text[1024];
        std::vsnprintf(text, sizeof(text), fmt, args);
        if (std::strstr(text, "Connect state changed to: 2")) {
            auto* w = static_cast<ConnectWatch*>(user);
            std::lock_guard<std::mutex> guard(w->lock);
            ++w->connected;
            w->cond.notify_all();
        }
        return 0;
    }
    bool WaitConnected(int count) {
        std::unique_lock<std::mutex> guard(lock);
        return cond.wait_for(guard, std::chrono::milliseconds(kConnectWaitMs), [&] { return connected >= count; });
    }
};

zeq_net_conn* Create(ConnectWatch* watch) {
    vrio_net_config cfg = zeq_net_get_default_cfg();
    cfg.LogCallback = &ConnectWatch::OnLog;
    cfg.LogCbParam = watch;
    return zeq_net_create_connection(&cfg);
}

std::string Url(const zrtc::EdgeProcess& edge) {
    return "zrtc://127.0.0.1/live/bench@sfu_ip=127.0.0.1&sfu_port=" + std::to_string(edge.Port());
}

long ResidentKb() {
    long pages = 0, resident = 0;
    FILE* f = std::fopen("/proc/self/statm", "r");
    if (!f) return -1;
    const int n = std::fscanf(f, "%ld %ld", &pages, &resident);
    std::fclose(f);
    return n == 2 ? resident * (sysconf(_SC_PAGESIZE) / 1024) : -1;
}

double CpuMs() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    auto ms = [](const timeval& t) { return t.tv_sec * 1000.0 + t.tv_usec / 1000.0; };
    return ms(u.ru_utime) + ms(u.ru_stime);
}

// What the kernel counts for one thread of this process.
struct ThreadFigures {
    std::string name;
    double cpuMs = 0;
    long wakeups = 0;      // voluntary context switches: each is one sleep that ended
    long preemptions = 0;  // nonvoluntary context switches: the CPU taken away while running
};

long StatusField(const std::string& status, const char* key) {
    const std::string line = std::string(key) + ":";
    size_t at = status.find(line);
    while (at != std::string::npos && at != 0 && status[at - 1] != '\n') at = status.find(line, at + 1);
    return at == std::string::npos ? 0 : std::atol(status.c_str() + at + line.size());
}

std::string ReadFile(const std::string& path) {
    std::string text;
    FILE* f = std::fopen(path.c_str(), "r");
    if (!f) return text;
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof(buf), f)) > 0) text.append(buf, n);
    std::fclose(f);
    return text;
}

std::map<long, ThreadFigures> SampleThreads() {
    std::map<long, ThreadFigures> threads;
    DIR* dir = opendir("/proc/self/task");
    if (!dir) return threads;
    while (dirent* e = readdir(dir)) {
        if (e->d_name[0] == '.') continue;
        const std::string base = std::string("/proc/self/task/") + e->d_name;
        ThreadFigures f;
        f.name = ReadFile(base + "/comm");
        if (!f.name.empty() && f.name.back() == '\n') f.name.pop_back();
        f.cpuMs = std::atof(ReadFile(base + "/schedstat").c_str()) / 1e6;
        const std::string status = ReadFile(base + "/status");
        f.wakeups = StatusField(status, "voluntary_ctxt_switches");
        f.preemptions = StatusField(status, "nonvoluntary_ctxt_switches");
        threads[std::atol(e->d_name)] = f;
    }
    closedir(dir);
    return threads;
}

// What one measuring window found over all library threads.
struct WindowTotals {
    double cpuPercent = 0;
    double wakeups = 0;
    double preemptions = 0;
};

// Prints one line per library thread that lived through the whole window (the benchmark's own
// thread, `self`, is left out) and the sum over them.
WindowTotals PrintThreadTable(const char* title, const std::map<long, ThreadFigures>& before,
                              const std::map<long, ThreadFigures>& after, double seconds, long self) {
    WindowTotals total;
    std::printf("%s\n%-16s %8s %10s %12s %14s\n", title, "thread", "tid", "cpu %core", "wakeups/s", "preempted/s");
    for (const auto& [tid, a] : after) {
        auto b = before.find(tid);
        if (b == before.end() || tid == self) continue;
        const double cpu = (a.cpuMs - b->second.cpuMs) / (seconds * 10.0);
        const double wakeups = static_cast<double>(a.wakeups - b->second.wakeups) / seconds;
        const double preemptions = static_cast<double>(a.preemptions - b->second.preemptions) / seconds;
        total.cpuPercent += cpu;
        total.wakeups += wakeups;
        total.preemptions += preemptions;
        std::printf("%-16s %8ld %10.3f %12.1f %14.1f\n", a.name.c_str(), tid, cpu, wakeups, preemptions);
    }
    std::printf("%-16s %8s %10.3f %12.1f %14.1f\n\n", "library threads", "", total.cpuPercent, total.wakeups,
                total.preemptions);
    std::fflush(stdout);
    return total;
}

// A player's read loop on the benchmark's own thread: every 10 ms, everything queued. Returns the
// frames read.
long ReadFor(zeq_net_conn* h, int ms) {
    constexpr int kPollMs = 10;  // a player polling at a display's pace
    long frames = 0;
    const int64_t end = osal_get_time_ms() + ms;
    while (osal_get_time_ms() < end) {
        vrio_frame* frame = nullptr;
        while (zeq_net_read(h, 1, &frame) == 1 && frame) {
            ++frames;
            if (frame->release) frame->release(frame);
            frame = nullptr;
        }
        osal_sleep_ms(kPollMs);
    }
    return frames;
}

// One subscribed session against `edge`: settles for 2 s (subscription, first frames), then
// measures kIdleSeconds. `read`: the benchmark's thread reads frames as a player does; otherwise
// it sleeps (a session with no media has nothing to read).
void MeasureSession(benchmark::State& state, zrtc::EdgeProcess& edge, bool read, const char* title) {
    if (!edge.Started()) {
        state.SkipWithError("zrtc-edge did not start");
        return;
    }
    const std::string url = Url(edge);
    const long self = static_cast<long>(gettid());
    for (auto _ : state) {
        ConnectWatch watch;
        const long rssBefore = ResidentKb();
        zeq_net_conn* h = Create(&watch);
        const vrio_open_params params{0, url.c_str()};
        if (zeq_net_subscribe_open(h, &params) != 1 || !watch.WaitConnected(1)) {
            zeq_net_destroy_connection(h);
            state.SkipWithError("no connection");
            break;
        }
        const long rssConnected = ResidentKb();
        // Start-up work (subscription, DNS note, first heartbeat, first frames) is over by then.
        constexpr int kSettleMs = 2000;
        if (read) ReadFor(h, kSettleMs); else osal_sleep_ms(kSettleMs);
        const std::map<long, ThreadFigures> threadsBefore = SampleThreads();
        const double cpuStart = CpuMs();
        const auto start = Clock::now();
        long frames = 0;
        if (read) frames = ReadFor(h, kIdleSeconds * 1000); else osal_sleep_ms(kIdleSeconds * 1000);
        const double cpu = CpuMs() - cpuStart;
        const auto end = Clock::now();
        const std::map<long, ThreadFigures> threadsAfter = SampleThreads();
        const WindowTotals total = PrintThreadTable(title, threadsBefore, threadsAfter, kIdleSeconds, self);
        zeq_net_destroy_connection(h);
        state.SetIterationTime(std::chrono::duration<double>(end - start).count());
        state.counters["lib_wakeups_per_s"] = total.wakeups;
        state.counters["lib_cpu_percent_of_core"] = total.cpuPercent;
        state.counters["process_cpu_percent_of_core"] = cpu / (kIdleSeconds * 10.0);
        state.counters["frames_per_s"] = static_cast<double>(frames) / kIdleSeconds;
        state.counters["rss_growth_kb"] = static_cast<double>(rssConnected - rssBefore);
    }
}

void BM_OpenToConnected(benchmark::State& state) {
    if (!SharedEdge().Started()) {
        state.SkipWithError("zrtc-edge did not start");
        return;
    }
    const std::string url = Url(SharedEdge());
    for (auto _ : state) {
        ConnectWatch watch;
        zeq_net_conn* h = Create(&watch);
        const vrio_open_params params{0, url.c_str()};
        const auto start = Clock::now();
        const int opened = zeq_net_subscribe_open(h, &params);
        const bool connected = opened == 1 && watch.WaitConnected(1);
        const auto end = Clock::now();
        zeq_net_destroy_connection(h);
        if (!connected) {
            state.SkipWithError("no connection");
            break;
        }
        state.SetIterationTime(std::chrono::duration<double>(end - start).count());
    }
}
BENCHMARK(BM_OpenToConnected)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);

void BM_IdleSubscribedSession(benchmark::State& state) {
    MeasureSession(state, SilentEdge(), false, "idle subscribed session (edge --no-media)");
}
BENCHMARK(BM_IdleSubscribedSession)->UseManualTime()->Unit(benchmark::kSecond)->Iterations(1);

void BM_PlayingSession(benchmark::State& state) {
    MeasureSession(state, SharedEdge(), true, "playing session (H.264 + Opus, read every 10 ms)");
}
BENCHMARK(BM_PlayingSession)->UseManualTime()->Unit(benchmark::kSecond)->Iterations(1);

#ifdef VRIO_BENCH_QLOG
void BM_IdleSessionWithTelemetry(benchmark::State& state) {
    vrio_tools::QlogEmulator qlog;
    if (!qlog.Started()) {
        state.SkipWithError("telemetry emulators did not start");
        return;
    }
    qlog.Deploy();
    MeasureSession(state, SilentEdge(), false, "idle subscribed session, telemetry on (edge --no-media)");
    state.counters["uploads"] = static_cast<double>(qlog.Uploads());
    vrio_tools::QlogEmulator::Undeploy();
}
BENCHMARK(BM_IdleSessionWithTelemetry)->UseManualTime()->Unit(benchmark::kSecond)->Iterations(1);
#endif

}  // namespace
