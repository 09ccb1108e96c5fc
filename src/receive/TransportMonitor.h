// Reception health of a subscription: every 2 s, the loss over both tracks since the previous
// report, smoothed.
#pragma once

#include <cstdint>

namespace zeqmcdn {

// Thread safety: none; the subscribe state's mutex guards it.
class TransportMonitor {
public:
    static constexpr int64_t kReportPeriodMs = 2000;  // loss changes slower than this are what matters
    static constexpr float kSmoothing = 0.3f;          // weight of the newest period

    struct Counts {
        uint64_t audioExpected = 0, audioLost = 0;
        uint64_t videoExpected = 0, videoLost = 0;
    };

    void Start() {
        mRunning = true;
        mStartMs = 0;
        mReports = 0;
    }
    void Stop() { mRunning = false; }
    bool Running() const { return mRunning; }
    // True when a report is due at `now` (the first call only stamps the start).
    bool ReportDue(int64_t now_ms);
    // Folds one period's counts into the smoothed loss (percent) and returns it.
    float Report(const Counts& c);
    float SmoothedLoss() const { return mSmoothedLoss; }
    // When the next report falls due (INT64_MAX when not running).
    int64_t NextReportMs() const;

private:
    bool mRunning = false;
    int64_t mStartMs = 0;
    int64_t mReports = 0;
    float mSmoothedLoss = 0;
};

}  // namespace zeqmcdn
