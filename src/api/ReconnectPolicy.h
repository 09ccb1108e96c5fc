// When a session context reloads its stream or tells the player the connection is lost: at once
// when the session asks for an immediate reconnect (signalling time-out), otherwise only once the
// hold-off since the start or the last reload has passed, when the session needs a reconnect or
// its stream is stuck. Without automatic reconnection one connection-lost per failure episode.
#pragma once

#include <cstdint>
#include <functional>

namespace zeqmcdn {

// Thread safety: none; owned by the session context's command thread.
class ReconnectPolicy {
public:
    // A stream that keeps failing is reloaded at most this often (immediate requests excepted).
    static constexpr int64_t kHoldOffMs = 6000;

    enum class Action { kNone, kReload, kNotifyConnLost };
    struct Decision {
        Action action = Action::kNone;
        // For "Reconnecting: %s @%lld\n" when a reconnect is due (also when the player was told
        // already); null otherwise.
        const char* reason = nullptr;
    };

    // The hold-off runs from `start`.
    explicit ReconnectPolicy(int64_t start) : mBaseMs(start) {}

    // One check of the command thread. `need` and `immediate` are the session's reconnect need;
    // `streamBroken` is asked only when no need is reported and the hold-off is over.
    Decision Check(int64_t now, bool need, bool immediate, bool autoReconnect, const std::function<bool()>& streamBroken);
    // Start of the current hold-off: the start or the last reload.
    int64_t BaseMs() const { return mBaseMs; }

private:
    Decision Act(const char* reason, int64_t now, bool autoReconnect);

    int64_t mBaseMs;
    bool mNotified = false;  // connection-lost sent for the current failure episode
};

}  // namespace zeqmcdn
