/*
 * Decodes AAC through a host decoder handle guarded by the decoder's mutex. Construction and Reset
 * create the handle at CreateRate, which halves the rate for profile 4. A decode that asks for
 * another supported rate recreates the handle at that rate and keeps it as the new rate.
 */
#include "neteq/AudioDecoderAacImpl.h"

namespace webrtc_vrio {

bool AudioDecoderAacImpl::IsSupportedRate(int sample_rate_hz) {
    switch (sample_rate_hz) {
        case 8000: case 11025: case 12000: case 16000: case 22050: case 24000:
        case 32000: case 44100: case 48000: case 64000: case 88200: case 96000:
            return true;
        default:
            return false;
    }
}

AudioDecoderAacImpl::AudioDecoderAacImpl(size_t channels, int sample_rate_hz, int profile)
    : mChannels(channels),
      mSampleRateHz(sample_rate_hz),
      mProfile(profile),
      mHandle(GetAacDecoderFuncs(), kMaxSamplesPerChannel, kPayloadPadding) {
    osal::lock_guard<osal::mutex> guard(mLock);
    // Profile 4 at 44100 Hz creates the handle at 22050 Hz.
    mHandle.Create(CreateRate(), mChannels);
}

AudioDecoderAacImpl::~AudioDecoderAacImpl() {
    osal::lock_guard<osal::mutex> guard(mLock);
    mHandle.Destroy();
}

bool AudioDecoderAacImpl::has_handle() const {
    osal::lock_guard<osal::mutex> guard(mLock);
    return mHandle.has_handle();
}

void AudioDecoderAacImpl::Reset() {
    osal::lock_guard<osal::mutex> guard(mLock);
    // Reset rebuilds the handle at the current rate rather than clearing it.
    mHandle.Create(CreateRate(), mChannels);
}

int AudioDecoderAacImpl::DecodeInternal(const uint8_t* encoded, size_t encoded_len, int sample_rate_hz,
                                        int16_t* decoded, size_t capacity, SpeechType* speech_type) {
    osal::lock_guard<osal::mutex> guard(mLock);
    if (sample_rate_hz != mSampleRateHz) {
        // An unsupported rate fails without touching the handle or the stored rate.
        if (!IsSupportedRate(sample_rate_hz)) return -1;
        mSampleRateHz = sample_rate_hz;
        mHandle.Create(sample_rate_hz, mChannels);
    }
    *speech_type = kSpeech;
    return mHandle.Decode(encoded, encoded_len, decoded, capacity);
}

}  // namespace webrtc_vrio
