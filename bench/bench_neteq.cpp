// The playout engine on 48 kHz stereo Opus (32 kbit/s, 20 ms packets): CPU time of each 10 ms
// output call, by the operation it ran, over a stream with loss bursts and jitter; the start of a
// loss (the concealment's analysis) on its own; and one packet's insertion.
#include <benchmark/benchmark.h>
#include <opus/opus.h>
#include <time.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "neteq/NetEqImpl.h"

using namespace webrtc_vrio;

namespace {

constexpr int kFs = 48000;
constexpr int kChannels = 2;
constexpr size_t kFrame = 960;
constexpr uint8_t kPt = 111;

double ThreadCpuUs() {
    timespec ts;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) * 1e6 + static_cast<double>(ts.tv_nsec) / 1e3;
}

// Ten seconds of a two-voice harmonic signal, encoded once.
const std::vector<std::vector<uint8_t>>& Packets() {
    static const std::vector<std::vector<uint8_t>> packets = [] {
        int error = 0;
        OpusEncoder* enc = opus_encoder_create(kFs, kChannels, OPUS_APPLICATION_VOIP, &error);
        opus_encoder_ctl(enc, OPUS_SET_BITRATE(32000));
        std::vector<std::vector<uint8_t>> out;
        std::vector<int16_t> pcm(kFrame * kChannels);
        for (size_t f = 0; f < 500; ++f) {
            for (size_t i = 0; i < kFrame; ++i) {
                const double t = static_cast<double>(f * kFrame + i) / kFs;
                for (int c = 0; c < kChannels; ++c) {
                    double v = 0;
                    for (int h = 1; h <= 5; ++h) v += 3000.0 / h * std::sin(2 * M_PI * (140.0 + 20 * c) * h * t);
                    pcm[i * kChannels + static_cast<size_t>(c)] = static_cast<int16_t>(v);
                }
            }
            std::vector<uint8_t> p(1500);
            const int n = opus_encode(enc, pcm.data(), static_cast<int>(kFrame), p.data(), 1500);
            p.resize(n > 0 ? static_cast<size_t>(n) : 0);
            out.push_back(std::move(p));
        }
        opus_encoder_destroy(enc);
        return out;
    }();
    return packets;
}

std::unique_ptr<NetEq> MakeEngine() {
    NetEq::Config c;
    c.sample_rate_hz = kFs;
    c.max_packets_in_buffer = 500;
    c.max_delay_ms = 600;
    c.background_noise_mode = 2;
    auto neteq = NetEq::Create(c, CreateBuiltinAudioDecoderFactory());
    neteq->RegisterPayloadType(NetEqDecoder::kDecoderOpus_2ch, "opus", kPt);
    return neteq;
}

void Insert(NetEq* neteq, size_t i, uint32_t ts_base) {
    webrtc::RTPHeader h;
    h.payloadType = kPt;
    h.ssrc = 1;
    h.sequenceNumber = static_cast<uint16_t>(i);
    h.timestamp = ts_base + static_cast<uint32_t>(i * kFrame);
    neteq->InsertPacket(h, Packets()[i % Packets().size()], 0);
}

