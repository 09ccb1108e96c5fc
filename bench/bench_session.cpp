// One session on loopback against a real zrtc-edge process, through the C interface:
//  - BM_OpenToConnected: time from zeq_net_subscribe_open to the connected state (manual time);
//  - BM_IdleConnectedSession: CPU time (user + sys, getrusage) of one idle connected session over
//    10 s, and the resident memory before the open and once connected; per library thread (by the
//    kernel's thread name) its CPU time (/proc/self/task/<tid>/schedstat) and its wake-ups
//    (voluntary context switches, /proc/self/task/<tid>/status), printed as a table;
//  - BM_IdleSessionWithTelemetry: the same for a session against an edge that sends no media, with
//    telemetry on (the loopback token and log service emulators, libcurl HTTP functions), after
//    the session's first records were uploaded: what the telemetry threads cost while there is
//    nothing to send.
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

// zrtc-edge on a free port for the whole run.
zrtc::EdgeProcess& SharedEdge() {
    static zrtc::EdgeProcess edge;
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

std::string Url() {
    return "zrtc://127.0.0.1/live/bench@sfu_ip=127.0.0.1&sfu_port=" + std::to_string(SharedEdge().Port());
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
    long wakeups = 0;  // voluntary context switches: each is one sleep that ended
};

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
        const size_t at = status.find("voluntary_ctxt_switches:");
        if (at != std::string::npos && (at == 0 || status[at - 1] == '\n'))
            f.wakeups = std::atol(status.c_str() + at + std::strlen("voluntary_ctxt_switches:"));
        threads[std::atol(e->d_name)] = f;
    }
    closedir(dir);
    return threads;
}

// Prints one line per thread that lived through the whole window; returns the wake-ups per second
// of all of them together.
double PrintThreadTable(const std::map<long, ThreadFigures>& before, const std::map<long, ThreadFigures>& after,
                        double seconds) {
    double total = 0;
    std::printf("%-16s %10s %12s\n", "thread", "cpu %core", "wakeups/s");
    for (const auto& [tid, a] : after) {
        auto b = before.find(tid);
        if (b == before.end()) continue;
        const double cpu = (a.cpuMs - b->second.cpuMs) / (seconds * 10.0);
        const double wakeups = static_cast<double>(a.wakeups - b->second.wakeups) / seconds;
        total += wakeups;
        std::printf("%-16s %10.3f %12.1f\n", a.name.c_str(), cpu, wakeups);
    }
    std::fflush(stdout);
    return total;
}

void BM_OpenToConnected(benchmark::State& state) {
    if (!SharedEdge().Started()) {
        state.SkipWithError("zrtc-edge did not start");
        return;
    }
    const std::string url = Url();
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

void BM_IdleConnectedSession(benchmark::State& state) {
    if (!SharedEdge().Started()) {
        state.SkipWithError("zrtc-edge did not start");
        return;
    }
    const std::string url = Url();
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
        osal_sleep_ms(1000);  // start-up work (DNS note, first heartbeat) is over
        const std::map<long, ThreadFigures> threadsBefore = SampleThreads();
        const double cpuStart = CpuMs();
        const auto start = Clock::now();
        osal_sleep_ms(kIdleSeconds * 1000);
        const double cpu = CpuMs() - cpuStart;
        const auto end = Clock::now();
        const std::map<long, ThreadFigures> threadsAfter = SampleThreads();
        // The benchmark's own main thread sleeps once in the window; the rest is the library's.
        const double wakeups = PrintThreadTable(threadsBefore, threadsAfter, kIdleSeconds);
        state.counters["wakeups_per_s"] = wakeups;
        zeq_net_destroy_connection(h);
        state.SetIterationTime(std::chrono::duration<double>(end - start).count());
        state.counters["cpu_ms_per_10s"] = cpu * 10.0 / kIdleSeconds;
        state.counters["cpu_percent_of_core"] = cpu / (kIdleSeconds * 10.0);
        state.counters["rss_before_kb"] = static_cast<double>(rssBefore);
        state.counters["rss_connected_kb"] = static_cast<double>(rssConnected);
        state.counters["rss_growth_kb"] = static_cast<double>(rssConnected - rssBefore);
    }
}
BENCHMARK(BM_IdleConnectedSession)->UseManualTime()->Unit(benchmark::kSecond)->Iterations(1);

#ifdef VRIO_BENCH_QLOG
void BM_IdleSessionWithTelemetry(benchmark::State& state) {
    vrio_tools::QlogEmulator qlog;
    zrtc::EdgeProcess edge({"--no-media"});
    if (!qlog.Started() || !edge.Started()) {
        state.SkipWithError("emulators did not start");
        return;
    }
    qlog.Deploy();
    const std::string url = "zrtc://127.0.0.1/live/idle@sfu_ip=127.0.0.1&sfu_port=" + std::to_string(edge.Port());
    for (auto _ : state) {
        ConnectWatch watch;
        zeq_net_conn* h = Create(&watch);
        const vrio_open_params params{0, url.c_str()};
        // The session's first records (open, connect) are uploaded: the token is there and the
        // producer has run once, so the window below sees telemetry at rest.
        if (zeq_net_subscribe_open(h, &params) != 1 || !watch.WaitConnected(1) || !qlog.WaitUploads(1, 20000)) {
            zeq_net_destroy_connection(h);
            state.SkipWithError("no connection or no upload");
            break;
        }
        osal_sleep_ms(3000);  // the last open-time group closes after its 2 s
        const std::map<long, ThreadFigures> threadsBefore = SampleThreads();
        const double cpuStart = CpuMs();
        const auto start = Clock::now();
        osal_sleep_ms(kIdleSeconds * 1000);
        const double cpu = CpuMs() - cpuStart;
        const auto end = Clock::now();
        const std::map<long, ThreadFigures> threadsAfter = SampleThreads();
        state.counters["wakeups_per_s"] = PrintThreadTable(threadsBefore, threadsAfter, kIdleSeconds);
        state.counters["uploads"] = static_cast<double>(qlog.Uploads());
        zeq_net_destroy_connection(h);
        state.SetIterationTime(std::chrono::duration<double>(end - start).count());
        state.counters["cpu_percent_of_core"] = cpu / (kIdleSeconds * 10.0);
    }
    vrio_tools::QlogEmulator::Undeploy();
}
BENCHMARK(BM_IdleSessionWithTelemetry)->UseManualTime()->Unit(benchmark::kSecond)->Iterations(1);
#endif

}  // namespace
