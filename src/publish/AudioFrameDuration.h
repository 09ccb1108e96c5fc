// How long one encoded audio frame plays, read from the frame itself, in ticks of an RTP clock.
#pragma once

#include <cstdint>

namespace NetBit {

enum class PublishAudioCodec { kOpus, kAac, kG722 };

// Thread safety: none needed; pure functions.
class AudioFrameDuration {
public:
    // An Opus packet's duration in 48 kHz samples from its TOC byte and, for code 3, its frame
    // count byte (RFC 6716, 3.1 and 3.2.5); -1 for an empty or malformed packet or one longer
    // than the 120 ms the format allows.
    static int OpusSamples48k(const uint8_t* data, int length);

    // The frame's duration in ticks of `rtpClockRate`, or -1 when it cannot be told:
    //  Opus from its TOC; AAC 1024 samples of `sampleRate` (one raw data block per frame);
    //  G.722 from its size (64 kbit/s: every byte is 1/8000 s, whatever the RTP clock says).
    static int64_t Ticks(PublishAudioCodec codec, const uint8_t* data, int length, int sampleRate, int rtpClockRate);
};

}  // namespace NetBit
