// When credentials are renewed, and how long token requests wait after failures. Pure: callers
// pass the time.
#pragma once

#include <cstdint>

namespace telemetry {

// Renewal timing on one time base. The token's lifetime is measured on the service's clock (its
// expiry against the NTP-corrected now), and the renewal time is placed on the library clock:
// a device clock behind or ahead of NTP renews as early as one that is right.
class TokenSchedule {
public:
    // Credentials received at `now_ms` (library clock) expiring at `expiration_s` (Unix seconds,
    // service time); `ntp_offset_ms` is NTP time minus library time.
    void OnToken(int64_t now_ms, int64_t expiration_s, int64_t ntp_offset_ms);
    int64_t LifetimeS() const { return mLifetimeS; }
    // 60 s for lifetimes of 120 s and more, 5 s below 30 s, 10 s between.
    int64_t MarginS() const { return mMarginS; }
    // Library clock ms at which renewal is due.
    int64_t RenewAtMs() const { return mRenewAtMs; }
    bool Due(int64_t now_ms) const { return mValid && now_ms >= mRenewAtMs; }
    // After a failed renewal: try again at `at_ms`.
    void RetryAt(int64_t at_ms) { mRenewAtMs = at_ms; }

private:
    bool mValid = false;
    int64_t mLifetimeS = 0;
    int64_t mMarginS = 0;
    int64_t mRenewAtMs = 0;
};

// Waits between failed token requests: 1 s, doubling to 5 min. Reset after a success.
class RetryBackoff {
public:
    int64_t Next();
    void Reset() { mWaitMs = 0; }

private:
    int64_t mWaitMs = 0;
};

}  // namespace telemetry
