// Synthetic test signals and an Opus encoding of them, made in memory.
#pragma once

#include <opus/opus.h>

#include <cmath>
#include <cstdint>
#include <vector>

namespace neteq_test {

// A two-tone signal (a voice-like low tone and a higher one) at `rate`, interleaved over
// `channels` with a small phase shift per channel.
inline std::vector<int16_t> TwoTones(int rate, int channels, int ms, double amplitude = 8000.0) {
    const size_t n = static_cast<size_t>(rate) * static_cast<size_t>(ms) / 1000;
    std::vector<int16_t> pcm(n * static_cast<size_t>(channels));
    for (size_t i = 0; i < n; ++i) {
        for (int c = 0; c < channels; ++c) {
            const double t = static_cast<double>(i) / rate;
            const double v = amplitude * (0.6 * std::sin(2 * M_PI * 220.0 * t + c) + 0.4 * std::sin(2 * M_PI * 1330.0 * t));
            pcm[i * static_cast<size_t>(channels) + static_cast<size_t>(c)] = static_cast<int16_t>(v);
        }
    }
    return pcm;
}

struct OpusEncoding {
    int rate = 48000;
    int channels = 1;
    int frame_ms = 20;
    bool fec = false;
    bool dtx = false;
    int bitrate = 32000;
};

// Encodes `pcm` in frames of `frame_ms`; one packet per frame.
inline std::vector<std::vector<uint8_t>> OpusEncode(const std::vector<int16_t>& pcm, const OpusEncoding& e) {
    int error = 0;
    OpusEncoder* enc = opus_encoder_create(e.rate, e.channels, OPUS_APPLICATION_VOIP, &error);
    opus_encoder_ctl(enc, OPUS_SET_BITRATE(e.bitrate));
    opus_encoder_ctl(enc, OPUS_SET_INBAND_FEC(e.fec ? 1 : 0));
    opus_encoder_ctl(enc, OPUS_SET_PACKET_LOSS_PERC(e.fec ? 30 : 0));
    opus_encoder_ctl(enc, OPUS_SET_DTX(e.dtx ? 1 : 0));
    const size_t frame = static_cast<size_t>(e.rate * e.frame_ms / 1000);
    std::vector<std::vector<uint8_t>> packets;
    for (size_t off = 0; off + frame * static_cast<size_t>(e.channels) <= pcm.size();
         off += frame * static_cast<size_t>(e.channels)) {
        std::vector<uint8_t> out(1500);
        const int n = opus_encode(enc, pcm.data() + off, static_cast<int>(frame), out.data(), static_cast<opus_int32>(out.size()));
        if (n < 0) break;
        out.resize(static_cast<size_t>(n));
        packets.push_back(out);
    }
    opus_encoder_destroy(enc);
    return packets;
}

}  // namespace neteq_test
