// Where a remote participant's output goes: the session context implements it (output queues).
#pragma once

#include <cstdint>

#include "receive/SubResult.h"

namespace NetBit {
class StreamFrameVideo;
class StreamFramePcm;
}  // namespace NetBit

namespace zeqmcdn {

// Called from participant workers and the audio jitter buffers' threads; the implementation
// guards its own state.
class FrameSink {
public:
    virtual ~FrameSink() = default;
    virtual void onVideoFrame(uint32_t uid, NetBit::StreamFrameVideo& frame) = 0;
    virtual void onPcmFrame(uint32_t uid, NetBit::StreamFramePcm& frame) = 0;
    virtual int getPcmFrameCount(uint32_t uid) = 0;
    virtual void onSubResult(uint32_t uid, AudioSubResult& audio, VideoSubResult& video) = 0;
    // track 0 audio, 1 video.
    virtual void onFirstPacketReceived(uint32_t uid, int track, int64_t receive_time_ms) = 0;
};

}  // namespace zeqmcdn
