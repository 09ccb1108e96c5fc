// zrtc-play: a small player driving libVrioZerADE through its C interface, as a real player does.
//
//   zrtc-play URL [--duration S] [--publish] [--log] [--video-out FILE] [--audio-out FILE.wav]
//             [--stats-json FILE]
//   zrtc-play --version                                 the library's version and default record
//
// Each engine message the library hands the player is one line ("message CODE: TEXT"), except the
// per-second statistics (105, 142), which feed the live line; each change of the connection state
// is one line ("state NAME"). While playing, one live line a second tells what was read; a summary
// closes the run. --video-out writes the video read as an Annex-B elementary stream, --audio-out
// the PCM read as a WAV file. SIGINT, SIGTERM or the end of --duration destroys the connection and
// exits 0. --stats-json writes the per-second series (JSON Lines, the format scripts/plot draws)
// and, to FILE.frames, one line per frame read with its read time.
#include <signal.h>

#include <algorithm>
#include <cinttypes>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <string>

#include "FreezeCounter.h"
#include "vrio/osal.h"
#include "vrio/zeq_net_api.h"

namespace {

volatile sig_atomic_t gStop = 0;
int64_t gStartMs = 0;
bool gAllLogLines = false;
std::mutex gOutLock;

void OnSignal(int) { gStop = 1; }

void PrintDefaultConfig() {
    const vrio_net_config cfg = zeq_net_get_default_cfg();
    std::printf("default configuration record (%zu bytes):\n", sizeof(cfg));
    auto ptr = [](const void* p) { return p ? "set" : "NULL"; };
    std::printf("  %-20s = %s\n", "LogCallback", ptr(reinterpret_cast<const void*>(cfg.LogCallback)));
    std::printf("  %-20s = %s\n", "LogCbParam", ptr(cfg.LogCbParam));
    std::printf("  %-20s = %d\n", "LogToConsole", cfg.LogToConsole);
    std::printf("  %-20s = %d\n", "LogToFile", cfg.LogToFile);
    std::printf("  %-20s = %d\n", "LogToServer", cfg.LogToServer);
    std::printf("  %-20s = %d\n", "LogLevel", cfg.LogLevel);
    std::printf("  %-20s = %s\n", "MessageCallback", ptr(reinterpret_cast<const void*>(cfg.MessageCallback)));
    std::printf("  %-20s = %s\n", "MessageCbParam", ptr(cfg.MessageCbParam));
    std::printf("  %-20s = %s\n", "AacdCreateCallback", ptr(reinterpret_cast<const void*>(cfg.AacdCreateCallback)));
    std::printf("  %-20s = %s\n", "AacdDecodeCallback", ptr(reinterpret_cast<const void*>(cfg.AacdDecodeCallback)));
    std::printf("  %-20s = %s\n", "AacdCloseCallback", ptr(reinterpret_cast<const void*>(cfg.AacdCloseCallback)));
    std::printf("  %-20s = \"%s\"\n", "HelpSupportIDPrefix", cfg.HelpSupportIDPrefix);
    std::printf("  %-20s = %d\n", "HighInterleaveDelay", cfg.HighInterleaveDelay);
    std::printf("  %-20s = %d\n", "DynamicJitterBuffer", cfg.DynamicJitterBuffer);
    std::printf("  %-20s = %" PRId64 "\n", "BufferingDuration", cfg.BufferingDuration);
    std::printf("  %-20s = %d,%d\n", "AudioFormat", cfg.AudioFormatCodec, cfg.AudioFormatProfile);
    std::printf("  %-20s = %d\n", "AudioSampleRate", cfg.AudioSampleRate);
    std::printf("  %-20s = %d\n", "AudioClockRate", cfg.AudioClockRate);
    std::printf("  %-20s = %d\n", "AudioChannels", cfg.AudioChannels);
    std::printf("  %-20s = %d\n", "VideoCodec", cfg.VideoCodec);
    std::printf("  %-20s = %d\n", "PaddingEnable", cfg.PaddingEnable);
}

// One output line with the time since start; callbacks of several library threads share stdout.
void Line(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
void Line(const char* fmt, ...) {
    char text[2048];
    va_list args;
    va_start(args, fmt);
    std::vsnprintf(text, sizeof(text), fmt, args);
    va_end(args);
    const int64_t ms = osal_get_time_ms() - gStartMs;
    std::lock_guard<std::mutex> guard(gOutLock);
    std::printf("[%4lld.%03lld] %s\n", static_cast<long long>(ms / 1000), static_cast<long long>(ms % 1000), text);
    std::fflush(stdout);
}

const char* StateName(int state) {
    switch (state) {
        case 0: return "IDLE";
        case 1: return "CONNECTING";
        case 2: return "CONNECTED";
        case 3: return "STOPPING";
        case 4: return "RETRY";
        case 5: return "FAIL";
        default: return "UNKNOWN";
    }
}

// The library's log: the connection-state changes always, every line with --log.
int OnLog(void*, int, const char* fmt, va_list args) {
    char text[4096];
    std::vsnprintf(text, sizeof(text), fmt, args);
    size_t len = std::strlen(text);
    while (len > 0 && (text[len - 1] == '\n' || text[len - 1] == '\r')) text[--len] = '\0';
    static const char kStateChange[] = "Connect state changed to: ";
    if (const char* at = std::strstr(text, kStateChange)) {
        const int state = std::atoi(at + sizeof(kStateChange) - 1);
        Line("state %s (%d)", StateName(state), state);
    }
    if (gAllLogLines) Line("log %s", text);
    return 0;
}

// What the messages tell the live line: the last statistics figures and the freezes.
struct Heard {
    std::mutex m;
    std::map<std::string, long long> figures;  // of the last short statistics report (142)
    std::map<std::string, long long> detail;   // of the last long statistics report (105)
    long long reports = 0;                     // long reports heard so far
    long long videoFreezes = 0;
    long long audioFreezes = 0;
};
Heard gHeard;

// "key:value," pairs of a report's desc="..." part.
void ParseFigures(const char* text, std::map<std::string, long long>* out) {
    const char* desc = std::strstr(text, "desc=\"");
    if (!desc) return;
    std::string body(desc + 6);
    size_t at = 0;
    while (at < body.size()) {
        const size_t colon = body.find(':', at);
        const size_t comma = body.find(',', at);
        if (colon == std::string::npos || (comma != std::string::npos && comma < colon)) break;
        const std::string key = body.substr(at, colon - at);
        (*out)[key] = std::atoll(body.c_str() + colon + 1);
        if (comma == std::string::npos) break;
        at = comma + 1;
    }
}

int OnMessage(void*, int code, const char* text, long long) {
    if (code == 142 || code == 105) {
        if (text) {
            std::lock_guard<std::mutex> guard(gHeard.m);
            ParseFigures(text, code == 142 ? &gHeard.figures : &gHeard.detail);
            if (code == 105) ++gHeard.reports;
        }
        if (!gAllLogLines) return 0;
    }
    if (code == 151 || code == 152) {
        std::lock_guard<std::mutex> guard(gHeard.m);
        ++(code == 151 ? gHeard.videoFreezes : gHeard.audioFreezes);
    }
    Line("message %d: %s", code, text ? text : "");
    return 0;
}

void Usage(FILE* out) {
    std::fprintf(out,
                 "usage: zrtc-play URL [--duration S] [--publish] [--log] [--video-out FILE] [--audio-out FILE.wav]\n"
                 "                 [--stats-json FILE]\n"
                 "       zrtc-play --version\n"
                 "  URL          zrtc://HOST/APP/STREAM[@sfu_ip=IP&sfu_port=PORT&...]\n"
                 "  --duration   seconds to run (default: until SIGINT or SIGTERM)\n"
                 "  --publish    open for publishing instead of playing\n"
                 "  --log        print every library log line (and the statistics messages) too\n"
                 "  --video-out  write the video read as Annex B (ffplay -f h264 FILE, or -f hevc)\n"
                 "  --audio-out  write the audio read as 16-bit PCM WAV (ffplay FILE.wav)\n"
                 "  --stats-json write the per-second series as JSON Lines (scripts/plot FILE) and one\n"
                 "               line per frame read to FILE.frames\n");
}

struct Options {
    const char* url = nullptr;
    double durationS = -1;
    bool publish = false;
    const char* videoOut = nullptr;
    const char* audioOut = nullptr;
    const char* statsJson = nullptr;
};

bool ParseArgs(int argc, char** argv, Options* o) {
    for (int i = 1; i < argc; ++i) {
        const char* a = argv[i];
        if (std::strcmp(a, "--duration") == 0 && i + 1 < argc) {
            char* end = nullptr;
            o->durationS = std::strtod(argv[++i], &end);
            if (end == argv[i] || *end != '\0' || o->durationS < 0) return false;
        } else if (std::strcmp(a, "--publish") == 0) {
            o->publish = true;
        } else if (std::strcmp(a, "--log") == 0) {
            gAllLogLines = true;
        } else if (std::strcmp(a, "--video-out") == 0 && i + 1 < argc) {
            o->videoOut = argv[++i];
        } else if (std::strcmp(a, "--audio-out") == 0 && i + 1 < argc) {
            o->audioOut = argv[++i];
        } else if (std::strcmp(a, "--stats-json") == 0 && i + 1 < argc) {
            o->statsJson = argv[++i];
        } else if (a[0] != '-' && !o->url) {
            o->url = a;
        } else {
            return false;
        }
    }
    return o->url != nullptr;
}

// A 16-bit PCM WAV file whose sizes are filled in when it is closed.
class WavWriter {
public:
    bool Open(const char* path) {
        mFile = std::fopen(path, "wb");
        return mFile != nullptr;
    }
    // The header goes out with the first samples, once the rate and channels are known.
    void Write(const uint8_t* data, size_t size, int rate, int channels) {
        if (!mFile) return;
        if (!mHeaderDone) {
            mRate = rate;
            mChannels = channels;
            WriteHeader(0);
            mHeaderDone = true;
        }
        mBytes += std::fwrite(data, 1, size, mFile);
    }
    void Close() {
        if (!mFile) return;
        if (!mHeaderDone) WriteHeader(0);
        std::fseek(mFile, 0, SEEK_SET);
        WriteHeader(mBytes);
        std::fclose(mFile);
        mFile = nullptr;
    }
    ~WavWriter() { Close(); }

private:
    void Put32(uint32_t v) {
        const uint8_t b[4] = {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v >> 16),
                              static_cast<uint8_t>(v >> 24)};
        std::fwrite(b, 1, 4, mFile);
    }
    void Put16(uint16_t v) {
        const uint8_t b[2] = {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8)};
        std::fwrite(b, 1, 2, mFile);
    }
    void WriteHeader(size_t dataBytes) {
        const auto data = static_cast<uint32_t>(dataBytes);
        std::fwrite("RIFF", 1, 4, mFile);
        Put32(36 + data);
        std::fwrite("WAVEfmt ", 1, 8, mFile);
        Put32(16);
        Put16(1);  // PCM
        Put16(static_cast<uint16_t>(mChannels));
        Put32(static_cast<uint32_t>(mRate));
        Put32(static_cast<uint32_t>(mRate * mChannels * 2));
        Put16(static_cast<uint16_t>(mChannels * 2));
        Put16(16);
        std::fwrite("data", 1, 4, mFile);
        Put32(data);
    }

