#include "receive/ReceiveJitterBufferFactory.h"

#include "receive/AudioJitterBuffer.h"
#include "receive/VideoJitterBuffer.h"

namespace zeqmcdn {

std::unique_ptr<VideoJitterBufferPort> ReceiveJitterBufferFactory::CreateVideo(EngineServiceContext* ctx,
                                                                               const JitterBufferSettings& s) {
    auto vjb = std::make_unique<NetBit::VideoJitterBuffer>("videoJitterBuffer", s.avSync, ctx, s.uid);
    vjb->Config(s.adaptive, s.targetDelayMs, s.msid);
    if (s.adaptive) vjb->SetAvStat(s.stats);
    return vjb;
}

std::unique_ptr<AudioJitterBufferPort> ReceiveJitterBufferFactory::CreateAudio(EngineServiceContext* ctx,
                                                                               const JitterBufferSettings& s) {
    auto ajb = std::make_unique<NetBit::AudioJitterBuffer>("audioJitterBuffer", s.avSync, ctx, s.sink, s.uid);
    ajb->Config(s.adaptive, s.targetDelayMs, s.msid);
    ajb->SetAudioClockWatcher(s.audioClockWatcher);
    return ajb;
}

}  // namespace zeqmcdn
