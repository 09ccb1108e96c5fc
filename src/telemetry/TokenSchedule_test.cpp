#include "telemetry/TokenSchedule.h"

#include <gtest/gtest.h>

namespace telemetry {
namespace {

TEST(TokenSchedule, MarginsByLifetime) {
    struct Case {
        int64_t lifetime_s, margin_s;
    } cases[] = {{3600, 60}, {120, 60}, {119, 10}, {100, 10}, {30, 10}, {29, 5}, {20, 5}};
    const int64_t now = 1700000000000;
    for (const Case& c : cases) {
        TokenSchedule s;
        s.OnToken(now, now / 1000 + c.lifetime_s, 0);
        EXPECT_EQ(s.LifetimeS(), c.lifetime_s);
        EXPECT_EQ(s.MarginS(), c.margin_s) << c.lifetime_s;
        EXPECT_EQ(s.RenewAtMs() - now, (c.lifetime_s - c.margin_s) * 1000) << c.lifetime_s;
        EXPECT_FALSE(s.Due(s.RenewAtMs() - 1));
        EXPECT_TRUE(s.Due(s.RenewAtMs()));
    }
}

// A device clock behind or ahead of NTP renews as early as a right one: the lifetime is taken on
// the service's clock and the renewal placed on the device's.
TEST(TokenSchedule, DeviceClockOffFromNtp) {
    const int64_t serviceNow = 1700000000000;
    for (const int64_t offset : {-300000LL, -120000LL, 0LL, 120000LL, 300000LL}) {
        const int64_t deviceNow = serviceNow - offset;  // offset = NTP - device
        TokenSchedule s;
        s.OnToken(deviceNow, serviceNow / 1000 + 3600, offset);
        EXPECT_EQ(s.LifetimeS(), 3600) << offset;
        EXPECT_EQ(s.RenewAtMs() - deviceNow, 3540 * 1000) << offset;
    }
}

TEST(TokenSchedule, ExpiredTokenIsNotAskedInATightLoop) {
    const int64_t now = 1700000000000;
    TokenSchedule s;
    s.OnToken(now, now / 1000 - 10, 0);
    EXPECT_FALSE(s.Due(now));
    EXPECT_EQ(s.RenewAtMs(), now + 5000);
    EXPECT_FALSE(TokenSchedule().Due(now));  // no token yet: nothing to renew
}

TEST(RetryBackoff, OneSecondDoublingToFiveMinutes) {
    RetryBackoff b;
    std::vector<int64_t> got;
    for (int i = 0; i < 11; ++i) got.push_back(b.Next());
    EXPECT_EQ(got, (std::vector<int64_t>{1000, 2000, 4000, 8000, 16000, 32000, 64000, 128000, 256000, 300000, 300000}));
    b.Reset();
    EXPECT_EQ(b.Next(), 1000);
}

}  // namespace
}  // namespace telemetry
