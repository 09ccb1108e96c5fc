#include "receive/SubscribeState.h"

#include <cstdint>
#include <string>

namespace zeqmcdn {

void SubscribeState::Reset() {
    osal::lock_guard<osal::recursive_mutex> guard(mLock);
    state = kIdle;
    audioGranted = videoGranted = true;
    deadline = 0;
    subscribeStartMs = 0;
    subResult = updateResult = stopResult = 0;
    retry = 0;
    audio = AudioSubResult();
    video = VideoSubResult();
    audioStalled = videoStalled = false;
    resume = false;
    monitor.Stop();
}

void SubscribeState::stateTransfer(int64_t now, int64_t subscribe_timeout_ms, SubscribeActions& actions) {
    osal::lock_guard<osal::recursive_mutex> guard(mLock);
    switch (state) {
        case kIdle:
            break;
        case kSubscribe:
            if (wantAudio || wantVideo) {
                subscribeStartMs = now;
                subResult = 0;
                actions.SendSubscribe();
                state = kWaitResult;
                deadline = now + subscribe_timeout_ms;
            }
            break;
        case kWaitResult:
            if (subResult == 0) {
                if (now >= deadline) {
                    actions.Post(20012, "cost:" + std::to_string(now - subscribeStartMs));
                    state = kTimedOut;
                }
            } else if (subResult == 200) {
                state = kSubscribed;
                deadline = now + kUpdateCheckMs;
                retry = 0;
                monitor.Start();
            } else if (subResult == 403) {
                // The edge refuses for now; it answers again or the session is stopped.
            } else if (subResult == 404) {
                actions.Post(20013, "");
                state = kNotFound;
            } else if (subResult == 601) {
                state = kSubscribe;
            } else {
                actions.Post(20020, "code:" + std::to_string(subResult));
                state = kNotFound;
            }
            break;
        case kSubscribed:
            if (now >= deadline && actions.NeedSubscribeUpdate(now)) {
                deadline = now + kUpdateCheckMs;
                updateResult = 0;
                actions.SendSubscribeUpdate();
                state = kWaitUpdate;
            }
            break;
        case kWaitUpdate:
            if (updateResult == 200) {
                state = kSubscribed;
                retry = 0;
                deadline = now + kUpdateCheckMs;
            } else if (updateResult == 0 && now < deadline) {
                // still waiting
            } else if (retry > kMaxUpdateRetries) {
                state = kGiveUp;
            } else {
                ++retry;
                state = kSubscribed;
                deadline = now + kUpdateRetryMs;
            }
            break;
        case kGiveUp:
            monitor.Stop();
            actions.Post(20012, "");
            stopResult = 0;
            actions.SendStop();
            state = kStopping;
            deadline = now + kStopWaitMs;
            break;
        case kStopping:
            if (stopResult != 0) {
                state = kPause;
                deadline = now + kStopWaitMs;
            } else if (now >= deadline) {
                state = kPause;
            }
            break;
        case kPause:
            if (now >= deadline) state = kSubscribe;
            break;
        case kNotFound:
        case kTimedOut:
            stopResult = 0;
            actions.SendStop();
            state = kStopping;
            deadline = now + kErrorHoldOffMs;
            break;
        default:
            break;
    }
}

int64_t SubscribeState::NextDeadline(int64_t now) const {
    switch (state) {
        case kSubscribe:
            return (wantAudio || wantVideo) ? now : INT64_MAX;
        case kGiveUp:
        case kNotFound:
        case kTimedOut:
            return now;
        case kWaitResult:
            // 403 holds the state until the edge answers again: only a result can move it.
            if (subResult == 403) return INT64_MAX;
            return subResult != 0 ? now : deadline;
        case kWaitUpdate:
            return updateResult != 0 ? now : deadline;
        case kStopping:
            return stopResult != 0 ? now : deadline;
        case kSubscribed:
            // After its deadline the state only moves when the monitor reports (or a call wakes the worker).
            return deadline > now ? deadline : monitor.NextReportMs();
        case kPause:
            return deadline;
        default:
            return INT64_MAX;
    }
}

}  // namespace zeqmcdn