    FILE* mFile = nullptr;
    bool mHeaderDone = false;
    size_t mBytes = 0;
    int mRate = 48000;
    int mChannels = 1;
};

// What this player read, for the live line and the summary.
struct ReadFigures {
    long long videoFrames = 0;
    long long audioFrames = 0;
    long long audioMs = 0;
    long long lastVideoPts = 0;
    long long lastAudioPts = 0;
    int64_t firstVideoMs = -1;  // since start
    int64_t firstAudioMs = -1;
};

// --stats-json: the per-second series (one flat JSON object a line; figures the library does not
// report are left out) and one line per frame read, "frame type=video|audio read=MS pts=MS key=0|1
// bytes=N" with the read time in milliseconds since the Unix epoch (the clock of the edge's and the
// reference receiver's logs). Used by the reading thread only.
class StatsWriter {
public:
    bool Open(const char* path, int64_t openMs) {
        mSeries = std::fopen(path, "w");
        mFrames = std::fopen((std::string(path) + ".frames").c_str(), "w");
        if (mFrames) std::fprintf(mFrames, "# open=%lld\n", static_cast<long long>(openMs));
        return mSeries && mFrames;
    }
    ~StatsWriter() {
        if (mSeries) std::fclose(mSeries);
        if (mFrames) std::fclose(mFrames);
    }
    void Frame(const vrio_frame& f, int64_t readMs) {
        if (!mFrames) return;
        std::fprintf(mFrames, "frame type=%s read=%lld pts=%lld key=%u bytes=%u\n", f.type == 0 ? "video" : "audio",
                     static_cast<long long>(readMs), static_cast<long long>(f.pts), f.flags & 1U, f.size);
        if (f.type == 0 && mFreezes.Read(readMs)) ++mFreezesThisSecond;
    }
    // One line for second T: the reader's own figures and those of the last statistics reports.
    void Second(double t, int jbDelayMs, long long avOffsetMs, bool haveAv) {
        if (!mSeries) return;
        std::map<std::string, long long> d;
        long long reports = 0;
        {
            std::lock_guard<std::mutex> guard(gHeard.m);
            d = gHeard.detail;
            reports = gHeard.reports;
        }
        std::string line = "{\"t\": " + Number(t);
        auto put = [&line](const char* key, long long v) {
            line += std::string(", \"") + key + "\": " + std::to_string(v);
        };
        if (jbDelayMs >= 0) put("jb_delay_ms", jbDelayMs);
        // The figures of the last long report stand until the next; before the first there are none.
        if (reports > 0) {
            auto has = [&d](const char* k) { return d.count(k) != 0; };
            if (has("vjb_target_delay")) put("jb_target_ms", d["vjb_target_delay"]);
            if (has("cacheDuration")) put("audio_delay_ms", d["cacheDuration"]);
            const long long lost = d["videoPktLostPerSec"] + d["audioPktLostPerSec"];
            const long long got = d["receivedVideoPktPerSec"] + d["receivedAudioPktPerSec"];
            if (lost + got > 0) {
                const double share = static_cast<double>(lost) / static_cast<double>(lost + got);
                line += ", \"loss_pct\": " + Number(100.0 * share);
            }
            if (has("videoNackPerSec")) put("nacks", d["videoNackPerSec"] + d["audioNackPerSec"]);
            if (has("receivedVideoKbps")) put("bitrate_kbps", d["receivedVideoKbps"] + d["receivedAudioKbps"]);
        }
        if (haveAv) put("av_offset_ms", avOffsetMs);
        put("freezes", mFreezesThisSecond);
        mFreezesThisSecond = 0;
        line += "}\n";
        std::fputs(line.c_str(), mSeries);
        std::fflush(mSeries);
        std::fflush(mFrames);
    }

private:
    static std::string Number(double v) {
        char text[32];
        std::snprintf(text, sizeof(text), "%.3f", v);
        return text;
    }
    FILE* mSeries = nullptr;
    FILE* mFrames = nullptr;
    FreezeCounter mFreezes;
    long long mFreezesThisSecond = 0;
};

