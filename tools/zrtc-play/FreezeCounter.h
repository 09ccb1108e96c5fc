// Freezes of a video stream as the player sees it: a gap between frames read of at least
// max(3 x the mean interval, mean + 150 ms), the mean taken over the gaps before it.
// Thread-safety: none; used by the one thread that reads the frames.
#pragma once

#include <algorithm>
#include <cstdint>

class FreezeCounter {
public:
    // A video frame read at readMs; true when the gap before it was a freeze.
    bool Read(int64_t readMs) {
        bool freeze = false;
        if (mLastMs >= 0) {
            const double gap = static_cast<double>(readMs - mLastMs);
            if (mGaps > 0) {
                const double mean = mGapSum / static_cast<double>(mGaps);
                freeze = gap >= std::max(3.0 * mean, mean + 150.0);
            }
            mGapSum += gap;
            ++mGaps;
        }
        mLastMs = readMs;
        return freeze;
    }
    // The stream starts again (a reload): the gap up to its next frame is not a freeze.
    void Restart() { mLastMs = -1; }

private:
    int64_t mLastMs = -1;
    double mGapSum = 0;
    long long mGaps = 0;
};
