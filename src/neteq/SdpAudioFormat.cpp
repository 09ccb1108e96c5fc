/*
 * Compares negotiated formats: Matches checks the name without regard to ASCII case plus exact
 * clock rate and channel count, and equality also needs identical parameter maps.
 */
#include "neteq/SdpAudioFormat.h"

#include <strings.h>

namespace webrtc_vrio {

bool NameEqualsIgnoreCase(const std::string& a, const char* b) { return strcasecmp(a.c_str(), b) == 0; }

bool SdpAudioFormat::Matches(const SdpAudioFormat& other) const {
    return NameEqualsIgnoreCase(name, other.name.c_str()) && clockrate_hz == other.clockrate_hz &&
           num_channels == other.num_channels;
}

bool SdpAudioFormat::operator==(const SdpAudioFormat& other) const {
    return Matches(other) && parameters == other.parameters;
}

}  // namespace webrtc_vrio
