// zrtc-load: many subscribe sessions in one process, read the way a player reads them, with the
// process's resident memory and thread count once a second. What one session costs, whether a
// long run with reloads stays flat, and how many sessions a machine sustains.
//
//   zrtc-load URL [--sessions N] [--duration S] [--reload S] [--fps F] [--settle S]
//
// Each session is a connection of its own (zeq_net_create_connection + zeq_net_subscribe_open on
// URL); one thread reads them all every 10 ms and releases what it read. --reload S calls
// zeq_net_reload on every session each S seconds. One line a second:
//
//   second t=S sessions=N rss_kib=K heap_kib=H threads=T video=F min_fps=F lost=L freezes=Z lag_ms=M reloads=R
//
// heap_kib: what the process holds allocated on the heap over every arena (glibc's malloc_info:
// the arenas' memory less their free chunks, plus the chunks mapped on their own); RSS growing while
// it stays flat is the allocator keeping freed memory, not a leak.
// video: video frames read that second over all sessions; min_fps: the fewest one session read;
// lost: frames missing from the presentation times read (a step of more than 1.5 frame intervals at
// --fps, default 25); freezes: gaps between frames read of at least max(3 x mean, mean + 150 ms);
// lag_ms: the most any session's read time has fallen behind its presentation times since its
// first frame (a receiver that cannot keep up falls further behind every second). A "summary" line
// closes the run, with the figures from --settle S (default 5) on. SIGINT or SIGTERM ends it.
#include <malloc.h>
#include <signal.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "FreezeCounter.h"
#include "vrio/osal.h"
#include "vrio/zeq_net_api.h"

namespace {

volatile sig_atomic_t gStop = 0;
void OnSignal(int) { gStop = 1; }

int QuietLog(void*, int, const char*, va_list) { return 0; }
int QuietMessage(void*, int, const char*, long long) { return 0; }

// "VmRSS:" (KiB) and "Threads:" of /proc/self/status.
void ProcessFigures(long long* rssKib, long long* threads) {
    *rssKib = *threads = -1;
    FILE* f = std::fopen("/proc/self/status", "r");
    if (!f) return;
    char line[256];
    while (std::fgets(line, sizeof(line), f)) {
        if (std::strncmp(line, "VmRSS:", 6) == 0) *rssKib = std::atoll(line + 6);
        if (std::strncmp(line, "Threads:", 8) == 0) *threads = std::atoll(line + 8);
    }
    std::fclose(f);
}

// The heap in use over every arena, from malloc_info's totals (they follow the last per-arena part):
// system current - free fast chunks - free other chunks + mapped chunks.
long long HeapInUseKib() {
    char* text = nullptr;
    size_t size = 0;
    FILE* f = open_memstream(&text, &size);
    if (!f) return -1;
    const bool ok = malloc_info(0, f) == 0;
    std::fclose(f);
    long long inUse = -1;
    if (ok && text) {
        const char* at = text;
        for (const char* h = std::strstr(at, "</heap>"); h; h = std::strstr(h + 1, "</heap>")) at = h;
        auto sizeOf = [at](const char* tag) {
            const char* t = std::strstr(at, tag);
            const char* v = t ? std::strstr(t, "size=\"") : nullptr;
            return v ? std::atoll(v + 6) : 0LL;
        };
        inUse = (sizeOf("<system type=\"current\"") - sizeOf("<total type=\"fast\"") -
                 sizeOf("<total type=\"rest\"") + sizeOf("<total type=\"mmap\"")) / 1024;
    }
    std::free(text);
    return inUse;
}

// One subscribe session and what its reader saw.
struct Session {
    zeq_net_conn* handle = nullptr;
    FreezeCounter freezes;
    long long framesThisSecond = 0;
    long long lostThisSecond = 0;
    long long freezesThisSecond = 0;
    long long lastPts = -1;
    long long minOffset = 0;  // read time minus pts: the smallest seen since the (re)start
    long long lag = 0;        // how far the offset has grown above it
    bool started = false;

    void Restart() {
        freezes.Restart();
        lastPts = -1;
        started = false;
        lag = 0;
    }
    void Video(const vrio_frame& f, int64_t readMs, double frameMs) {
        ++framesThisSecond;
        if (freezes.Read(readMs)) ++freezesThisSecond;
        if (lastPts >= 0 && f.pts > lastPts) {
            const double steps = static_cast<double>(f.pts - lastPts) / frameMs;
            if (steps > 1.5) lostThisSecond += std::llround(steps) - 1;
        }
        lastPts = f.pts;
        const long long offset = readMs - f.pts;
        if (!started || offset < minOffset) minOffset = offset;
        started = true;
        lag = offset - minOffset;
    }
};

struct Options {
    const char* url = nullptr;
    int sessions = 1;
    double durationS = 10;
    double reloadS = 0;
    double fps = 25;
    double settleS = 5;
};

bool ParseArgs(int argc, char** argv, Options* o) {
    for (int i = 1; i < argc; ++i) {
        const char* a = argv[i];
        double* target = nullptr;
        if (std::strcmp(a, "--duration") == 0) target = &o->durationS;
        else if (std::strcmp(a, "--reload") == 0) target = &o->reloadS;
        else if (std::strcmp(a, "--fps") == 0) target = &o->fps;
        else if (std::strcmp(a, "--settle") == 0) target = &o->settleS;
        if (target || std::strcmp(a, "--sessions") == 0) {
            if (i + 1 >= argc) return false;
            char* end = nullptr;
            const double v = std::strtod(argv[++i], &end);
            if (end == argv[i] || *end != '\0' || v < 0) return false;
            if (target) *target = v;
            else o->sessions = static_cast<int>(v);
        } else if (a[0] != '-' && !o->url) {
            o->url = a;
        } else {
            return false;
        }
    }
    return o->url && o->fps > 0 && o->sessions <= 1000;
}

// Totals from --settle on, for the summary.
struct Totals {
    long long seconds = 0, frames = 0, lost = 0, freezes = 0, minFps = -1, maxLag = 0;
    long long rssFirst = -1, rssLast = -1, rssMax = -1, threadsFirst = -1, threadsLast = -1, threadsMax = -1;
};

int Run(const Options& o) {
    struct sigaction sa {};
    sa.sa_handler = OnSignal;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);

