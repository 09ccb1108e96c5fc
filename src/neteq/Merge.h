// Joins newly decoded audio onto a concealment. The concealment is continued a little; the
// decoded audio is placed where it correlates best with that continuation (at most one pitch
// period later, so the timeline shifts by at most that), its level is brought to the
// concealment's and ramped back up to its own, and the two are cross-faded.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "neteq/Expand.h"
#include "neteq/SyncBuffer.h"

namespace webrtc_vrio {

// Thread safety: none; owned by the engine and used under its mutex.
class Merge {
public:
    Merge(int fs_hz, size_t channels, Expand* expand, SyncBuffer* sync_buffer);

    // `decoded[c]` holds `length` samples of channel c. Appends the joined audio to the
    // synchronisation buffer; returns the samples appended per channel (length + the shift).
    size_t Process(const int16_t* const* decoded, size_t length);
    // Decoded samples the join needs beyond the 10 ms the decision always asks for: none.
    size_t RequiredFutureSamples() const { return 0; }
    // The shift of the last join, in samples.
    size_t last_shift() const { return mLastShift; }

    // Tuning: the correlation window (5 ms) and the cross-fade (2.5 ms), and the correlation below
    // which the decoded audio is not shifted at all (it resembles nothing in the concealment).
    static constexpr int kWindowMs10 = 50;   // tenths of ms
    static constexpr int kFadeMs10 = 25;
    static constexpr double kMinCorrelation = 0.2;

private:
    const int mFsHz;
    const size_t mChannels;
    Expand* mExpand;
    SyncBuffer* mSyncBuffer;
    const size_t mWindow;
    const size_t mFade;
    size_t mLastShift = 0;
    std::vector<std::vector<int16_t>> mContinuation;
    std::vector<int16_t*> mContinuationPtr;
    std::vector<std::vector<int16_t>> mOut;
    std::vector<const int16_t*> mOutPtr;
    std::vector<float> mMonoC;
    std::vector<float> mMonoD;
};

}  // namespace webrtc_vrio
