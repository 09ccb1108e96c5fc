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
                                       JitterBufferFactory* buffers)
    : mContext(context), mTransport(transport), mBuffers(buffers) {
    if (!mTransport) osal::SysLogAssert("ParticipantManager", 31);
}

ParticipantManager::~ParticipantManager() {
    osal::lock_guard<osal::recursive_mutex> guard(mLock);
    mRemote.clear();
}

void ParticipantManager::BroadcastConnState(MCdnTransport::ConnState state) {
    osal::lock_guard<osal::recursive_mutex> guard(mLock);
    for (auto& p : mRemote) p.second->SetConnState(state);
}

void ParticipantManager::OnSessionStarted() { BroadcastConnState(MCdnTransport::CONN_CONNECTED); }

void ParticipantManager::OnSessionBroken() { BroadcastConnState(MCdnTransport::CONN_STOPPING); }

bool ParticipantManager::IsStreamBroken() {
    osal::lock_guard<osal::recursive_mutex> guard(mLock);
    for (auto& p : mRemote) {
        if (p.second->IsStreamBroken()) return true;
    }
    return false;
}

uint32_t ParticipantManager::GetUserCount() {
    osal::lock_guard<osal::recursive_mutex> guard(mLock);
    return static_cast<uint32_t>(mRemote.size());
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

uint32_t ParticipantManager::AddLocalParticipant(const std::string& msid, FrameSource*, const LocalParticipantConfig&) {
    VLOGW("no publisher in this build, %s not added\n", msid.c_str());
    return 0;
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

int ParticipantManager::Publish(bool, bool) { return -1; }

int64_t ParticipantManager::GetUid(const std::string& url) {
    osal::lock_guard<osal::recursive_mutex> guard(mLock);
    for (auto& p : mRemote) {
        if (p.second->Name() == url) return p.first;
    }
    return -1;
}

void ParticipantManager::GetUserList(std::vector<uint32_t>& ids) {
    osal::lock_guard<osal::recursive_mutex> guard(mLock);
    for (auto& p : mRemote) ids.push_back(p.first);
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

int ParticipantManager::SetLocalParticipantInputBitrate(int) { return -1; }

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
