/*
 * Maps a format to a decoder: Make picks G.722, AAC or Opus by case-insensitive name and checks
 * its channels, rate and parameters. MakeAudioDecoder then refuses any decoder whose rate differs
 * from the format's clock rate. IsSupportedDecoder answers by building a decoder and discarding
 * it.
 */
#include "neteq/AudioDecoderFactory.h"

#include <cerrno>
#include <cstdlib>

#include "neteq/AudioDecoderAacImpl.h"
#include "neteq/AudioDecoderG722Impl.h"
#include "neteq/AudioDecoderOpusImpl.h"
#include "neteq/NetEqLog.h"

namespace webrtc_vrio {
namespace {

// The "profile" parameter: decimal, default 1; anything else is no AAC format of ours.
std::optional<int> AacProfile(const SdpAudioFormat& format) {
    auto it = format.parameters.find("profile");
    if (it == format.parameters.end()) return 1;
    const std::string& text = it->second;
    // Allowing at most nine digits keeps atoi inside int range; an empty value is refused.
    if (text.empty() || text.size() > 9) return std::nullopt;
    for (char c : text)
        if (c < '0' || c > '9') return std::nullopt;
    return std::atoi(text.c_str());
}

class BuiltinAudioDecoderFactory : public AudioDecoderFactory {
public:
    std::vector<AudioCodecSpec> GetSupportedDecoders() override {
        return {
            {SdpAudioFormat("opus", 16000, 1, {{"minptime", "10"}, {"useinbandfec", "1"}}),
             AudioCodecInfo{16000, 1, 15600, 8000, 16000, true}},
            {SdpAudioFormat("G722", 8000, 1), AudioCodecInfo{16000, 1, 64000, 64000, 64000, false}},
        };
    }

    bool IsSupportedDecoder(const SdpAudioFormat& format) override {
        // Each check builds a full decoder, including its host handle or libopus state, and then
        // drops it.
        return MakeAudioDecoder(format) != nullptr;
    }

    std::unique_ptr<AudioDecoder> MakeAudioDecoder(const SdpAudioFormat& format) override {
        std::unique_ptr<AudioDecoder> decoder = Make(format);
        // A null decoder passes straight through as null.
        if (decoder && decoder->SampleRateHz() != format.clockrate_hz) {
            NETEQ_LOG(kError) << "Decoder rate " << decoder->SampleRateHz() << " differs from format rate "
                              << format.clockrate_hz;
            return nullptr;
        }
        return decoder;
    }

private:
    static std::unique_ptr<AudioDecoder> Make(const SdpAudioFormat& format) {
        if (NameEqualsIgnoreCase(format.name, "g722")) {
            // Only 16000 Hz mono is accepted, which also matches the decoder's fixed rate for the
            // check that follows.
            if (format.clockrate_hz == 16000 && format.num_channels == 1)
                return std::make_unique<AudioDecoderG722Impl>();
            return nullptr;
        }
        if (NameEqualsIgnoreCase(format.name, "aac")) {
            const std::optional<int> profile = AacProfile(format);
            // The format needs one or two channels, a rate from the AAC table and a profile that
            // parsed; the profile value itself is not checked further.
            if (format.num_channels < 1 || format.num_channels > 2 ||
                !AudioDecoderAacImpl::IsSupportedRate(format.clockrate_hz) || !profile) {
                NETEQ_LOG(kWarning) << "No AAC decoder for " << format.clockrate_hz << " Hz, "
                                    << format.num_channels << " channels";
                return nullptr;
            }
            return std::make_unique<AudioDecoderAacImpl>(format.num_channels, format.clockrate_hz, *profile);
        }
        if (NameEqualsIgnoreCase(format.name, "opus")) {
            // The accepted formats are 48000 Hz with any channel count, or 16000 Hz mono; the
            // format's channel count does not choose the decoder's channels.
            if (!(format.clockrate_hz == 48000 || (format.clockrate_hz == 16000 && format.num_channels == 1)))
                return nullptr;
            size_t channels = 1;
            auto stereo = format.parameters.find("stereo");
            if (stereo != format.parameters.end()) {
                // Only the stereo parameter makes a stereo decoder: "1" gives two channels, "0" or
                // no parameter gives one, and any other value gives no decoder.
                if (stereo->second == "1") {
                    channels = 2;
                } else if (stereo->second != "0") {
                    return nullptr;
                }
            }
            return AudioDecoderOpusImpl::Create(channels, format.clockrate_hz);
        }
        return nullptr;
    }
};

}  // namespace

std::shared_ptr<AudioDecoderFactory> CreateBuiltinAudioDecoderFactory() {
    return std::make_shared<BuiltinAudioDecoderFactory>();
}

}  // namespace webrtc_vrio
