/*
 * Decides, on each check of the command thread, whether to reload the stream or report a lost
 * connection, keeping the hold-off base and a per-episode notified flag between calls. An
 * immediate need bypasses the hold-off. Otherwise, within 6000 ms of the base, nothing is done and
 * the episode ends.
 */
#include "api/ReconnectPolicy.h"

namespace zeqmcdn {

ReconnectPolicy::Decision ReconnectPolicy::Check(int64_t now, bool need, bool immediate, bool autoReconnect,
                                                 const std::function<bool()>& streamBroken) {
    if (need && immediate) return Act("need immediate reconnect.", now, autoReconnect);
    // Clearing mNotified here ends the episode, so a failure after the hold-off is reported to the
    // player again.
    if (now - mBaseMs < kHoldOffMs) {
        mNotified = false;
        return Decision();
    }
    if (need) return Act("connection error or stuck.", now, autoReconnect);
    if (streamBroken && streamBroken()) return Act("stream stuck detected.", now, autoReconnect);
    mNotified = false;
    return Decision();
}

ReconnectPolicy::Decision ReconnectPolicy::Act(const char* reason, int64_t now, bool autoReconnect) {
    Decision d;
    d.reason = reason;
    // Only a reload moves the hold-off base. Without automatic reconnection the base stays at the
    // start, so after 6000 ms every need is acted on at once.
    if (autoReconnect) {
        d.action = Action::kReload;
        mBaseMs = now;
        return d;
    }
    if (!mNotified) d.action = Action::kNotifyConnLost;
    mNotified = true;
    return d;
}

}  // namespace zeqmcdn
