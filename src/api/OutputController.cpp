#include "api/OutputController.h"

#include "media/StreamFrameBase.h"
#include "osal/SystemLog.h"

namespace zeqmcdn {

namespace {
// Spacing of video outputs while the queue runs low, and the plain minimum spacing.
constexpr int64_t kMinVideoSpacingMs = 200;
// A queue of less than 13/17 of the edit threshold stretches frames to the maximum duration.
constexpr int64_t kLowQueueNum = 13;
constexpr int64_t kLowQueueDen = 17;
// The audio speed factors in tenths: real time and 10 % faster.
constexpr int32_t kRealTime = 10;
constexpr int32_t kFaster = 11;
// Step of a re-stamped video timestamp that is not behind the output clock.
constexpr int64_t kVideoTsStepMs = 10;
}  // namespace

OutputController::VideoDecision OutputController::check_video_frame(int64_t n, int64_t now, int64_t lastVideoOutputMs) {
    VideoDecision d;
    if (n <= 0) {
        osal::SysLogAssert("check_video_frame", __LINE__);
        return d;
    }
    const int64_t t = videoTsEditThreshold;
    if (n < t) {
        int64_t spacing = kMinVideoSpacingMs;
        const int64_t low = t * kLowQueueNum / kLowQueueDen;
        if (n < low) spacing = maxVideoDuration;
        if (low == n + 1) spacing = (maxVideoDuration + kMinVideoSpacingMs) / 2;
        if (spacing > 0) {
            if (now - lastVideoOutputMs < spacing) {
                d.hold = true;
                return d;
            }
            d.skip = true;
        }
    }
    if (now - lastVideoOutputMs >= forceVideoOutputThreshold) {
        d.force = true;
        d.skip = true;
    }
    return d;
}

bool OutputController::check_audio_output_time(int64_t queuedMs, int64_t ats, int64_t now) {
    int32_t factor = audioSpeedTenths;
    if (queuedMs > targetLatencyHi) factor = kFaster;
    else if (queuedMs < targetLatencyLo) factor = kRealTime;
    if (factor != audioSpeedTenths) {
        audioSpeedTenths = factor;
        audioRefTs = lastAllowedAudioTs;
        audioRefMs = lastAllowedAudioMs;
    }
    if (audioRefMs == 0) {
        audioRefTs = ats;
        audioRefMs = now;
    }
    if (ats - audioRefTs > factor * (now - audioRefMs) / 10) return false;
    lastAllowedAudioTs = ats;
    lastAllowedAudioMs = now;
    return true;
}

void OutputController::adjust_video_frame_timestamp(bool skip, int64_t now, NetBit::StreamFrameBase& frame) {
    const int64_t p = lastAdjustedVideoTs;
    const int64_t q = lastAdjustedOutputMs;
    if (p > 0 && q > 0 && (skip || p >= frame.mDts)) {
        const int64_t dts = skip ? p + (now - q) : p + kVideoTsStepMs;
        frame.mPts += dts - frame.mDts;
        frame.mDts = dts;
    }
    lastAdjustedVideoTs = frame.mDts;
    lastAdjustedOutputMs = now;
}

}  // namespace zeqmcdn
