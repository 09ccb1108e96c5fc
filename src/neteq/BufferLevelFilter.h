// Smooths the buffer level (packets, Q8) with a first-order filter whose memory grows with the
// target level, and takes time-stretched audio out of it at once.
#pragma once

#include <cstddef>

namespace webrtc_vrio {

// Thread safety: none; owned by the engine and called under its mutex.
class BufferLevelFilter {
public:
    BufferLevelFilter() { Reset(); }
    virtual ~BufferLevelFilter() = default;

    virtual void Reset();
    virtual void Update(size_t buffer_size_packets, int time_stretched_samples, size_t packet_len_samples);
    // Longer memory for deeper targets: a deep buffer must not react to one packet's jitter.
    virtual void SetTargetBufferLevel(int target_buffer_level);
    virtual int filtered_current_level() const { return mFilteredCurrentLevel; }

    int level_factor() const { return mLevelFactor; }

private:
    int mLevelFactor = 253;          // Q8
    int mFilteredCurrentLevel = 0;   // packets, Q8
};

}  // namespace webrtc_vrio
