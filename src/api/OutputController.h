// Output pacing of one user's queues: holds or forces video, steers audio speed toward a target
// latency, and smooths the video timestamps it paces.
#pragma once

#include <cstdint>

namespace NetBit {
class StreamFrameBase;
}

namespace zeqmcdn {

// Plain record with its decisions; reached only under the owning user's lock. Times in ms.
struct OutputController {
    struct VideoDecision {
        bool hold = false;   // hand out audio only on this read
        bool force = false;  // hand out video regardless of A/V order
        bool skip = false;   // the video timestamps follow the output clock
    };

    // Whether the queued video count `n` (> 0) may go out now, given the last video output.
    VideoDecision check_video_frame(int64_t n, int64_t now, int64_t lastVideoOutputMs);
    // Whether audio timestamped `ats` may go out now with `queuedMs` of audio queued; the pace is
    // real time, or 1.1 times real time while the queue is above the high target.
    bool check_audio_output_time(int64_t queuedMs, int64_t ats, int64_t now);
    // Re-stamps a paced video frame so that its timestamps keep increasing with the output clock.
    void adjust_video_frame_timestamp(bool skip, int64_t now, NetBit::StreamFrameBase& frame);

    bool startGate = true;
    // Audio and video both hold at least this much before the first output (replaced by the
    // configuration); 2000 ms is two seconds of start-up buffer when no configuration came.
    int64_t outputMinBufferLength = 2000;
    int64_t lastAdjustedVideoTs = 0;
    int64_t lastAdjustedOutputMs = 0;
    // Video older than this since the last output goes out even ahead of audio.
    int64_t forceVideoOutputThreshold = 200;
    // Fewer queued video frames than this slow the video pace down.
    int64_t videoTsEditThreshold = 17;
    // The longest a video frame is held on screen when the queue runs low.
    int64_t maxVideoDuration = 300;
    int64_t audioRefTs = 0;
    int64_t audioRefMs = 0;
    int64_t lastAllowedAudioTs = 0;
    int64_t lastAllowedAudioMs = 0;
    int32_t audioSpeedTenths = 10;  // 10 = real time
    // Audio queued above the high target is played faster until it falls below the low target.
    int64_t targetLatencyHi = 2100;
    int64_t targetLatencyLo = 2000;
};

}  // namespace zeqmcdn
