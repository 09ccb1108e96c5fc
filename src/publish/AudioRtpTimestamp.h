// The RTP timestamps of the published audio frames. Frames that follow one another without a gap
// get the previous timestamp plus the previous frame's own duration, so the timestamps stay exact
// whatever the frame length and however the presentation times jitter; after a gap (or a frame
// whose duration cannot be read) the timestamp is taken from the presentation time again.
#pragma once

#include <cstdint>

#include "publish/AudioFrameDuration.h"

namespace NetBit {

// Thread safety: none; owned by the audio sender's thread.
class AudioRtpTimestamp {
public:
    // A frame starting more than this far from where the previous one ended is a leap: the
    // encoder paused or the clock stepped. 60 ms is three 20 ms frames of jitter, more than a
    // capture callback drifts, less than a gap anyone would hear as continuous.
    static constexpr int64_t kLeapMs = 60;

    AudioRtpTimestamp(PublishAudioCodec codec, int sampleRate, int rtpClockRate)
        : mCodec(codec), mSampleRate(sampleRate), mRtpClockRate(rtpClockRate) {}

    // The timestamp for a frame presented at `ptsMs` with the encoded bytes data[0..length).
    uint32_t Next(int64_t ptsMs, const uint8_t* data, int length);

    // Leaps seen so far (each also logged "Leap found!").
    int Leaps() const { return mLeaps; }
    // Frames whose duration could not be read (empty, or a malformed Opus TOC).
    int Unreadable() const { return mUnreadable; }

private:
    const PublishAudioCodec mCodec;
    const int mSampleRate;
    const int mRtpClockRate;
    bool mHavePrevious = false;
    int64_t mPreviousPtsMs = 0;
    uint32_t mPreviousTs = 0;
    int64_t mPreviousTicks = -1;  // the previous frame's duration; -1 when unknown
    int mLeaps = 0;
    int mUnreadable = 0;
};

}  // namespace NetBit
