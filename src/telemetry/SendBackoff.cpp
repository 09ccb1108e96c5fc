#include "telemetry/SendBackoff.h"

#include <cstring>

#include "telemetry/log_producer_result.h"

namespace telemetry {
namespace {

// Network and server errors: start at 1 s and keep doubling while the wait is under an hour, so
// the longest wait is 4096 s (about 68 minutes) and an outage costs few requests.
constexpr int64_t kNetworkFirstMs = 1000;
constexpr int64_t kNetworkDoubleWhileAtMostMs = 3599999;
// Quota errors clear within a minute or two on the service; start at 3 s, longest 96 s.
constexpr int64_t kQuotaFirstMs = 3000;
constexpr int64_t kQuotaDoubleWhileAtMostMs = 59999;
// A time error is mended on the next attempt (the log times are rewritten); 3 s lets a clock
// step settle.
constexpr int64_t kTimeErrorMs = 3000;

}  // namespace

SendOutcome ClassifySendStatus(int status, const char* error_message) {
    if (error_message && std::strstr(error_message, LOGE_TIME_EXPIRED)) return SendOutcome::kTimeError;
    if (status >= 200 && status < 300) return SendOutcome::kOk;
    if (status <= 0) return SendOutcome::kNetworkError;
    if (status >= 500) return SendOutcome::kServerError;
    if (status == 401 || status == 404) return SendOutcome::kUnauthorized;
    if (status == 403) return SendOutcome::kQuotaError;
    return SendOutcome::kDiscard;
}

int SendResultCode(SendOutcome outcome) {
    switch (outcome) {
        case SendOutcome::kOk: return LOG_PRODUCER_OK;
        case SendOutcome::kNetworkError: return LOG_PRODUCER_SEND_NETWORK_ERROR;
        case SendOutcome::kServerError: return LOG_PRODUCER_SEND_SERVER_ERROR;
        case SendOutcome::kUnauthorized: return LOG_PRODUCER_SEND_UNAUTHORIZED;
        case SendOutcome::kQuotaError: return LOG_PRODUCER_SEND_QUOTA_ERROR;
        case SendOutcome::kTimeError: return LOG_PRODUCER_SEND_TIME_ERROR;
        case SendOutcome::kDiscard: return LOG_PRODUCER_SEND_DISCARD_ERROR;
    }
    return LOG_PRODUCER_SEND_DISCARD_ERROR;
}

int64_t SendBackoff::Next(SendOutcome outcome) {
    Kind kind = Kind::kNone;
    int64_t first = 0;
    int64_t doubleWhile = 0;
    switch (outcome) {
        case SendOutcome::kNetworkError:
        case SendOutcome::kServerError:
            kind = Kind::kNetwork;
            first = kNetworkFirstMs;
            doubleWhile = kNetworkDoubleWhileAtMostMs;
            break;
        case SendOutcome::kQuotaError:
            kind = Kind::kQuota;
            first = kQuotaFirstMs;
            doubleWhile = kQuotaDoubleWhileAtMostMs;
            break;
        case SendOutcome::kTimeError:
            mKind = Kind::kTime;
            mWaitMs = kTimeErrorMs;
            return mWaitMs;
        default:
            return 0;
    }
    if (kind != mKind) {
        mKind = kind;
        mWaitMs = first;
    } else if (mWaitMs <= doubleWhile) {
        mWaitMs *= 2;
    }
    return mWaitMs;
}

}  // namespace telemetry
