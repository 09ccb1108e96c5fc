// What serving one stream costs the edge: a 720p H.264 clip at 2.5 Mbit/s with Opus audio,
// packetised with every header extension, sender reports and a NACK every 100 ms, sent over a real
// UDP socket, on a clock the benchmark moves. The figure to read is "core_percent": CPU time per second of media, in percent
// of one core (goal: at most 1).
#include <benchmark/benchmark.h>

#include <cstdlib>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <string>

#include "MediaSession.h"
#include "RtcpReader.h"

namespace {

// Sends every datagram over a real UDP socket to a loopback port nobody reads (its small receive
// buffer overflows and the kernel drops the rest): the edge's cost includes its system calls.
class UdpChannel : public zrtc::edge::ClientChannel {
public:
    UdpChannel() {
        mSink = socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(mSink, reinterpret_cast<sockaddr*>(&a), sizeof(a));
        socklen_t len = sizeof(a);
        getsockname(mSink, reinterpret_cast<sockaddr*>(&a), &len);
        const int small = 4096;
        setsockopt(mSink, SOL_SOCKET, SO_RCVBUF, &small, sizeof(small));
        mFd = socket(AF_INET, SOCK_DGRAM, 0);
        connect(mFd, reinterpret_cast<sockaddr*>(&a), sizeof(a));
    }
    ~UdpChannel() override {
        close(mFd);
        close(mSink);
    }
    void SendToClient(const uint8_t* data, size_t len) override {
        send(mFd, data, len, MSG_DONTWAIT);
        bytes += len;
    }
    uint64_t bytes = 0;

private:
    int mFd = -1;
    int mSink = -1;
};

// The 720p clip is made when the benchmark runs (it is too large to keep in the repository).
const zrtc::edge::MediaClip* BenchClip() {
    static zrtc::edge::MediaClip* clip = [] {
        const std::string path = "/tmp/zrtc_edge_bench_720p.h264";
        const std::string cmd = std::string(ZRTC_SOURCE_DIR) + "/scripts/make_fixtures.sh --bench-clip " + path;
        auto* c = new zrtc::edge::MediaClip();
        std::string error;
        if (std::system(cmd.c_str()) != 0 || !zrtc::edge::MediaClip::Load(path, zrtc::edge::ClipCodec::kH264, c, &error))
            return static_cast<zrtc::edge::MediaClip*>(nullptr);
        return c;
    }();
    return clip;
}

const zrtc::edge::MediaClip* AudioClip() {
    static zrtc::edge::MediaClip* clip = [] {
        auto* c = new zrtc::edge::MediaClip();
        std::string error;
        zrtc::edge::MediaClip::Load(std::string(ZRTC_SOURCE_DIR) + "/tools/edge/fixtures/opus_48k_stereo.opus",
                                    zrtc::edge::ClipCodec::kOpus, c, &error);
        return c;
    }();
    return clip;
}

void BM_ServeOneStream720p(benchmark::State& state) {
    const zrtc::edge::MediaClip* video = BenchClip();
    if (video == nullptr) {
        state.SkipWithError("no bench clip (ffmpeg missing?)");
        return;
    }
    const uint8_t pairs[] = {10, 14, 1, 5, 2, 12, 11, 6, 18, 7};
    UdpChannel channel;
    int64_t now = 1700000000000;
    zrtc::edge::MediaSession session("bench", 1, {AudioClip(), 0x5EED0001, 111}, {video, 0x5EED0002, 96},
                                     zrtc::edge::GrantedExtensions::FromPairs(pairs, sizeof(pairs)), &channel,
                                     zrtc::edge::MediaSettings(), now, now);
    const uint8_t nack[] = {0x81, 205, 0, 3, 0, 0, 0, 1, 0x5E, 0xED, 0, 2, 0, 0, 0, 0};
    int64_t mediaMs = 0;
    for (auto _ : state) {
        // One second of media in 5 ms poll steps, as the loop wakes for each packet due.
        for (int i = 0; i < 200; ++i) {
            now += 5;
            session.Poll(now);
            if (i % 20 == 0) session.OnClientPacket(nack, sizeof(nack), now);
        }
        mediaMs += 1000;
    }
    // CPU seconds × 100 / media seconds: a rate, inverted, of (media seconds / 100).
    state.counters["core_percent"] = benchmark::Counter(static_cast<double>(mediaMs) / 1000 / 100,
                                                        benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["Mbit_per_s_served"] =
        static_cast<double>(channel.bytes) * 8 / 1e6 / (static_cast<double>(mediaMs) / 1000);
}
BENCHMARK(BM_ServeOneStream720p)->Unit(benchmark::kMillisecond);

}  // namespace
