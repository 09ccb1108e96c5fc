// Makes decoders for formats; the built-in factory knows G.722, AAC and Opus.
#pragma once

#include <memory>
#include <optional>
#include <vector>

#include "neteq/AudioDecoder.h"
#include "neteq/SdpAudioFormat.h"

namespace webrtc_vrio {

struct AudioCodecInfo {
    int sample_rate_hz;
    size_t num_channels;
    int default_bitrate_bps;
    int min_bitrate_bps;
    int max_bitrate_bps;
    bool supports_network_adaption = false;
};

struct AudioCodecSpec {
    SdpAudioFormat format;
    AudioCodecInfo info;
};

// Thread safety: the built-in factory is stateless; any thread may use it.
class AudioDecoderFactory {
public:
    virtual ~AudioDecoderFactory() = default;
    virtual std::vector<AudioCodecSpec> GetSupportedDecoders() = 0;
    virtual bool IsSupportedDecoder(const SdpAudioFormat& format) = 0;
    // Null when the format has no decoder here.
    virtual std::unique_ptr<AudioDecoder> MakeAudioDecoder(const SdpAudioFormat& format) = 0;
};

std::shared_ptr<AudioDecoderFactory> CreateBuiltinAudioDecoderFactory();

}  // namespace webrtc_vrio
