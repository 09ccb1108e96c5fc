// The playout engine's public face: its configuration and playout modes. (The engine object and
// its operations build on these.)
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace webrtc_vrio {

enum NetEqPlayoutMode : int {
    kPlayoutOn = 0,
    kPlayoutOff = 1,
    kPlayoutFax = 2,
    kPlayoutStreaming = 3
};

class NetEq {
public:
    struct Config {
        int32_t sample_rate_hz = 16000;
        bool enable_post_decode_vad = false;
        size_t max_packets_in_buffer = 50;
        int32_t max_delay_ms = 2000;
        int32_t background_noise_mode = 0;  // 0 on, 1 fade, 2 off
        int32_t playout_mode = kPlayoutOn;
        bool enable_accelerate = true;
        bool enable_custom_accelerate = true;
        bool skip_accelerate_check = false;
        bool enable_muted_state = false;

        std::string ToString() const;
    };

    virtual ~NetEq() = default;
};

}  // namespace webrtc_vrio
