#include "neteq/PostDecodeVad.h"

#include <algorithm>

namespace webrtc_vrio {

void PostDecodeVad::Update(const int16_t* interleaved, size_t length, size_t channels, AudioDecoder::SpeechType type,
                           int fs_hz) {
    if (!mEnabled || length == 0 || channels == 0) return;
    if (type == AudioDecoder::kComfortNoise) {
        mActiveSpeech = false;
        mHangover = 0;
        mRunning = true;
        return;
    }
    const size_t frame = static_cast<size_t>(std::max(fs_hz / 100, 1));
    for (size_t start = 0; start + frame <= length; start += frame) {
        double e = 0;
        for (size_t i = start * channels; i < (start + frame) * channels; ++i)
            e += static_cast<double>(interleaved[i]) * interleaved[i];
        e /= static_cast<double>(frame * channels);
        if (!mRunning || e < mFloor) mFloor = e;
        else mFloor *= kFloorRise;
        mRunning = true;
        const bool active = e > kMinActiveEnergy && e > kActiveFactor * mFloor;
        if (active) {
            mHangover = kHangoverFrames;
            mActiveSpeech = true;
        } else if (mHangover > 0) {
            --mHangover;
            mActiveSpeech = true;
        } else {
            mActiveSpeech = false;
        }
    }
}

}  // namespace webrtc_vrio