// The library's frames are the player's: written out when asked, then released.
class FrameReader {
public:
    FrameReader(zeq_net_conn* handle, const Options& o, StatsWriter* stats) : mHandle(handle), mStats(stats) {
        if (o.videoOut && !(mVideo = std::fopen(o.videoOut, "wb"))) Line("cannot write %s", o.videoOut);
        if (o.audioOut && !mWav.Open(o.audioOut)) Line("cannot write %s", o.audioOut);
    }
    ~FrameReader() {
        if (mVideo) std::fclose(mVideo);
        mWav.Close();
    }

    // Reads everything there is now. A read that hands out a frame returns 1.
    void Drain() {
        vrio_frame* frame = nullptr;
        while (zeq_net_read(mHandle, 1, &frame) == 1 && frame) {
            Take(*frame);
            if (frame->release) frame->release(frame);
            frame = nullptr;
        }
    }
    const ReadFigures& Figures() const { return mRead; }
    bool HaveStreamInfo() const { return mHaveInfo; }

private:
    void AskStreamInfo() {
        if (mHaveInfo) return;
        if (zeq_net_ioctl(mHandle, 1, "get_stream_info", &mInfo) == 0) {
            mHaveInfo = true;
            Line("stream: audio %d (%d Hz x%d), video %d (codec %d, %dx%d, profile %d level %d, header %d bytes)",
                 mInfo.audio_present, mInfo.audio_sample_rate, mInfo.audio_channels, mInfo.video_present,
                 mInfo.video_codec, mInfo.width, mInfo.height, mInfo.profile, mInfo.level, mInfo.sequence_header_len);
        }
    }
    void Take(const vrio_frame& f) {
        const int64_t readMs = osal_get_time_ms();
        const int64_t since = readMs - gStartMs;
        if (mStats) mStats->Frame(f, readMs);
        AskStreamInfo();
        if (f.type == 0) {
            if (mRead.firstVideoMs < 0) mRead.firstVideoMs = since;
            ++mRead.videoFrames;
            mRead.lastVideoPts = f.pts;
            if (mVideo && f.size) std::fwrite(f.data, 1, f.size, mVideo);
        } else {
            if (mRead.firstAudioMs < 0) mRead.firstAudioMs = since;
            ++mRead.audioFrames;
            mRead.audioMs += f.duration;
            mRead.lastAudioPts = f.pts;
            const int rate = mHaveInfo && mInfo.audio_sample_rate > 0 ? mInfo.audio_sample_rate : 48000;
            const int channels = mHaveInfo && mInfo.audio_channels > 0 ? mInfo.audio_channels : 1;
            mWav.Write(f.data, f.size, rate, channels);
        }
    }

