// The audio jitter buffer's small decisions, each a pure function of its inputs so that the
// render thread and the participant worker use the same rules the tests check.
#pragma once

#include <cstdint>

namespace NetBit {

struct PlayoutDelayBounds {
    int minMs = 0;
    int maxMs = 0;
};

// The engine's delay bounds when the buffer is not adaptive ("dyjb" 0): a logistic curve over the
// packets the engine holds, which keeps the minimum delay near the buffer time while the engine is
// nearly empty and brings it down to 60 ms once it is well filled (three 20 ms packets).
PlayoutDelayBounds FixedBufferDelayBounds(int64_t buffer_time_ms, int packets_in_engine);

struct CustomAccelerateMultipliers {
    float start = 0.8f;         // below this share of the maximum delay the threshold stays put
    float threshold = 0.9f;     // the base correlation threshold, as a share of 1.0 in Q14
    float thresholdMin = 0.8f;  // the smallest share the scaling starts from
};

// The correlation threshold (Q14) the engine's custom accelerate mode uses: the base threshold
// while the current delay is low, and scaled with the delay's share of the maximum above that, so
// a long buffer is shortened more eagerly.
int CustomAccelerateThreshold(int current_delay_ms, int max_playout_delay_ms, const CustomAccelerateMultipliers& m);

// Whether the participant should not NACK audio: never once redundancy was seen (it replaces
// retransmission); otherwise allowed from the start when configured, else only from 5 s after the
// playout start (a playout start of 0 means playout has not started).
bool AudioNackDisabled(bool red_seen, bool nack_at_start, int64_t playout_start_ms, int64_t now_ms);

}  // namespace NetBit
