// Voice activity on decoded audio: a 10 ms frame is active when its energy stands 6 dB above a
// tracked noise floor and above -60 dBFS; a short hangover bridges the gaps between syllables.
// Comfort noise is never active.
#pragma once

#include <cstddef>
#include <cstdint>

#include "neteq/AudioDecoder.h"

namespace webrtc_vrio {

// Thread safety: none; owned by the engine and used under its mutex.
class PostDecodeVad {
public:
    // Floor tracking: down at once, up by 0.5 dB per frame (~50 dB/s: quick enough to follow a
    // rising noise, slow against speech). Hangover of 5 frames (50 ms).
    static constexpr double kFloorRise = 1.122;
    static constexpr double kActiveFactor = 4.0;
    static constexpr double kMinActiveEnergy = 1073.0;  // mean square of -60 dBFS
    static constexpr int kHangoverFrames = 5;

    void Enable() {
        mEnabled = true;
        Init();
    }
    void Disable() {
        mEnabled = false;
        mRunning = false;
    }
    void Init() {
        mRunning = false;
        mActiveSpeech = true;
        mFloor = 0;
        mHangover = 0;
    }
    // `interleaved` holds `length` samples per channel.
    void Update(const int16_t* interleaved, size_t length, size_t channels, AudioDecoder::SpeechType type, int fs_hz);
    bool enabled() const { return mEnabled; }
    bool running() const { return mRunning; }
    bool active_speech() const { return mActiveSpeech; }

private:
    bool mEnabled = false;
    bool mRunning = false;
    bool mActiveSpeech = true;
    double mFloor = 0;
    int mHangover = 0;
};

}  // namespace webrtc_vrio