    zeq_net_conn* mHandle;
    StatsWriter* mStats;
    FILE* mVideo = nullptr;
    WavWriter mWav;
    ReadFigures mRead;
    vrio_worker_demux_info mInfo{};
    bool mHaveInfo = false;
};

// One line a second: what was read since the last one, and what the library reports.
void LiveLine(zeq_net_conn* handle, const ReadFigures& now, ReadFigures* last, StatsWriter* stats) {
    int32_t kind = 6;  // the jitter buffer's delay
    const int jb = zeq_net_ioctl(handle, 1, "get_state2", &kind);
    const bool haveAv = now.videoFrames && now.audioFrames;
    if (stats) {
        const double t = static_cast<double>(osal_get_time_ms() - gStartMs) / 1000.0;
        stats->Second(t, jb, now.lastAudioPts - now.lastVideoPts, haveAv);
    }
    std::map<std::string, long long> f;
    long long vfreezes = 0;
    long long afreezes = 0;
    {
        std::lock_guard<std::mutex> guard(gHeard.m);
        f = gHeard.figures;
        vfreezes = gHeard.videoFreezes;
        afreezes = gHeard.audioFreezes;
    }
    auto fig = [&f](const char* key) { return f.count(key) ? f[key] : 0LL; };
    const long long av = haveAv ? now.lastVideoPts - now.lastAudioPts : 0;
    Line("play: video %lld fps, audio %lld ms, jb %d ms, av %+lld ms, loss v%lld%% a%lld%%, nack v%lld a%lld /s, "
         "freezes v%lld a%lld",
         now.videoFrames - last->videoFrames, now.audioMs - last->audioMs, jb, av, fig("vloss"), fig("aloss"),
         fig("vnack"), fig("anack"), vfreezes, afreezes);
    *last = now;
}

