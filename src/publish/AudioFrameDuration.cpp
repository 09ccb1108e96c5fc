#include "publish/AudioFrameDuration.h"

namespace NetBit {

namespace {
// RFC 6716 3.1: one Opus frame lasts 2.5 to 60 ms, a packet at most 120 ms (5760 samples at 48 kHz).
constexpr int kOpusMaxPacketSamples = 5760;
// AAC-LC and the core of HE-AAC code 1024 samples per raw data block.
constexpr int kAacSamplesPerFrame = 1024;
// G.722 runs at 64 kbit/s: 8000 bytes a second.
constexpr int kG722BytesPerSecond = 8000;

int OpusFrameSamples48k(uint8_t toc) {
    const int config = toc >> 3;
    if (config < 12) {  // SILK-only: 10, 20, 40, 60 ms
        static const int kSilk[4] = {480, 960, 1920, 2880};
        return kSilk[config & 3];
    }
    if (config < 16) return (config & 1) ? 960 : 480;  // hybrid: 10, 20 ms
    static const int kCelt[4] = {120, 240, 480, 960};   // CELT-only: 2.5, 5, 10, 20 ms
    return kCelt[config & 3];
}
}  // namespace

int AudioFrameDuration::OpusSamples48k(const uint8_t* data, int length) {
    if (!data || length < 1) return -1;
    const int perFrame = OpusFrameSamples48k(data[0]);
    int frames = 1;
    switch (data[0] & 3) {
        case 0:
            frames = 1;
            break;
        case 1:
        case 2:
            frames = 2;
            break;
        default:
            if (length < 2) return -1;
            frames = data[1] & 0x3F;
            if (frames == 0) return -1;
            break;
    }
    const int total = perFrame * frames;
    return total > kOpusMaxPacketSamples ? -1 : total;
}

int64_t AudioFrameDuration::Ticks(PublishAudioCodec codec, const uint8_t* data, int length, int sampleRate,
                                  int rtpClockRate) {
    if (!data || length <= 0 || rtpClockRate <= 0) return -1;
    switch (codec) {
        case PublishAudioCodec::kOpus: {
            const int samples = OpusSamples48k(data, length);
            if (samples < 0) return -1;
            return static_cast<int64_t>(samples) * rtpClockRate / 48000;
        }
        case PublishAudioCodec::kAac:
            if (sampleRate <= 0) return -1;
            return static_cast<int64_t>(kAacSamplesPerFrame) * rtpClockRate / sampleRate;
        case PublishAudioCodec::kG722:
            return static_cast<int64_t>(length) * rtpClockRate / kG722BytesPerSecond;
    }
    return -1;
}

}  // namespace NetBit
