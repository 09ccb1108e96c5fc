/*
 * Decodes 16000 Hz mono G.722 through a host handle created once with no payload padding; the
 * requested rate is ignored and Reset keeps the handle.
 */
#include "neteq/AudioDecoderG722Impl.h"

namespace webrtc_vrio {

AudioDecoderG722Impl::AudioDecoderG722Impl() : mHandle(GetG722DecoderFuncs(), kMaxSamples, 0) {
    mHandle.Create(16000, 1);
}

int AudioDecoderG722Impl::DecodeInternal(const uint8_t* encoded, size_t encoded_len, int, int16_t* decoded,
                                         size_t capacity, SpeechType* speech_type) {
    *speech_type = kSpeech;
    return mHandle.Decode(encoded, encoded_len, decoded, capacity);
}

}  // namespace webrtc_vrio