int Play(const Options& o) {
    struct sigaction sa {};
    sa.sa_handler = OnSignal;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);

    gStartMs = osal_get_time_ms();
    vrio_net_config cfg = zeq_net_get_default_cfg();
    cfg.LogCallback = &OnLog;
    cfg.MessageCallback = &OnMessage;
    std::snprintf(cfg.HelpSupportIDPrefix, sizeof(cfg.HelpSupportIDPrefix), "zrtc-play");
    zeq_net_conn* handle = zeq_net_create_connection(&cfg);
    if (!handle) {
        Line("cannot create a connection");
        return 1;
    }
    const vrio_open_params params{0, o.url};
    const int64_t openMs = osal_get_time_ms();
    const int opened = o.publish ? zeq_net_publish_open(handle, &params) : zeq_net_subscribe_open(handle, &params);
    if (opened != (o.publish ? 0 : 1)) {
        Line("open %s failed (%d)", o.url, opened);
        zeq_net_destroy_connection(handle);
        return 1;
    }
    Line("opened %s for %s", o.url, o.publish ? "publishing" : "playing");
    StatsWriter stats;
    if (o.statsJson && !stats.Open(o.statsJson, openMs)) Line("cannot write %s", o.statsJson);

    // Poll often enough for a player's read loop, check the stop conditions in between.
    constexpr int kPollMs = 10;
    constexpr int64_t kLiveLineMs = 1000;
    const int64_t endMs = o.durationS >= 0 ? gStartMs + static_cast<int64_t>(o.durationS * 1000) : INT64_MAX;
    FrameReader reader(handle, o, o.statsJson ? &stats : nullptr);
    ReadFigures shown;
    int64_t nextLine = osal_get_time_ms() + kLiveLineMs;
    while (!gStop && osal_get_time_ms() < endMs) {
        if (!o.publish) {
            reader.Drain();
            if (osal_get_time_ms() >= nextLine) {
                LiveLine(handle, reader.Figures(), &shown, o.statsJson ? &stats : nullptr);
                nextLine += kLiveLineMs;
            }
        }
        osal_sleep_ms(kPollMs);
    }
    const ReadFigures& r = reader.Figures();
    long long vfreezes = 0;
    {
        std::lock_guard<std::mutex> guard(gHeard.m);
        vfreezes = gHeard.videoFreezes;
    }
    if (!o.publish) {
        auto after = [](int64_t ms) { return ms < 0 ? std::string("never") : "after " + std::to_string(ms) + " ms"; };
        Line("summary: first audio %s, first video %s; %lld video frame(s), %lld audio frame(s) (%lld ms); "
             "%lld freeze(s)",
             after(r.firstAudioMs).c_str(), after(r.firstVideoMs).c_str(), r.videoFrames, r.audioFrames, r.audioMs,
             vfreezes);
    }
    Line("%s; %lld frame(s) read; destroying", gStop ? "signal" : "duration over", r.videoFrames + r.audioFrames);
    const int64_t before = osal_get_time_ms();
    zeq_net_destroy_connection(handle);
    Line("destroyed in %lld ms", static_cast<long long>(osal_get_time_ms() - before));
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
        std::printf("libVrioZerADE %s\n", VRIO_SDK_VERSION);
        const vrio_funcs* funcs = get_vrio_funcs(2);
        std::printf("function table version %lld\n", funcs ? static_cast<long long>(funcs->version) : -1LL);
        PrintDefaultConfig();
        return 0;
    }
    if (argc == 1) {
        Usage(stdout);
        return 0;
    }
    if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
        Usage(stdout);
        return 0;
    }
    Options o;
    if (!ParseArgs(argc, argv, &o)) {
        Usage(stderr);
        return 2;
    }
    return Play(o);
}
