// What one upload attempt's HTTP status means, and how long a buffer waits before its next attempt.
#pragma once

#include <cstdint>

namespace telemetry {

enum class SendOutcome { kOk, kNetworkError, kServerError, kUnauthorized, kQuotaError, kTimeError, kDiscard };

// 200-299 OK; <= 0 network error (no answer); >= 500 (and the bridge's own failures 700-703,
// which say the request never reached the service or went unanswered) server error; 401 and 404
// unauthorized; 403 quota; an error message naming "RequestTimeExpired" the time error; anything
// else discard.
SendOutcome ClassifySendStatus(int status, const char* error_message);

// The producer's result code for an outcome (LOG_PRODUCER_*).
int SendResultCode(SendOutcome outcome);

// The back-off of one buffer. Network and server errors wait 1 s, doubling up to 4096 s; quota
// errors 3 s, doubling up to 96 s; the time error 3 s; a change of error kind restarts the
// sequence. Thread safety: one buffer's state, used by the thread sending it.
class SendBackoff {
public:
    // The wait in ms before the next attempt after a failed attempt with `outcome` (0 for an
    // outcome that ends the buffer's loop).
    int64_t Next(SendOutcome outcome);

private:
    enum class Kind { kNone, kNetwork, kQuota, kTime };
    Kind mKind = Kind::kNone;
    int64_t mWaitMs = 0;
};

}  // namespace telemetry
