// DTMF tones (RFC 4733, section 3.2 events 0-15): a low (row) and a high (column) sine per event,
// each at 3 dB below the event's volume so that the pair has the volume's power. Volume is in
// -dBm0, with 0 dBm0 a sine of amplitude 32767 * 10^(-3.14/20) (the 16-bit linear convention).
#pragma once

#include <cstddef>
#include <cstdint>

namespace webrtc_vrio {

// Thread safety: none; owned by the engine and used under its mutex.
class DtmfToneGenerator {
public:
    enum ReturnCodes { kOK = 0, kParameterError = -1, kNotInitialized = -2 };

    // 0..15, -dBm0 0..63 (RFC 4733 volume), any rate above 0.
    int Init(int fs_hz, int event, int attenuation_db);
    void Reset() { mInitialized = false; }
    bool initialized() const { return mInitialized; }
    int event() const { return mEvent; }
    // Adds (mix) or writes `n` samples of the tone to every channel of the planar out[c].
    int Generate(size_t n, size_t channels, int16_t* const* out, bool mix);
    // Interleaved variant, always mixed in.
    int MixInterleaved(size_t n, size_t channels, int16_t* interleaved);

    static void Frequencies(int event, double* low_hz, double* high_hz);

private:
    float NextSample();

    bool mInitialized = false;
    int mEvent = -1;
    // Two recursive oscillators: y[n] = 2 cos(w) y[n-1] - y[n-2].
    double mCoefLow = 0, mCoefHigh = 0;
    double mLow1 = 0, mLow2 = 0, mHigh1 = 0, mHigh2 = 0;
    double mAmplitude = 0;
};

}  // namespace webrtc_vrio
