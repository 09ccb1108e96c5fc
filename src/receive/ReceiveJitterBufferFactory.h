// The jitter buffers a session's participants get: the video jitter buffer; no audio buffer yet
// (the participant then keeps audio statistics and NACK running and hands no audio on).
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
