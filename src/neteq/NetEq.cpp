#include "neteq/NetEq.h"

#include <sstream>

namespace webrtc_vrio {

std::string NetEq::Config::ToString() const {
    std::ostringstream s;
    s << "sample_rate_hz=" << sample_rate_hz
      << ", enable_post_decode_vad=" << (enable_post_decode_vad ? "true" : "false")
      << ", max_packets_in_buffer=" << max_packets_in_buffer
      << ", background_noise_mode=" << background_noise_mode << ", playout_mode=" << playout_mode
      << ", enable_custom_accelerate=" << (enable_custom_accelerate ? " true" : "false")
      << ", enable_muted_state=" << (enable_muted_state ? " true" : "false");
    return s.str();
}

}  // namespace webrtc_vrio
