#include "receive/TransportMonitor.h"

#include <algorithm>
#include <cstdint>

namespace zeqmcdn {

bool TransportMonitor::ReportDue(int64_t now_ms) {
    if (!mRunning) return false;
    if (mStartMs == 0) {
        mStartMs = now_ms;
        mReports = 1;
        return false;
    }
    if (now_ms - mStartMs < kReportPeriodMs * mReports) return false;
    ++mReports;
    return true;
}

float TransportMonitor::Report(const Counts& c) {
    const uint64_t expected = c.audioExpected + c.videoExpected;
    const float loss = expected ? static_cast<float>(c.audioLost + c.videoLost) * 100.0f / static_cast<float>(expected) : 100.0f;
    mSmoothedLoss = (1 - kSmoothing) * mSmoothedLoss + kSmoothing * std::min(loss, 100.0f);
    return mSmoothedLoss;
}

int64_t TransportMonitor::NextReportMs() const {
    if (!mRunning) return INT64_MAX;
    if (mStartMs == 0) return 0;
    return mStartMs + kReportPeriodMs * mReports;
}

}  // namespace zeqmcdn
