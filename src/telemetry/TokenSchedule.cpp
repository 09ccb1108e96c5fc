#include "telemetry/TokenSchedule.h"

#include <algorithm>

namespace telemetry {
namespace {

// Margins before expiry: a long-lived token is renewed a minute early so that uploads in flight
// and a slow token service still fit; short ones keep most of their life.
constexpr int64_t kLongLifetimeS = 120;
constexpr int64_t kShortLifetimeS = 30;
constexpr int64_t kLongMarginS = 60;
constexpr int64_t kMiddleMarginS = 10;
constexpr int64_t kShortMarginS = 5;
// A token already expired or about to on arrival (a service clock far off, a misconfigured
// lifetime) is asked again no sooner than this, so such a service is not asked in a tight loop.
constexpr int64_t kMinRenewAfterMs = 5000;
// Token retries: start at a second, double up to five minutes, so that an outage or a bad
// deployment costs one request every few minutes per connection.
constexpr int64_t kRetryFirstMs = 1000;
constexpr int64_t kRetryMaxMs = 5 * 60 * 1000;

}  // namespace

void TokenSchedule::OnToken(int64_t now_ms, int64_t expiration_s, int64_t ntp_offset_ms) {
    mValid = true;
    mLifetimeS = expiration_s - (now_ms + ntp_offset_ms) / 1000;
    mMarginS = mLifetimeS >= kLongLifetimeS ? kLongMarginS : (mLifetimeS < kShortLifetimeS ? kShortMarginS : kMiddleMarginS);
    mRenewAtMs = std::max(now_ms + (mLifetimeS - mMarginS) * 1000, now_ms + kMinRenewAfterMs);
}

int64_t RetryBackoff::Next() {
    mWaitMs = mWaitMs == 0 ? kRetryFirstMs : std::min(mWaitMs * 2, kRetryMaxMs);
    return mWaitMs;
}

}  // namespace telemetry
