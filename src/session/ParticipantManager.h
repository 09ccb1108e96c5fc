// The participants of one connection: the remote participants by user id and the local
// participant's slot, with the connection-level events fanned out to them.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/CdnSettings.h"
#include "osal/Mutex.h"
#include "session/MCdnTransport.h"

namespace zeqmcdn {

class EngineServiceContext;
class FrameSink;
class FrameSource;
class JitterBufferFactory;
class RemoteParticipant;

// Thread safety: every operation holds the manager's recursive mutex. Participants are destroyed
// under it (their destructors leave the transport and join their workers; no worker ever takes
// this mutex).
class ParticipantManager {
public:
    static constexpr uint32_t kLocalUid = 1;
    static constexpr uint32_t kFirstRemoteUid = 10;

    // `transport` must outlive the manager; `buffers` (optional) makes the jitter buffers.
    ParticipantManager(EngineServiceContext* context, MCdnTransport* transport, JitterBufferFactory* buffers = nullptr);
    virtual ~ParticipantManager();
    ParticipantManager(const ParticipantManager&) = delete;
    ParticipantManager& operator=(const ParticipantManager&) = delete;

    // Connection events: started and broken go to every participant once per change.
    virtual void BroadcastConnState(MCdnTransport::ConnState state);
    virtual void OnSessionStarted();
    virtual void OnSessionBroken();
    // True when a remote participant reports a broken stream (and no local participant is there
    // to say otherwise).
    virtual bool IsStreamBroken();
    virtual uint32_t GetUserCount();

    // The id of the participant of that stream: an existing one, else a new one (ids from 10 up,
    // process-wide).
    virtual uint32_t AddRemoteParticipant(const std::string& url, FrameSink* sink, const RemoteParticipantConfig& cfg);
    // The publishing side is not part of this library yet: 0.
    virtual uint32_t AddLocalParticipant(const std::string& msid, FrameSource* source, const LocalParticipantConfig& cfg);
    virtual void RemoveRemoteParticipant(uint32_t uid);
    // 0, or -1 for an unknown user.
    virtual int Subscribe(uint32_t uid, bool audio, bool video);
    virtual int Publish(bool audio, bool video);
    // The user id of a stream URL, or -1.
    virtual int64_t GetUid(const std::string& url);
    virtual void GetUserList(std::vector<uint32_t>& ids);
    virtual void ProfileData();
    virtual int RemoteParticipantSendPLI(uint32_t uid);
    virtual int SetLocalParticipantInputBitrate(int bps);
    virtual void SetCurMediaTime(uint32_t uid, int64_t ms);
    virtual int64_t GetRemoteCacheDuration(uint32_t uid, bool video);

    // For tests: the participant of a user (valid while the manager keeps it).
    RemoteParticipant* Find(uint32_t uid);

private:
    static uint32_t NextUid();

    EngineServiceContext* mContext;
    MCdnTransport* mTransport;
    JitterBufferFactory* mBuffers;
    osal::recursive_mutex mLock;
    std::map<uint32_t, std::unique_ptr<RemoteParticipant>> mRemote;  // guarded by mLock
};

}  // namespace zeqmcdn
