// The video receive path per packet: RTP parse and classification as the participant does it,
// A/V sync, frame assembly, the video jitter buffer and Annex-B conversion, for a 720p stream at
// 2.5 Mbit/s (25 fps, a key frame every 2 s), packetised by the edge's RFC 6184 packetiser.
// Prints ns per packet and, where the kernel lets a process count its own instructions,
// instructions per packet ("instr/pkt").
#include <benchmark/benchmark.h>
#include <linux/perf_event.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "RtpPacketizer.h"
#include "media/StreamFrameH264RtpPacket.h"
#include "osal/LLog.h"
#include "receive/AVSync.h"
#include "receive/SeqTsUnwrapper.h"
#include "receive/VideoJitterBuffer.h"

namespace {

constexpr int kFps = 25;
constexpr int kBitrate = 2500000;
constexpr int kGop = 50;
constexpr int kSeconds = 8;

struct Pkt {
    std::vector<uint8_t> bytes;
    int64_t arrivalMs;
};

// Key frames six times a P frame, the rest shared so that the mean rate is 2.5 Mbit/s.
std::vector<Pkt> MakeStream() {
    const int per_frame = kBitrate / 8 / kFps;
    const int p_size = per_frame * kGop / (kGop + 5);
    const int key_size = p_size * 6;
    std::vector<Pkt> out;
    uint16_t seq = 1000;
    uint32_t lcg = 12345;
    for (int f = 0; f < kFps * kSeconds; ++f) {
        const bool key = f % kGop == 0;
        std::vector<zrtc::edge::Bytes> nals;
        if (key) {
            nals.push_back({0x67, 0x64, 0x00, 0x1f, 0xac, 0xd9, 0x40, 0x50, 0x05, 0xbb, 0x01, 0x10});
            nals.push_back({0x68, 0xeb, 0xe3, 0xcb, 0x22, 0xc0});
        }
        zrtc::edge::Bytes slice(static_cast<size_t>(key ? key_size : p_size));
        slice[0] = key ? 0x65 : 0x41;
        for (size_t i = 1; i < slice.size(); ++i) {
            lcg = lcg * 1103515245u + 12345u;
            slice[i] = static_cast<uint8_t>(lcg >> 16);
        }
        nals.push_back(std::move(slice));
        const auto payloads = zrtc::edge::PacketizeH264(nals, 1200);
        for (size_t i = 0; i < payloads.size(); ++i) {
            zrtc::edge::RtpHeaderFields h;
            h.marker = i + 1 == payloads.size();
            h.payloadType = 96;
            h.seq = seq++;
            h.timestamp = static_cast<uint32_t>(3600 * f);
            h.ssrc = 0x1234;
            std::vector<zrtc::edge::RtpExtension> ext{{12, zrtc::edge::BigEndian(0, 3)}};
            out.push_back({zrtc::edge::BuildRtp(h, ext, payloads[i].data(), payloads[i].size()),
                           1700000000000 + 40 * f + static_cast<int64_t>(i) / 4});
        }
    }
    return out;
}

// Instructions of this thread in user space, when the kernel allows counting them.
class InstructionCounter {
public:
    InstructionCounter() {
        perf_event_attr a{};
        a.type = PERF_TYPE_HARDWARE;
        a.size = sizeof a;
        a.config = PERF_COUNT_HW_INSTRUCTIONS;
        a.disabled = 1;
        a.exclude_kernel = 1;
        a.exclude_hv = 1;
        mFd = static_cast<int>(syscall(SYS_perf_event_open, &a, 0, -1, -1, 0));
    }
    ~InstructionCounter() {
        if (mFd >= 0) close(mFd);
    }
    bool Ok() const { return mFd >= 0; }
    void Start() {
        if (mFd < 0) return;
        ioctl(mFd, PERF_EVENT_IOC_RESET, 0);
        ioctl(mFd, PERF_EVENT_IOC_ENABLE, 0);
    }
    uint64_t Stop() {
        if (mFd < 0) return 0;
        ioctl(mFd, PERF_EVENT_IOC_DISABLE, 0);
        uint64_t n = 0;
        if (read(mFd, &n, sizeof n) != static_cast<ssize_t>(sizeof n)) return 0;
        return n;
    }

private:
    int mFd = -1;
};

// One pass: every packet parsed, unwrapped, timed, queued, and the buffer asked for frames after
// each, as the participant worker does.
int64_t RunStream(const std::vector<Pkt>& stream) {
    zeqmcdn::AVSync sync(nullptr, nullptr, true);
    NetBit::VideoJitterBuffer vjb("videoJitterBuffer", &sync, nullptr, 10);
    vjb.Config(true, -1, "");
    NetBit::SeqTsUnwrapper unwrap;
    int64_t frames = 0, duration = 0, complete = 0;
    for (const Pkt& p : stream) {
        auto pkt = std::make_unique<NetBit::StreamFrameH264RtpPacket>();
        const int len = static_cast<int>(p.bytes.size());
        if (!pkt->CopyFrame(10, p.bytes.data(), len, len, false) || pkt->ParseHeader() != 0) continue;
        uint64_t uts = 0, useq = 0;
        unwrap.Unwrap(pkt->mHeader.mOriginTs, pkt->mHeader.mSequenceNumber, &uts, &useq);
        pkt->mUnwraperTs = uts;
        pkt->mUnwraperSeq = useq;
        sync.onPacketReceived(10, 1, static_cast<int64_t>(uts), p.arrivalMs);
        vjb.QueueOneRtpPacket(std::move(pkt), p.arrivalMs);
        while (auto f = vjb.Process(p.arrivalMs, duration, complete)) {
            benchmark::DoNotOptimize(f->Data());
            ++frames;
        }
    }
    return frames;
}

void BM_VideoReceive720p(benchmark::State& state) {
    gLLogLevelVal = LLOG_OFF;
    const std::vector<Pkt> stream = MakeStream();
    InstructionCounter counter;
    uint64_t instructions = 0;
    int64_t passes = 0;
    for (auto _ : state) {
        counter.Start();
        const int64_t frames = RunStream(stream);
        instructions += counter.Stop();
        ++passes;
        if (frames != kFps * kSeconds) state.SkipWithError("frames lost");
    }
    const double packets = static_cast<double>(stream.size()) * static_cast<double>(passes);
    state.SetItemsProcessed(static_cast<int64_t>(packets));
    state.counters["pkts/stream"] = static_cast<double>(stream.size());
    state.counters["time/pkt"] = benchmark::Counter(packets, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    if (counter.Ok()) state.counters["instr/pkt"] = static_cast<double>(instructions) / packets;
}
BENCHMARK(BM_VideoReceive720p)->Unit(benchmark::kMillisecond);

}  // namespace
