// The engine's clock: one tick per produced 10 ms frame. Stopwatches measure ticks since they were
// started; countdowns finish after a number of ticks.
#pragma once

#include <cstdint>
#include <memory>

namespace webrtc_vrio {

// Thread safety: none; the engine's mutex guards the timer and every stopwatch made from it.
class TickTimer {
public:
    class Stopwatch {
    public:
        explicit Stopwatch(const TickTimer& ticker) : mTicker(ticker), mStartTick(ticker.ticks()) {}
        uint64_t ElapsedTicks() const { return mTicker.ticks() - mStartTick; }
        uint64_t ElapsedMs() const;

    private:
        const TickTimer& mTicker;
        uint64_t mStartTick;
    };

    class Countdown {
    public:
        Countdown(const TickTimer& ticker, uint64_t ticks_to_count)
            : mStopwatch(ticker), mTicksToCount(ticks_to_count) {}
        bool Finished() const { return mStopwatch.ElapsedTicks() >= mTicksToCount; }

    private:
        Stopwatch mStopwatch;
        uint64_t mTicksToCount;
    };

    // 10 ms: the length of one output frame, so one tick per output call.
    static constexpr int kMsPerTick = 10;

    TickTimer() = default;
    TickTimer(const TickTimer&) = delete;
    TickTimer& operator=(const TickTimer&) = delete;

    void Increment() { ++mTicks; }
    void Increment(uint64_t ticks) { mTicks += ticks; }
    uint64_t ticks() const { return mTicks; }
    int ms_per_tick() const { return kMsPerTick; }

    std::unique_ptr<Stopwatch> GetNewStopwatch() const { return std::make_unique<Stopwatch>(*this); }
    std::unique_ptr<Countdown> GetNewCountdown(uint64_t ticks_to_count) const {
        return std::make_unique<Countdown>(*this, ticks_to_count);
    }

private:
    uint64_t mTicks = 0;
};

inline uint64_t TickTimer::Stopwatch::ElapsedMs() const {
    const uint64_t ticks = ElapsedTicks();
    // Saturate instead of wrapping; unreachable in practice (2^60 ticks).
    if (ticks >= UINT64_MAX / kMsPerTick) return UINT64_MAX;
    return ticks * kMsPerTick;
}

}  // namespace webrtc_vrio
