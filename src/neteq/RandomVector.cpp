#include "neteq/RandomVector.h"

namespace webrtc_vrio {

void RandomVector::Generate(size_t n, float* out) {
    uint32_t state = mSeed;
    // 2 * sqrt(3) / 2^32: maps the 32-bit state onto [-sqrt 3, sqrt 3).
    constexpr float kScale = 3.4641016f / 4294967296.0f;
    for (size_t i = 0; i < n; ++i) {
        // Numerical Recipes' 32-bit generator constants: full period modulo 2^32.
        state = state * 1664525u + 1013904223u;
        out[i] = static_cast<float>(state) * kScale - 1.7320508f;
    }
    mSeed = state + mSeedIncrement;
}

}  // namespace webrtc_vrio
