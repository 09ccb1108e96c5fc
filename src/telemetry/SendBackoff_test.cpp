#include "telemetry/SendBackoff.h"

#include <gtest/gtest.h>

#include "telemetry/log_producer_result.h"

namespace telemetry {
namespace {

TEST(SendBackoff, StatusClassification) {
    struct Case {
        int status;
        const char* message;
        SendOutcome outcome;
        int code;
    } cases[] = {
        {200, "n/a", SendOutcome::kOk, 0},
        {204, "n/a", SendOutcome::kOk, 0},
        {0, "n/a", SendOutcome::kNetworkError, 4},
        {-1, "n/a", SendOutcome::kNetworkError, 4},
        {500, "n/a", SendOutcome::kServerError, 7},
        {701, "n/a", SendOutcome::kServerError, 7},  // the bridge could not queue the request
        {703, "n/a", SendOutcome::kServerError, 7},  // no answer in time
        {401, "n/a", SendOutcome::kUnauthorized, 6},
        {404, "n/a", SendOutcome::kUnauthorized, 6},
        {403, "n/a", SendOutcome::kQuotaError, 5},
        {400, "n/a", SendOutcome::kDiscard, 8},
        {400, "{\"errorCode\":\"RequestTimeExpired\"}", SendOutcome::kTimeError, 9},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ClassifySendStatus(c.status, c.message), c.outcome) << c.status;
        EXPECT_EQ(SendResultCode(c.outcome), c.code) << c.status;
    }
}

TEST(SendBackoff, Sequences) {
    SendBackoff quota;
    std::vector<int64_t> got;
    for (int i = 0; i < 8; ++i) got.push_back(quota.Next(SendOutcome::kQuotaError));
    EXPECT_EQ(got, (std::vector<int64_t>{3000, 6000, 12000, 24000, 48000, 96000, 96000, 96000}));

    SendBackoff network;
    got.clear();
    for (int i = 0; i < 15; ++i) got.push_back(network.Next(i % 2 ? SendOutcome::kServerError : SendOutcome::kNetworkError));
    std::vector<int64_t> want;
    for (int64_t w = 1000; want.size() < 15; w = std::min<int64_t>(w * 2, 4096000)) want.push_back(w);
    EXPECT_EQ(got, want);
    EXPECT_EQ(want.back(), 4096000);

    // A change of kind restarts; the time error is always 3 s.
    SendBackoff mixed;
    EXPECT_EQ(mixed.Next(SendOutcome::kNetworkError), 1000);
    EXPECT_EQ(mixed.Next(SendOutcome::kNetworkError), 2000);
    EXPECT_EQ(mixed.Next(SendOutcome::kQuotaError), 3000);
    EXPECT_EQ(mixed.Next(SendOutcome::kTimeError), 3000);
    EXPECT_EQ(mixed.Next(SendOutcome::kTimeError), 3000);
    EXPECT_EQ(mixed.Next(SendOutcome::kNetworkError), 1000);
    EXPECT_EQ(mixed.Next(SendOutcome::kOk), 0);
}

}  // namespace
}  // namespace telemetry
