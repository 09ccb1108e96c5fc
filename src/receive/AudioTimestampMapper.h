// Moves audio RTP timestamps between the sender's RTP clock and the playout engine's clock (the
// decoder's sample rate), both ways, in 64-bit integers: multiply first, then divide, so a decoder
// rate below the RTP clock (Opus decoded at 16 kHz from a 48 kHz clock) keeps its timestamps, and
// a rate above it (G.722 content at 16 kHz on an 8 kHz clock, HE-AAC) maps back without guessing
// which half of the 32-bit range a halved timestamp came from.
#pragma once

#include <cstdint>

namespace NetBit {

// Thread safety: SetRates/SetAnchor are called while no output is read (before the engine's render
// thread starts); ToEngine is const; ToSource belongs to the one thread reading the engine.
class AudioTimestampMapper {
public:
    void SetRates(int sample_rate, int clock_rate);
    int SampleRate() const { return mSampleRate; }
    int ClockRate() const { return mClockRate; }

    // An unwrapped source timestamp on the engine's clock, modulo 2^32. Taking the unwrapped value
    // keeps the result continuous across the source's 32-bit wrap for any ratio.
    uint32_t ToEngine(uint64_t unwrapped_source_ts) const;

    // Ties the two timelines together at one packet (the first the engine gets).
    void SetAnchor(uint64_t unwrapped_source_ts);

    // An engine timestamp of played audio back on the source clock (modulo 2^32): measured from
    // the anchor along the engine's own timeline, which is unwrapped call by call.
    uint32_t ToSource(uint32_t engine_ts);

    // The engine's receive time of a packet: the arrival in ms on the engine's clock, modulo 2^32.
    static uint32_t ReceiveTimestamp(int64_t arrival_ms, int sample_rate);

private:
    int mSampleRate = 48000;
    int mClockRate = 48000;
    int64_t mAnchorSource = 0;     // unwrapped source timestamp of the anchor
    uint32_t mAnchorEngine = 0;    // its engine timestamp
    bool mHaveLast = false;
    uint32_t mLastEngine = 0;
    int64_t mLastEngineDistance = 0;  // engine ticks from the anchor to the last output
};

}  // namespace NetBit
