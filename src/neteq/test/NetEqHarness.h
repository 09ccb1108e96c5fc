// Test helper: one engine fed with Opus packets on a schedule of ticks (10 ms each) and played
// out, with a straight libopus decode of the same packets to compare against.
#pragma once

#include <opus/opus.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "neteq/NetEqImpl.h"

namespace neteq_test {

struct Played {
    std::vector<int16_t> pcm;  // interleaved, every frame in order
    std::vector<uint32_t> timestamps;
    std::vector<int> speech_types;
    std::vector<webrtc_vrio::Operations> operations;
    std::vector<webrtc_vrio::Modes> modes;
    std::vector<int> results;
    std::vector<int> delays_ms;
    size_t samples_per_frame = 0;  // per channel
};

inline webrtc_vrio::NetEq::Config HarnessConfig(int rate) {
    webrtc_vrio::NetEq::Config c;
    c.sample_rate_hz = rate;
    c.max_packets_in_buffer = 500;  // as the audio jitter buffer configures it
    c.max_delay_ms = 600;
    c.background_noise_mode = 2;
    return c;
}

class Harness {
public:
    static constexpr uint8_t kPayloadType = 111;
    static constexpr uint32_t kSsrc = 0x1234;

    Harness(int rate, int channels, webrtc_vrio::NetEq::Config config)
        : mRate(rate), mChannels(channels) {
        config.sample_rate_hz = rate;
        mNetEq = webrtc_vrio::NetEq::Create(config, webrtc_vrio::CreateBuiltinAudioDecoderFactory());
        using webrtc_vrio::NetEqDecoder;
        const NetEqDecoder id = rate == 16000 ? NetEqDecoder::kDecoderOpus16k
                                              : (channels == 2 ? NetEqDecoder::kDecoderOpus_2ch : NetEqDecoder::kDecoderOpus);
        mNetEq->RegisterPayloadType(id, "opus", kPayloadType);
    }
    Harness(int rate, int channels) : Harness(rate, channels, HarnessConfig(rate)) {}

    webrtc_vrio::NetEq* neteq() { return mNetEq.get(); }
    webrtc_vrio::NetEqImpl* impl() { return static_cast<webrtc_vrio::NetEqImpl*>(mNetEq.get()); }

    int Insert(uint16_t seq, uint32_t ts, const std::vector<uint8_t>& payload, int64_t arrival_ms,
               uint8_t payload_type = kPayloadType) {
        webrtc::RTPHeader h;
        h.payloadType = payload_type;
        h.sequenceNumber = seq;
        h.timestamp = ts;
        h.ssrc = kSsrc;
        return mNetEq->InsertPacket(h, rtc::ArrayView<const uint8_t>(payload.data(), payload.size()),
                                    static_cast<uint32_t>(arrival_ms * mRate / 1000));
    }

    void Tick(Played* out) {
        webrtc::AudioFrame frame;
        bool muted = false;
        const int ret = mNetEq->GetAudio(&frame, &muted);
        out->results.push_back(ret);
        out->samples_per_frame = static_cast<size_t>(mRate / 100);
        const size_t n = static_cast<size_t>(mRate / 100) * static_cast<size_t>(mChannels);
        if (frame.samples_per_channel_ * frame.num_channels_ == n) out->pcm.insert(out->pcm.end(), frame.data_, frame.data_ + n);
        else out->pcm.insert(out->pcm.end(), n, 0);
        out->timestamps.push_back(frame.timestamp_);
        out->speech_types.push_back(frame.speech_type_);
        out->operations.push_back(impl()->last_operation());
        out->modes.push_back(impl()->last_mode());
        out->delays_ms.push_back(mNetEq->CurrentDelayMs());
    }

    // Packet i (timestamp ts0 + i * frame_samples, sequence i) arrives before tick arrival[i]
    // (never when negative); `ticks` frames are played.
    Played Run(const std::vector<std::vector<uint8_t>>& packets, const std::vector<int64_t>& arrival, size_t ticks,
               uint32_t ts0, uint32_t frame_samples) {
        Played out;
        size_t next = 0;
        std::vector<size_t> order(packets.size());
        for (size_t i = 0; i < order.size(); ++i) order[i] = i;
        std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return arrival[a] < arrival[b]; });
        for (size_t t = 0; t < ticks; ++t) {
            while (next < order.size() && arrival[order[next]] <= static_cast<int64_t>(t)) {
                const size_t i = order[next++];
                if (arrival[i] < 0) continue;
                Insert(static_cast<uint16_t>(i), ts0 + static_cast<uint32_t>(i) * frame_samples, packets[i],
                       static_cast<int64_t>(t) * 10);
            }
            Tick(&out);
        }
        return out;
    }

private:
    int mRate;
    int mChannels;
    std::unique_ptr<webrtc_vrio::NetEq> mNetEq;
};

// libopus on its own: every packet decoded in order; a lost one (lost[i]) by the packet after it
// with in-band FEC when `fec` and that packet arrived, else by the decoder's concealment.
inline std::vector<int16_t> LibopusDecode(const std::vector<std::vector<uint8_t>>& packets, const std::vector<bool>& lost,
                                          int rate, int channels, int frame_samples, bool fec) {
    int error = 0;
    OpusDecoder* dec = opus_decoder_create(rate, channels, &error);
    std::vector<int16_t> pcm;
    std::vector<int16_t> buf(static_cast<size_t>(5760 * channels));
    for (size_t i = 0; i < packets.size(); ++i) {
        int n;
        if (!lost[i]) {
            n = opus_decode(dec, packets[i].data(), static_cast<opus_int32>(packets[i].size()), buf.data(), 5760, 0);
        } else if (fec && i + 1 < packets.size() && !lost[i + 1]) {
            n = opus_decode(dec, packets[i + 1].data(), static_cast<opus_int32>(packets[i + 1].size()), buf.data(),
                            frame_samples, 1);
        } else {
            n = opus_decode(dec, nullptr, 0, buf.data(), frame_samples, 0);
        }
        if (n < 0) n = 0;
        pcm.insert(pcm.end(), buf.begin(), buf.begin() + n * channels);
    }
    opus_decoder_destroy(dec);
    return pcm;
}

}  // namespace neteq_test
