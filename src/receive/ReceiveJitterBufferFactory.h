// The jitter buffers a session's participants get: the video jitter buffer, whose frames the
// participant's worker takes out, and the audio jitter buffer, whose render thread delivers PCM to
// the participant's frame sink itself.
#pragma once

#include "receive/JitterBufferPorts.h"

namespace zeqmcdn {

// Thread safety: stateless; any participant worker may call it.
class ReceiveJitterBufferFactory : public JitterBufferFactory {
public:
    std::unique_ptr<VideoJitterBufferPort> CreateVideo(EngineServiceContext* ctx, const JitterBufferSettings& s) override;
    std::unique_ptr<AudioJitterBufferPort> CreateAudio(EngineServiceContext* ctx, const JitterBufferSettings& s) override;
};

}  // namespace zeqmcdn
