#include "session/ParticipantManager.h"

#include "osal/LLog.h"
#include "osal/SystemLog.h"
#include "receive/RemoteParticipant.h"

namespace zeqmcdn {

namespace {
osal::mutex gUidLock;
uint32_t gLastUid = 0;  // guarded by gUidLock
}  // namespace

uint32_t ParticipantManager::NextUid() {
    osal::lock_guard<osal::mutex> guard(gUidLock);
    gLastUid = gLastUid + 1 < kFirstRemoteUid ? kFirstRemoteUid : gLastUid + 1;
    return gLastUid;
}

ParticipantManager::ParticipantManager(EngineServiceContext* context, MCdnTransport* transport,
                                       JitterBufferFactory* buffers, LocalParticipantFactory* publishers)
    : mContext(context), mTransport(transport), mBuffers(buffers), mPublishers(publishers) {
    if (!mTransport) osal::SysLogAssert("ParticipantManager", 31);
}

ParticipantManager::~ParticipantManager() {
    osal::lock_guard<osal::recursive_mutex> guard(mLock);
    mRemote.clear();
    mLocal.reset();
}

void ParticipantManager::BroadcastConnState(MCdnTransport::ConnState state) {
    osal::lock_guard<osal::recursive_mutex> guard(mLock);
    for (auto& p : mRemote) p.second->SetConnState(state);
    if (mLocal) mLocal->SetConnState(state);
}

void ParticipantManager::OnSessionStarted() { BroadcastConnState(MCdnTransport::CONN_CONNECTED); }

void ParticipantManager::OnSessionBroken() { BroadcastConnState(MCdnTransport::CONN_STOPPING); }

bool ParticipantManager::IsStreamBroken() {
    osal::lock_guard<osal::recursive_mutex> guard(mLock);
    bool remoteBroken = false;
    for (auto& p : mRemote) {
        if (p.second->IsStreamBroken()) {
            remoteBroken = true;
            break;
        }
    }
    return remoteBroken && (!mLocal || mLocal->IsStreamBroken());
}

uint32_t ParticipantManager::GetUserCount() {
    osal::lock_guard<osal::recursive_mutex> guard(mLock);
    return static_cast<uint32_t>(mRemote.size()) + (mLocal ? 1u : 0u);
}

uint32_t ParticipantManager::AddRemoteParticipant(const std::string& url, FrameSink* sink,
                                                  const RemoteParticipantConfig& cfg) {
    osal::lock_guard<osal::recursive_mutex> guard(mLock);
    for (auto& p : mRemote) {
        if (p.second->Name() == url) return p.first;
    }
    const uint32_t uid = NextUid();
    auto participant = std::make_unique<RemoteParticipant>(uid, url, mContext, mTransport, sink, cfg, mBuffers);
    RemoteParticipant* raw = participant.get();
    mRemote.emplace(uid, std::move(participant));
    raw->Start();
    // A participant added to a running session starts subscribing at once.
    if (mTransport && mTransport->GetConnState() == MCdnTransport::CONN_CONNECTED)
        raw->SetConnState(MCdnTransport::CONN_CONNECTED);
    VLOGI("add remote participant %s uid %u\n", url.c_str(), uid);
    return uid;
}

uint32_t ParticipantManager::AddLocalParticipant(const std::string& msid, FrameSource* source,
                                                 const LocalParticipantConfig& cfg) {
    osal::lock_guard<osal::recursive_mutex> guard(mLock);
    if (mLocal) return kLocalUid;
    if (!mPublishers) {
        VLOGW("no publisher in this build, %s not added\n", msid.c_str());
        return 0;
    }
    mLocal = mPublishers->Create(kLocalUid, msid, mContext, mTransport, source, cfg);
    if (!mLocal) return 0;
    // A publisher added to a running session starts publishing at once.
    if (mTransport && mTransport->GetConnState() == MCdnTransport::CONN_CONNECTED)
        mLocal->SetConnState(MCdnTransport::CONN_CONNECTED);
    VLOGI("add local participant %s uid %u\n", msid.c_str(), kLocalUid);
    return kLocalUid;
}

void ParticipantManager::RemoveLocalParticipant() {
    std::unique_ptr<LocalParticipantPort> gone;
    osal::lock_guard<osal::recursive_mutex> guard(mLock);
    gone = std::move(mLocal);
    gone.reset();
}

void ParticipantManager::RemoveRemoteParticipant(uint32_t uid) {
    std::unique_ptr<RemoteParticipant> gone;
    osal::lock_guard<osal::recursive_mutex> guard(mLock);
    auto it = mRemote.find(uid);
    if (it == mRemote.end()) return;
    gone = std::move(it->second);
    mRemote.erase(it);
    gone.reset();
}

int ParticipantManager::Subscribe(uint32_t uid, bool audio, bool video) {
    osal::lock_guard<osal::recursive_mutex> guard(mLock);
    auto it = mRemote.find(uid);
    return it == mRemote.end() ? -1 : it->second->Subscribe(audio, video);
}

int ParticipantManager::Publish(bool audio, bool video) {
    osal::lock_guard<osal::recursive_mutex> guard(mLock);
    return mLocal ? mLocal->Publish(audio, video) : -1;
}

int64_t ParticipantManager::GetUid(const std::string& url) {
    osal::lock_guard<osal::recursive_mutex> guard(mLock);
    for (auto& p : mRemote) {
        if (p.second->Name() == url) return p.first;
    }
    if (mLocal && mLocal->Name() == url) return kLocalUid;
    return -1;
}

void ParticipantManager::GetUserList(std::vector<uint32_t>& ids) {
    osal::lock_guard<osal::recursive_mutex> guard(mLock);
    if (mLocal) ids.push_back(kLocalUid);
    for (auto& p : mRemote) ids.push_back(p.first);  // the map keeps them in ascending order
}

void ParticipantManager::ProfileData() {
    osal::lock_guard<osal::recursive_mutex> guard(mLock);
    for (auto& p : mRemote) p.second->ProfileData();
}

int ParticipantManager::RemoteParticipantSendPLI(uint32_t uid) {
    osal::lock_guard<osal::recursive_mutex> guard(mLock);
    auto it = mRemote.find(uid);
    return it == mRemote.end() ? -1 : it->second->SendPLI();
}

int ParticipantManager::SetLocalParticipantInputBitrate(int bps) {
    osal::lock_guard<osal::recursive_mutex> guard(mLock);
    return mLocal ? mLocal->SetInputBitrate(bps) : -1;
}

void ParticipantManager::SetCurMediaTime(uint32_t uid, int64_t ms) {
    osal::lock_guard<osal::recursive_mutex> guard(mLock);
    auto it = mRemote.find(uid);
    if (it != mRemote.end()) it->second->SetCurMediaTime(ms);
}

int64_t ParticipantManager::GetRemoteCacheDuration(uint32_t uid, bool video) {
    osal::lock_guard<osal::recursive_mutex> guard(mLock);
    auto it = mRemote.find(uid);
    return it == mRemote.end() ? 0 : it->second->GetVideoCacheDuration(video);
}

RemoteParticipant* ParticipantManager::Find(uint32_t uid) {
    osal::lock_guard<osal::recursive_mutex> guard(mLock);
    auto it = mRemote.find(uid);
    return it == mRemote.end() ? nullptr : it->second.get();
}

}  // namespace zeqmcdn
