// The subscription state machine of one remote stream: subscribe, wait for the answer, keep the
// granted tracks in line with the wanted ones by updates, and stop and retry after failures and
// time-outs. It decides; the participant acts (commands, engine messages) through SubscribeActions.
#pragma once

#include <cstdint>
#include <string>

#include "osal/Mutex.h"
#include "receive/SubResult.h"
#include "receive/TransportMonitor.h"

namespace zeqmcdn {

class SubscribeActions {
public:
    virtual ~SubscribeActions() = default;
    virtual void SendSubscribe() = 0;
    virtual void SendSubscribeUpdate() = 0;
    virtual void SendStop() = 0;
    virtual void Post(unsigned code, const std::string& text) = 0;
    // Called in the subscribed state once its deadline has passed.
    virtual bool NeedSubscribeUpdate(int64_t now_ms) = 0;
};

// Thread safety: every member under mLock (recursive), which the owner also takes to read the
// results and flags together; stateTransfer runs on the participant worker only.
struct SubscribeState {
    enum State : int {
        kIdle = 0,
        kSubscribe = 1,
        kWaitResult = 2,
        kSubscribed = 3,
        kNotFound = 4,
        kTimedOut = 5,
        kWaitUpdate = 6,
        kGiveUp = 7,
        kStopping = 8,
        kPause = 9,
    };
    static constexpr int64_t kUpdateCheckMs = 1000;   // how often the granted tracks are checked
    static constexpr int64_t kUpdateRetryMs = 300;    // a failed update is retried this soon
    static constexpr int kMaxUpdateRetries = 3;       // then the subscription starts over
    static constexpr int64_t kStopWaitMs = 1000;      // for the stop answer, and the pause after it
    static constexpr int64_t kErrorHoldOffMs = 4000;  // before a failed subscription is retried

    void Reset();
    void stateTransfer(int64_t now_ms, int64_t subscribe_timeout_ms, SubscribeActions& actions);
    // When stateTransfer may next act by itself (INT64_MAX when only a result or a call can move it).
    int64_t NextDeadline(int64_t now_ms) const;

    osal::recursive_mutex mLock;
    int state = kIdle;
    bool wantAudio = false;
    bool wantVideo = false;
    bool audioGranted = true;
    bool videoGranted = true;
    int64_t deadline = 0;
    int64_t subscribeStartMs = 0;
    int subResult = 0;  // 0 = no answer yet
    int updateResult = 0;
    int stopResult = 0;
    int retry = 0;
    AudioSubResult audio;
    VideoSubResult video;
    bool audioStalled = false;
    bool videoStalled = false;
    bool resume = false;
    TransportMonitor monitor;
};

}  // namespace zeqmcdn
