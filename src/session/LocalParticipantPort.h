// The local participant (the publisher, user id 1) as the participant manager sees it. The publish
// path comes with its own folder and installs a factory; without one the manager's local slot
// stays empty and a publish open gets no user id.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "engine/CdnSettings.h"
#include "session/MCdnTransport.h"

namespace zeqmcdn {

class EngineServiceContext;
class FrameSource;

// Called under the participant manager's mutex only.
class LocalParticipantPort {
public:
    virtual ~LocalParticipantPort() = default;
    // The name it was added under (the publish msid).
    virtual const std::string& Name() const = 0;
    virtual void SetConnState(MCdnTransport::ConnState state) = 0;
    virtual bool IsStreamBroken() = 0;
    // 0, or -1 when refused.
    virtual int Publish(bool audio, bool video) = 0;
    virtual int SetInputBitrate(int bps) = 0;
};

// Makes the local participant when the session context adds the publisher. Thread safety: called
// under the participant manager's mutex.
class LocalParticipantFactory {
public:
    virtual ~LocalParticipantFactory() = default;
    // The participant registers with `transport` as user `uid` and observes `source` while it lives.
    virtual std::unique_ptr<LocalParticipantPort> Create(uint32_t uid, const std::string& name,
                                                         EngineServiceContext* context, MCdnTransport* transport,
                                                         FrameSource* source, const LocalParticipantConfig& cfg) = 0;
};

}  // namespace zeqmcdn