    vrio_net_config cfg = zeq_net_get_default_cfg();
    cfg.LogCallback = &QuietLog;
    cfg.MessageCallback = &QuietMessage;
    cfg.LogToConsole = 0;
    std::snprintf(cfg.HelpSupportIDPrefix, sizeof(cfg.HelpSupportIDPrefix), "zrtc-load");
    std::vector<Session> sessions(static_cast<size_t>(o.sessions));
    const vrio_open_params params{0, o.url};
    for (Session& s : sessions) {
        s.handle = zeq_net_create_connection(&cfg);
        if (!s.handle || zeq_net_subscribe_open(s.handle, &params) != 1) {
            std::fprintf(stderr, "zrtc-load: cannot open %s\n", o.url);
            for (Session& t : sessions)
                if (t.handle) zeq_net_destroy_connection(t.handle);
            return 1;
        }
    }
    std::printf("zrtc-load: %d session(s) on %s\n", o.sessions, o.url);
    std::fflush(stdout);

    // A player's read loop; the figures once a second.
    constexpr int kPollMs = 10;
    const double frameMs = 1000.0 / o.fps;
    const int64_t start = osal_get_time_ms();
    const int64_t end = start + static_cast<int64_t>(o.durationS * 1000);
    int64_t nextSecond = start + 1000;
    int64_t nextReload = o.reloadS > 0 ? start + static_cast<int64_t>(o.reloadS * 1000) : INT64_MAX;
    long long reloads = 0;
    Totals total;
    while (!gStop && osal_get_time_ms() < end) {
        for (Session& s : sessions) {
            vrio_frame* frame = nullptr;
            while (zeq_net_read(s.handle, 1, &frame) == 1 && frame) {
                if (frame->type == 0) s.Video(*frame, osal_get_time_ms(), frameMs);
                if (frame->release) frame->release(frame);
                frame = nullptr;
            }
        }
        int64_t now = osal_get_time_ms();
        if (now >= nextReload) {
            for (Session& s : sessions) {
                zeq_net_reload(s.handle);
                s.Restart();
            }
            ++reloads;
            nextReload += static_cast<int64_t>(o.reloadS * 1000);
        }
        if (now >= nextSecond) {
            long long rss = 0, threads = 0, frames = 0, lost = 0, freezes = 0, lag = 0;
            const long long heapKib = HeapInUseKib();
            long long minFps = sessions.empty() ? 0 : INT64_MAX;
            ProcessFigures(&rss, &threads);
            for (Session& s : sessions) {
                frames += s.framesThisSecond;
                lost += s.lostThisSecond;
                freezes += s.freezesThisSecond;
                minFps = std::min(minFps, s.framesThisSecond);
                lag = std::max(lag, s.lag);
                s.framesThisSecond = s.lostThisSecond = s.freezesThisSecond = 0;
            }
            const double t = static_cast<double>(now - start) / 1000.0;
            std::printf("second t=%.1f sessions=%d rss_kib=%lld heap_kib=%lld threads=%lld video=%lld min_fps=%lld "
                        "lost=%lld freezes=%lld lag_ms=%lld reloads=%lld\n",
                        t, o.sessions, rss, heapKib, threads, frames, minFps, lost, freezes, lag, reloads);
            std::fflush(stdout);
            if (t > o.settleS) {
                ++total.seconds;
                total.frames += frames;
                total.lost += lost;
                total.freezes += freezes;
                total.minFps = total.minFps < 0 ? minFps : std::min(total.minFps, minFps);
                total.maxLag = std::max(total.maxLag, lag);
                if (total.rssFirst < 0) total.rssFirst = rss, total.threadsFirst = threads;
                total.rssLast = rss;
                total.threadsLast = threads;
                total.rssMax = std::max(total.rssMax, rss);
                total.threadsMax = std::max(total.threadsMax, threads);
            }
            nextSecond += 1000;
        }
        osal_sleep_ms(kPollMs);
    }
    for (Session& s : sessions) zeq_net_destroy_connection(s.handle);
    long long rssAfter = 0, threadsAfter = 0;
    ProcessFigures(&rssAfter, &threadsAfter);
    std::printf("summary sessions=%d seconds=%lld video=%lld min_fps=%lld lost=%lld freezes=%lld max_lag_ms=%lld "
                "rss_kib_first=%lld rss_kib_last=%lld rss_kib_max=%lld threads_first=%lld threads_last=%lld "
                "threads_max=%lld reloads=%lld rss_kib_after_destroy=%lld threads_after_destroy=%lld\n",
                o.sessions, total.seconds, total.frames, total.minFps, total.lost, total.freezes, total.maxLag,
                total.rssFirst, total.rssLast, total.rssMax, total.threadsFirst, total.threadsLast, total.threadsMax,
                reloads, rssAfter, threadsAfter);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    Options o;
    if (!ParseArgs(argc, argv, &o)) {
        std::fprintf(stderr, "usage: zrtc-load URL [--sessions N] [--duration S] [--reload S] [--fps F] [--settle S]\n");
        return 2;
    }
    return Run(o);
}