// The whole stream, 10 s: every 25th packet starts a loss of 1-3 packets, every 30th packet is
// held back 40 ms (a jitter burst, then two at once). CPU per call, by operation.
void BM_PlayoutByOperation(benchmark::State& state) {
    const auto& packets = Packets();
    double sum[14] = {}, worst[14] = {};
    size_t count[14] = {};
    double total = 0, total_worst = 0;
    size_t calls = 0;
    webrtc::AudioFrame frame;
    bool muted = false;
    for (auto _ : state) {
        auto neteq = MakeEngine();
        auto* impl = static_cast<NetEqImpl*>(neteq.get());
        std::vector<int64_t> arrival(packets.size());
        for (size_t i = 0; i < packets.size(); ++i) {
            arrival[i] = static_cast<int64_t>(2 * i) + (i % 30 == 29 ? 4 : 0);
            if (i % 25 >= 22 && i % 25 < 22 + (i / 25) % 3 + 1) arrival[i] = -1;
        }
        size_t next = 0;
        for (int64_t tick = 0; tick < static_cast<int64_t>(2 * packets.size()); ++tick) {
            for (size_t i = next; i < packets.size() && static_cast<int64_t>(2 * i) <= tick + 4; ++i)
                if (arrival[i] == tick) Insert(neteq.get(), i, 0);
            while (next < packets.size() && static_cast<int64_t>(2 * next) + 4 < tick) ++next;
            const double t0 = ThreadCpuUs();
            neteq->GetAudio(&frame, &muted);
            const double dt = ThreadCpuUs() - t0;
            const int op = impl->last_operation();
            if (op >= 0 && op < 14) {
                sum[op] += dt;
                worst[op] = std::max(worst[op], dt);
                ++count[op];
            }
            total += dt;
            total_worst = std::max(total_worst, dt);
            ++calls;
        }
    }
    const char* names[14] = {"normal", "merge", "expand", "accelerate", "fast_accelerate", "preemptive", "cng",
                             "cng_nopacket", "codec_cng", "dtmf", "plc", "plc_ts", "repeat", "repeat_ts"};
    for (int op = 0; op < 14; ++op) {
        if (!count[op]) continue;
        state.counters[std::string(names[op]) + "_us"] = sum[op] / static_cast<double>(count[op]);
        state.counters[std::string(names[op]) + "_max_us"] = worst[op];
        state.counters[std::string(names[op]) + "_share_%"] = 100.0 * static_cast<double>(count[op]) / static_cast<double>(calls);
    }
    state.counters["mean_us_per_10ms"] = total / static_cast<double>(calls);
    state.counters["worst_us"] = total_worst;
}
BENCHMARK(BM_PlayoutByOperation)->Unit(benchmark::kMillisecond)->Iterations(3);

// Lossless and steady: normal playout only (decode + copy), one 10 ms per iteration.
void BM_GetAudioSteady(benchmark::State& state) {
    auto neteq = MakeEngine();
    webrtc::AudioFrame frame;
    bool muted = false;
    size_t i = 0, tick = 0;
    for (auto _ : state) {
        if (tick % 2 == 0) Insert(neteq.get(), i++, 0);
        ++tick;
        neteq->GetAudio(&frame, &muted);
    }
}
BENCHMARK(BM_GetAudioSteady)->Unit(benchmark::kMicrosecond);

// The first 10 ms of a loss: history analysis and the first concealment (the worst case).
void BM_ExpandStartOfLoss(benchmark::State& state) {
    auto neteq = MakeEngine();
    webrtc::AudioFrame frame;
    bool muted = false;
    size_t i = 0;
    uint32_t base = 0;
    for (auto _ : state) {
        state.PauseTiming();
        // A fresh stream playing normally, then nothing more.
        neteq->FlushBuffers();
        base += 10 * 48000;
        for (int t = 0; t < 20; ++t) {
            if (t % 2 == 0) Insert(neteq.get(), i++, base);
            neteq->GetAudio(&frame, &muted);
        }
        while (neteq->CurrentDelayMs() >= 10) neteq->GetAudio(&frame, &muted);
        state.ResumeTiming();
        neteq->GetAudio(&frame, &muted);
    }
}
BENCHMARK(BM_ExpandStartOfLoss)->Unit(benchmark::kMicrosecond);

// One Opus packet into the engine (parsing and buffering); taken out again to keep it steady.
void BM_InsertPacket(benchmark::State& state) {
    auto neteq = MakeEngine();
    size_t i = 0;
    for (auto _ : state) {
        Insert(neteq.get(), i++, 0);
        if (i % 50 == 0) neteq->FlushBuffers();
    }
}
BENCHMARK(BM_InsertPacket)->Unit(benchmark::kMicrosecond);

}  // namespace
