// The AAC AudioSpecificConfig of an audio track (ISO/IEC 14496-3, 1.6.2.1), as far as the receive
// side needs it: object type, sampling rate and channel configuration, and the explicit SBR / PS
// extension that marks HE-AAC and HE-AAC v2.
//
//  audioObjectType            5 bits; 31 escapes to 32 + 6 more bits
//  samplingFrequencyIndex     4 bits; 15 is followed by the rate itself in 24 bits
//  channelConfiguration       4 bits
//  when the object type is 5 (SBR) or 29 (PS):
//    extensionSamplingFrequencyIndex   4 bits (15: 24-bit rate follows)
//    audioObjectType of the core       5 bits (31: escape as above)
//
// The bytes come from the edge's answer: every read is bounded by the given length.
#pragma once

#include <cstddef>
#include <cstdint>

namespace zeqmcdn {

// Thread safety: none (a plain value).
class AacConfig {
public:
    // Reads the configuration; false, with the reason in Refusal() and the values of an earlier
    // successful parse replaced by zeros, when the bytes end early, the rate index is reserved
    // (13 or 14) or an explicit rate is 0.
    bool Parse(const uint8_t* data, size_t len);

    // The first object type of the configuration (5 or 29 for HE-AAC with explicit signalling).
    int ObjectType() const { return mObjectType; }
    // The profile in the common numbering: object type - 1 (1 LC, 4 HE, 28 HE v2).
    int Profile() const { return mObjectType - 1; }
    // The core sampling rate in Hz (for HE-AAC half the output rate).
    int32_t SampleRate() const { return mSampleRate; }
    int Channels() const { return mChannels; }
    // Explicit SBR (object type 5 or 29) and parametric stereo (29).
    bool Sbr() const { return mSbr; }
    bool Ps() const { return mPs; }
    // With SBR: the output rate and the object type of the core coder; 0 otherwise, and 0 when
    // the bytes end inside the extension (the core values still hold then).
    int32_t ExtensionSampleRate() const { return mExtensionSampleRate; }
    int CoreObjectType() const { return mCoreObjectType; }
    // Why the last Parse failed (nullptr after a success).
    const char* Refusal() const { return mRefusal; }

private:
    bool Refuse(const char* why);

    int mObjectType = 0;
    int32_t mSampleRate = 0;
    int mChannels = 0;
    bool mSbr = false;
    bool mPs = false;
    int32_t mExtensionSampleRate = 0;
    int mCoreObjectType = 0;
    const char* mRefusal = nullptr;
};

}  // namespace zeqmcdn
