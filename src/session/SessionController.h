// The facade through which the session context reaches the transport and the participants.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/CdnSettings.h"

#include "session/MCdnTransport.h"
#include "session/ParticipantManager.h"

namespace zeqmcdn {

class EngineServiceContext;
class FrameSink;
class FrameSource;

// Thread safety: forwards only; the transport and the manager guard themselves.
class SessionController {
public:
    // The transport and the participant manager are created here and live as long as this object.
    SessionController(EngineServiceContext* context, int flag);
    virtual ~SessionController();
    SessionController(const SessionController&) = delete;
    SessionController& operator=(const SessionController&) = delete;

    int StartSession(const char* url, const char* sfu_ip, const char* sfu_port, const MCdnTransportConfig& config);
    int StopSession();
    bool NeedReconnect(bool& immediate) { return mTransport->NeedReconnect(immediate); }
    int64_t NextReconnectCheck() const { return mTransport->NextReconnectCheck(); }
    bool RetrieveConnStateChangeMsg(MCdnTransport::ConnState& state) {
        return mTransport->RetrieveConnStateChangeMsg(state);
    }
    MCdnTransport::ConnState GetConnState() const { return mTransport->GetConnState(); }
    int64_t GetTotalPackeRx() const { return mTransport->GetTotalPackeRx(); }

    void BroadcastConnState(MCdnTransport::ConnState state);
    void OnSessionStarted();
    void OnSessionBroken();
    bool IsStreamBroken();
    uint32_t GetUserCount();

    uint32_t AddRemoteParticipant(const std::string& url, FrameSink* sink, const RemoteParticipantConfig& cfg);
    uint32_t AddLocalParticipant(const std::string& msid, FrameSource* source, const LocalParticipantConfig& cfg);
    void RemoveRemoteParticipant(uint32_t uid);
    int Subscribe(uint32_t uid, bool audio, bool video);
    int Publish(bool audio, bool video);
    int64_t GetUid(const std::string& url);
    void GetUserList(std::vector<uint32_t>& ids);
    void ProfileData();
    int RemoteParticipantSendPLI(uint32_t uid);
    int SetLocalParticipantInputBitrate(int bps);

    MCdnTransport* Transport() { return mTransport.get(); }
    ParticipantManager* Participants() { return mManager.get(); }
    EngineServiceContext* Context() const { return mContext; }
    int Flag() const { return mFlag; }

private:
    EngineServiceContext* mContext;
    int mFlag;
    std::unique_ptr<MCdnTransport> mTransport;
    std::unique_ptr<JitterBufferFactory> mBuffers;  // outlives the participants that use it
    std::unique_ptr<ParticipantManager> mManager;  // destroyed first: participants still use the transport
};

}  // namespace zeqmcdn
