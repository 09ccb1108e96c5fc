/*
 * Keeps a Q8 exponential average of the buffer level in packets. Its weight on the past comes from
 * the target level, and stretched audio is subtracted at once.
 */
#include "neteq/BufferLevelFilter.h"

#include <algorithm>
#include <cstdint>
#include <limits>

namespace webrtc_vrio {

// Only the factor is restored; the filtered level is kept.
void BufferLevelFilter::Reset() { mLevelFactor = 253; }

void BufferLevelFilter::Update(size_t buffer_size_packets, int time_stretched_samples, size_t packet_len_samples) {
    // The new level enters as packets times (256 - factor), already Q8. With factor 253 and 3
    // packets, each step adds 9 and the level settles just under 768.
    int64_t level = ((static_cast<int64_t>(mLevelFactor) * mFilteredCurrentLevel) >> 8) +
                    static_cast<int64_t>(256 - mLevelFactor) * static_cast<int64_t>(buffer_size_packets);
    if (time_stretched_samples != 0 && packet_len_samples > 0) {
        // Stretched audio changed the real level at once; the filter must not wait to see it.
        level -= static_cast<int64_t>(time_stretched_samples) * 256 / static_cast<int64_t>(packet_len_samples);
        level = std::max<int64_t>(level, 0);
    }
    mFilteredCurrentLevel = static_cast<int>(std::clamp<int64_t>(level, 0, std::numeric_limits<int>::max()));
}

void BufferLevelFilter::SetTargetBufferLevel(int target_buffer_level) {
    if (target_buffer_level <= 1) {
        mLevelFactor = 251;
    } else if (target_buffer_level <= 3) {
        mLevelFactor = 252;
    } else if (target_buffer_level <= 7) {
        mLevelFactor = 253;
    } else {
        mLevelFactor = 254;
    }
}

}  // namespace webrtc_vrio
