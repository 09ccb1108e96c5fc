// An audio format as negotiated: codec name, RTP clock rate, channels and format parameters.
#pragma once

#include <cstddef>
#include <map>
#include <string>

namespace webrtc_vrio {

struct SdpAudioFormat {
    using Parameters = std::map<std::string, std::string>;

    SdpAudioFormat() = default;
    SdpAudioFormat(std::string name_in, int clockrate_hz_in, size_t num_channels_in, Parameters params = {})
        : name(std::move(name_in)),
          clockrate_hz(clockrate_hz_in),
          num_channels(num_channels_in),
          parameters(std::move(params)) {}

    // Names compare case-insensitively, as in SDP.
    bool Matches(const SdpAudioFormat& other) const;
    bool operator==(const SdpAudioFormat& other) const;
    bool operator!=(const SdpAudioFormat& other) const { return !(*this == other); }

    std::string name;
    int clockrate_hz = 0;
    size_t num_channels = 0;
    Parameters parameters;
};

bool NameEqualsIgnoreCase(const std::string& a, const char* b);

}  // namespace webrtc_vrio
