#include "api/McdnContext0.h"

#include <iterator>
#include <new>

#include "osal/LLog.h"
#include "osal/SystemLog.h"
#include "vrio/osal.h"

namespace zeqmcdn {

McdnContext0::~McdnContext0() { RemoveAllUserMediaData(); }

UserMediaData* McdnContext0::LockUser(uint32_t uid, bool create) {
    mUserLock.lock();
    auto it = mUsers.find(uid);
    if (it != mUsers.end()) return it->second.get();
    if (!create || mClosed.count(uid) != 0) {
        mUserLock.unlock();
        return nullptr;
    }
    auto* db = static_cast<NetBit::DatabaseManager*>(GetUserData());
    std::unique_ptr<UserMediaData> user(new (std::nothrow) UserMediaData(
        uid, mHighInterleaveDelay.load(std::memory_order_relaxed), osal_get_time_ms(),
        static_cast<EngineServiceContext*>(this), db, OutputQueueConfig::From(GetConfigDataCenter())));
    if (!user) {
        mUserLock.unlock();
        return nullptr;
    }
    UserMediaData* raw = user.get();
    mUsers.emplace(uid, std::move(user));
    return raw;
}

void McdnContext0::UnlockUser(UserMediaData* user) {
    if (user) mUserLock.unlock();
}

UserMediaData* McdnContext0::SinkUser(uint32_t uid, const char* what) {
    {
        osal::lock_guard<osal::recursive_mutex> guard(mUserLock);
        if (mClosed.count(uid) != 0) {
            VLOGD("%s: user %u is closed until its session is over; ignored\n", what, uid);
            return nullptr;
        }
    }
    UserMediaData* user = LockUser(uid, true);
    if (!user) osal::SysLogAssert(what, __LINE__);
    return user;
}

void McdnContext0::onVideoFrame(uint32_t uid, NetBit::StreamFrameVideo& frame) {
    if (UserMediaData* user = SinkUser(uid, "PushVideoFrame")) {
        user->PushVideoFrame(frame);
        UnlockUser(user);
    }
}

void McdnContext0::onPcmFrame(uint32_t uid, NetBit::StreamFramePcm& frame) {
    if (UserMediaData* user = SinkUser(uid, "PushPcmFrame")) {
        user->PushPcmFrame(frame);
        UnlockUser(user);
    }
}

int McdnContext0::getPcmFrameCount(uint32_t uid) {
    UserMediaData* user = SinkUser(uid, "getPcmFrameCount");
    if (!user) return 0;
    const int n = user->GetAudioQueueFrames();
    UnlockUser(user);
    return n;
}

void McdnContext0::onSubResult(uint32_t uid, AudioSubResult& audio, VideoSubResult& video) {
    VLOGI("user %u stream: audio %d ssrc %u codec %d %d Hz (clock %d) x%d, video %d ssrc %u codec %d %dx%d\n", uid,
          audio.subscribed ? 1 : 0, audio.ssrc, audio.codec, audio.sampleRate, audio.clockRate, audio.channels,
          video.subscribed ? 1 : 0, video.ssrc, video.codec, video.width, video.height);
    if (UserMediaData* user = SinkUser(uid, "onSubResult")) {
        user->SetSubResult(audio, video);
        UnlockUser(user);
    }
}

void McdnContext0::onFirstPacketReceived(uint32_t uid, int track, int64_t receive_time_ms) {
    if (UserMediaData* user = SinkUser(uid, "onFirstPacketReceived")) {
        user->SetFirstPacketTime(track, receive_time_ms);
        UnlockUser(user);
    }
}

uint32_t McdnContext0::GetUidOfNthUser(uint32_t n) {
    osal::lock_guard<osal::recursive_mutex> guard(mUserLock);
    if (mUsers.empty()) return 0;
    auto it = mUsers.begin();
    std::advance(it, n % mUsers.size());
    return it->first;
}

void McdnContext0::RemoveUserMediaData(uint32_t uid) {
    osal::lock_guard<osal::recursive_mutex> guard(mUserLock);
    mUsers.erase(uid);
}

void McdnContext0::RemoveAllUserMediaData() {
    osal::lock_guard<osal::recursive_mutex> guard(mUserLock);
    for (const auto& entry : mUsers) mClosed.insert(entry.first);
    mUsers.clear();
}

void McdnContext0::ReopenRemovedUsers() {
    osal::lock_guard<osal::recursive_mutex> guard(mUserLock);
    mClosed.clear();
}

size_t McdnContext0::UserMediaCount() {
    osal::lock_guard<osal::recursive_mutex> guard(mUserLock);
    return mUsers.size();
}

NetBit::StreamFrameBase* McdnContext0::GetFrame(uint32_t uid, int64_t* ts) {
    UserMediaData* user = LockUser(uid, false);
    if (!user) return nullptr;
    NetBit::StreamFrameBase* frame = user->GetFrame(ts);
    UnlockUser(user);
    return frame;
}

bool McdnContext0::GetAudioPcm(uint32_t uid, NetBit::StreamFramePcm& frame) {
    UserMediaData* user = LockUser(uid, false);
    if (!user) return false;
    const bool got = user->GetAudioPcm(frame);
    if (got) frame.mUid = uid;
    UnlockUser(user);
    return got;
}

NetBit::StreamFrameVideo* McdnContext0::GetVideoFrame(uint32_t uid) {
    UserMediaData* user = LockUser(uid, false);
    if (!user) return nullptr;
    NetBit::StreamFrameVideo* frame = user->GetVideoFrame();
    if (frame) frame->mUid = uid;
    UnlockUser(user);
    return frame;
}

int64_t McdnContext0::PeekAudioFrameTs(uint32_t uid) {
    UserMediaData* user = LockUser(uid, false);
    if (!user) return 0;
    const int64_t ts = user->PeekAudioFrameTs();
    UnlockUser(user);
    return ts;
}

int64_t McdnContext0::PeekVideoFrameTs(uint32_t uid) {
    UserMediaData* user = LockUser(uid, false);
    if (!user) return 0;
    const int64_t ts = user->PeekVideoFrameTs();
    UnlockUser(user);
    return ts;
}

}  // namespace zeqmcdn
