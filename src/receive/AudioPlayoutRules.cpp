#include "receive/AudioPlayoutRules.h"

#include <algorithm>
#include <cmath>

namespace NetBit {

namespace {
// Packets are counted in 20 ms units: the frame length every supported sender uses.
constexpr int kPacketMs = 20;
// The curve never asks for less than three packets of delay: below that one late packet underruns.
constexpr double kMinPackets = 3.0;
// Steepness of the curve and where (in packets above the buffer length) its middle lies.
constexpr double kSlope = 0.05;
constexpr int kMidpointExtraPackets = 100;
// The maximum delay leaves 20 % of headroom above the minimum.
constexpr double kMaxOverMin = 1.2;
// 0.9 in Q14: the engine's default correlation threshold for accelerating.
constexpr int kQ14NinetyPercent = 14746;
// Audio NACK is held back this long after playout starts unless configured otherwise: the first
// seconds are dominated by the start-up burst, where retransmissions come too late to help.
constexpr int64_t kNackHoldOffMs = 5000;
}  // namespace

PlayoutDelayBounds FixedBufferDelayBounds(int64_t buffer_time_ms, int packets_in_engine) {
    const int64_t l = buffer_time_ms / kPacketMs;
    const int64_t k = (l - 3) / 2;
    const int64_t c = (l + 3) / 2;
    const double x = -kSlope * (static_cast<double>(packets_in_engine) - static_cast<double>(l + kMidpointExtraPackets));
    // exp() of a large argument is +inf, and 2k / inf is 0: the formula stays finite.
    const double m = static_cast<double>(k) - 2.0 * static_cast<double>(k) / (std::exp(x) + 1.0) + static_cast<double>(c);
    PlayoutDelayBounds b;
    b.minMs = static_cast<int>(std::max(m, kMinPackets) * kPacketMs);
    b.maxMs = static_cast<int>(kMaxOverMin * b.minMs);
    return b;
}

int CustomAccelerateThreshold(int current_delay_ms, int max_playout_delay_ms, const CustomAccelerateMultipliers& m) {
    const int base = static_cast<int>(m.threshold * kQ14NinetyPercent);
    if (max_playout_delay_ms <= 0) return base;
    const float ratio = static_cast<float>(current_delay_ms) / static_cast<float>(max_playout_delay_ms);
    if (ratio <= m.start) return base;
    return static_cast<int>(std::max(ratio, m.thresholdMin) * static_cast<float>(base));
}

bool AudioNackDisabled(bool red_seen, bool nack_at_start, int64_t playout_start_ms, int64_t now_ms) {
    if (red_seen) return true;
    if (nack_at_start) return false;
    return playout_start_ms == 0 || now_ms - playout_start_ms < kNackHoldOffMs;
}

}  // namespace NetBit
