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
#include "session/LocalParticipantPort.h"
#include "session/MCdnTransport.h"

namespace zeqmcdn {

class EngineServiceContext;
class FrameSink;
class FrameSource;
class JitterBufferFactory;
class LocalParticipantFactory;
class RemoteParticipant;

// Thread safety: every operation holds the manager's recursive mutex. Participants are destroyed
// under it (their destructors leave the transport and join their workers; no worker ever takes
// this mutex).
class ParticipantManager {
public:
    static constexpr uint32_t kLocalUid = 1;
    static constexpr uint32_t kFirstRemoteUid = 10;

    // `transport` must outlive the manager; `buffers` (optional) makes the jitter buffers,
    // `publishers` (optional) the local participant.
    ParticipantManager(EngineServiceContext* context, MCdnTransport* transport, JitterBufferFactory* buffers = nullptr,
                       LocalParticipantFactory* publishers = nullptr);
    virtual ~ParticipantManager();
    ParticipantManager(const ParticipantManager&) = delete;
    ParticipantManager& operator=(const ParticipantManager&) = delete;

    // Connection events: to every remote participant, then to the local one.
    virtual void BroadcastConnState(MCdnTransport::ConnState state);
    virtual void OnSessionStarted();
    virtual void OnSessionBroken();
    // True when a remote participant reports a broken stream and the local participant, if there
    // is one, does too.
    virtual bool IsStreamBroken();
    // Remote participants, plus one for the local participant.
    virtual uint32_t GetUserCount();

    // The id of the participant of that stream: an existing one, else a new one (ids from 10 up,
    // process-wide).
    virtual uint32_t AddRemoteParticipant(const std::string& url, FrameSink* sink, const RemoteParticipantConfig& cfg);
    // The local participant's id (1): the existing one, else a new one from the publisher factory;
    // 0 when no factory is installed (no publish path in this build).
    virtual uint32_t AddLocalParticipant(const std::string& msid, FrameSource* source, const LocalParticipantConfig& cfg);
    virtual void RemoveLocalParticipant();
    virtual void RemoveRemoteParticipant(uint32_t uid);
    // 0, or -1 for an unknown user.
    virtual int Subscribe(uint32_t uid, bool audio, bool video);
    // Forwarded to the local participant; -1 without one.
    virtual int Publish(bool audio, bool video);
    // The user id of a stream URL (a remote participant's, else 1 for the local participant's
    // name), or -1.
    virtual int64_t GetUid(const std::string& url);
    // Appends 1 for the local participant, then the remote ids in ascending order.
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
    LocalParticipantFactory* mPublishers;
    osal::recursive_mutex mLock;
    std::map<uint32_t, std::unique_ptr<RemoteParticipant>> mRemote;  // guarded by mLock
    std::unique_ptr<LocalParticipantPort> mLocal;                    // guarded by mLock
};

}  // namespace zeqmcdn
