// Reproducible white noise for concealment and comfort noise: a linear congruential generator
// whose seed moves on by the seed increment after every vector, so that consecutive vectors
// differ while a run is repeatable.
#pragma once

#include <cstddef>
#include <cstdint>

namespace webrtc_vrio {

// Thread safety: none; owned by the engine and used under its mutex.
class RandomVector {
public:
    // 777 and 1: any fixed start serves; these make every engine's noise the same for a test.
    static constexpr uint32_t kDefaultSeed = 777;
    static constexpr uint32_t kDefaultSeedIncrement = 1;

    RandomVector() = default;
    void Reset() {
        mSeed = kDefaultSeed;
        mSeedIncrement = kDefaultSeedIncrement;
    }
    // `n` values of zero mean and unit variance (uniform on [-sqrt 3, sqrt 3)).
    void Generate(size_t n, float* out);
    void IncreaseSeedIncrement(uint32_t by) { mSeedIncrement += by; }

private:
    uint32_t mSeed = kDefaultSeed;
    uint32_t mSeedIncrement = kDefaultSeedIncrement;
};

}  // namespace webrtc_vrio
