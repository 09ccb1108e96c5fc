// The audio jitter buffer's render pass per 10 ms frame: 48 kHz stereo Opus arriving every 20 ms,
// decoded by the playout engine, stamped on the A/V timeline and handed to a sink, on simulated
// time (the pass's own cost, without the thread's sleeps).
#include <benchmark/benchmark.h>
#include <opus/opus.h>

#include <cmath>
#include <memory>
#include <vector>

#include "media/StreamFrameOpusRtpPacket.h"
#include "media/StreamFramePcm.h"
#include "receive/AVPacketsStatistcs.h"
#include "receive/AVSync.h"
#include "receive/AudioJitterBuffer.h"
#include "receive/FrameSink.h"

namespace {

class NullSink : public zeqmcdn::FrameSink {
public:
    void onVideoFrame(uint32_t, NetBit::StreamFrameVideo&) override {}
    void onPcmFrame(uint32_t, NetBit::StreamFramePcm& f) override { samples += f.SamplesPerChannel(); }
    int getPcmFrameCount(uint32_t) override { return 0; }
    void onSubResult(uint32_t, zeqmcdn::AudioSubResult&, zeqmcdn::VideoSubResult&) override {}
    void onFirstPacketReceived(uint32_t, int, int64_t) override {}
    int64_t samples = 0;
};

std::vector<std::vector<uint8_t>> EncodeSeconds(int seconds) {
    int err = 0;
    OpusEncoder* enc = opus_encoder_create(48000, 2, OPUS_APPLICATION_AUDIO, &err);
    opus_encoder_ctl(enc, OPUS_SET_BITRATE(64000));
    std::vector<int16_t> pcm(960 * 2);
    std::vector<std::vector<uint8_t>> packets;
    for (int f = 0; f < seconds * 50; ++f) {
        for (int i = 0; i < 960; ++i) {
            const double t = (f * 960 + i) / 48000.0;
            pcm[2 * i] = static_cast<int16_t>(6000 * std::sin(2 * M_PI * 220 * t) + 2000 * std::sin(2 * M_PI * 1330 * t));
            pcm[2 * i + 1] = static_cast<int16_t>(6000 * std::sin(2 * M_PI * 330 * t));
        }
        std::vector<uint8_t> out(1500);
        out.resize(static_cast<size_t>(opus_encode(enc, pcm.data(), 960, out.data(), 1500)));
        packets.push_back(out);
    }
    opus_encoder_destroy(enc);
    return packets;
}

std::vector<uint8_t> Rtp(uint16_t seq, uint32_t ts, const std::vector<uint8_t>& payload) {
    std::vector<uint8_t> p = {0x80, 111, static_cast<uint8_t>(seq >> 8), static_cast<uint8_t>(seq),
                              static_cast<uint8_t>(ts >> 24), static_cast<uint8_t>(ts >> 16),
                              static_cast<uint8_t>(ts >> 8), static_cast<uint8_t>(ts), 0, 0, 0x12, 0x34};
    p.insert(p.end(), payload.begin(), payload.end());
    return p;
}

void BM_RenderPassPerFrame(benchmark::State& state) {
    static const auto packets = EncodeSeconds(10);
    zeqmcdn::AVPacketsStatistcs stats(nullptr);
    zeqmcdn::AVSync sync(nullptr, &stats, true);
    NullSink sink;
    NetBit::AudioJitterBuffer ajb("bench", &sync, nullptr, &sink, 1);
    ajb.SetRenderThreadEnabled(false);
    stats.SetAudioClockRate(48000);
    sync.SetAudioClockRate(48000);
    int64_t now = 1765600000000;
    uint32_t n = 0;
    auto deliver = [&] {
        const auto rtp = Rtp(static_cast<uint16_t>(n), 960u * n, packets[n % packets.size()]);
        uint64_t useq = 0, uts = 0;
        stats.onOneRtpPacket(rtp.data(), static_cast<int>(rtp.size()), true, &useq, &uts, now);
        sync.onPacketReceived(1, 0, static_cast<int64_t>(uts), now);
        auto f = std::make_unique<NetBit::StreamFrameOpusRtpPacket>();
        f->CopyFrame(1, rtp.data(), static_cast<int>(rtp.size()), static_cast<int>(rtp.size()), 0, false);
        f->ParseHeader();
        f->mUnwrappedTs = static_cast<int64_t>(uts);
        ajb.InsertPacket(std::move(f), 48000, 2, now, 48000);
        ++n;
    };
    // Warm up past the start-up so that the loop measures steady playout.
    for (int i = 0; i < 100; ++i) {
        if (i % 2 == 0) deliver();
        ajb.RenderPass(now);
        now += 10;
    }
    int64_t frame = 0;
    for (auto _ : state) {
        state.PauseTiming();
        if (frame++ % 2 == 0) deliver();
        state.ResumeTiming();
        benchmark::DoNotOptimize(ajb.RenderPass(now));
        now += 10;
    }
    state.counters["frames"] = static_cast<double>(ajb.FramesPlayed());
    state.counters["ms_audio_per_pass"] = benchmark::Counter(static_cast<double>(sink.samples) / 48.0 / static_cast<double>(state.iterations() + 100));
    ajb.Stop();
}
BENCHMARK(BM_RenderPassPerFrame)->Unit(benchmark::kMicrosecond);

}  // namespace
