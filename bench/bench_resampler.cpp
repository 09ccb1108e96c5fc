// The playout engine's resampling stage (DecoderOutputResampler, speex DSP resampler at its
// quality): CPU time per second of audio, for the decoder rates the engine does not run at, fed in
// AAC frames of 1024 samples as the engine feeds it. One iteration is one second of audio, so the
// CPU time per iteration is the cost per second of audio (ms per s / 10 = % of one core).
// BM_SpeexQuality runs the library directly at other qualities (44.1 to 48 kHz stereo), for the
// choice of the constant; "delay_samples" is its delay in output samples.
#include <benchmark/benchmark.h>
#include <speex/speex_resampler.h>

#include <cmath>
#include <vector>

#include "neteq/DecoderOutputResampler.h"
#include "neteq/PlayoutRate.h"

using webrtc_vrio::DecoderOutputResampler;

namespace {

constexpr size_t kFrame = 1024;  // AAC-LC samples per channel per frame

// A second of two tones (a harmonic pair, so that the filter works on a full signal).
std::vector<int16_t> Signal(int rate, size_t channels) {
    std::vector<int16_t> x(static_cast<size_t>(rate) * channels);
    for (size_t i = 0; i < static_cast<size_t>(rate); ++i)
        for (size_t c = 0; c < channels; ++c)
            x[i * channels + c] = static_cast<int16_t>(
                8000 * std::sin(2 * 3.14159265 * 440.0 * static_cast<double>(i) / rate + static_cast<double>(c)) +
                4000 * std::sin(2 * 3.14159265 * 3520.0 * static_cast<double>(i) / rate));
    return x;
}

void BM_DecoderOutputResampler(benchmark::State& state) {
    const int in_hz = static_cast<int>(state.range(0));
    const size_t channels = static_cast<size_t>(state.range(1));
    const int out_hz = webrtc_vrio::PlayoutRateHz(in_hz);
    const std::vector<int16_t> in = Signal(in_hz, channels);
    std::vector<int16_t> out(8192 * channels);
    DecoderOutputResampler r;
    if (!r.Configure(in_hz, out_hz, channels)) {
        state.SkipWithError("rates refused");
        return;
    }
    uint64_t position = 0;  // input samples per channel since the start, for the timeline's count
    const auto at = [&](uint64_t n) { return n * static_cast<uint64_t>(out_hz) / static_cast<uint64_t>(in_hz); };
    for (auto _ : state) {
        for (size_t off = 0; off + kFrame <= static_cast<size_t>(in_hz); off += kFrame) {
            const size_t want = static_cast<size_t>(at(position + kFrame) - at(position));
            benchmark::DoNotOptimize(r.Process(in.data() + off * channels, kFrame, want, out.data(), out.size()));
            position += kFrame;
        }
    }
}
BENCHMARK(BM_DecoderOutputResampler)
    ->ArgNames({"in_hz", "channels"})
    ->Args({44100, 1})
    ->Args({44100, 2})
    ->Args({22050, 1})
    ->Args({24000, 2})
    ->Args({11025, 1})
    ->Args({96000, 2})
    ->Unit(benchmark::kMillisecond);

void BM_SpeexQuality(benchmark::State& state) {
    const int quality = static_cast<int>(state.range(0));
    const size_t channels = 2;
    const std::vector<int16_t> in = Signal(44100, channels);
    std::vector<int16_t> out(2048 * channels);
    int err = 0;
    SpeexResamplerState* st = speex_resampler_init(static_cast<spx_uint32_t>(channels), 44100, 48000, quality, &err);
    for (auto _ : state) {
        for (size_t off = 0; off + kFrame <= 44100; off += kFrame) {
            spx_uint32_t in_len = kFrame;
            spx_uint32_t out_len = 2048;
            speex_resampler_process_interleaved_int(st, in.data() + off * channels, &in_len, out.data(), &out_len);
            benchmark::DoNotOptimize(out.data());
        }
    }
    state.counters["delay_samples"] = speex_resampler_get_output_latency(st);
    speex_resampler_destroy(st);
}
BENCHMARK(BM_SpeexQuality)->ArgName("quality")->Arg(3)->Arg(5)->Arg(8)->Arg(10)->Unit(benchmark::kMillisecond);

}  // namespace
