/*
 * Owns at most one McdnContext1 session behind a heap-allocated recursive mutex and forwards calls
 * to it. Start builds, configures and starts a session only when none exists. Stop detaches the
 * session under the lock, then stops and deletes it outside the lock. Each forwarding method
 * checks for a session under the lock and returns 0 or nullptr, or does nothing, when there is
 * none. The destructor stops a session still running and then frees the name and the mutex.
 */
#include "vrio/McdnContext2.h"

#include <cstdlib>
#include <cstring>

#include "api/ConnConfig.h"
#include "api/McdnContext1.h"
#include "osal/LLog.h"
#include "osal/Mutex.h"
#include "osal/SystemLog.h"
#include "vrio/version.h"

namespace {
// The log level a facade session starts at: information.
constexpr int kFacadeLogLevel = 2;
}  // namespace

McdnContext2::McdnContext2(const char* name)
    : mName(name ? strdup(name) : nullptr), mSession(nullptr), mLock(new osal::recursive_mutex()) {}

McdnContext2::~McdnContext2() {
    bool running = false;
    {
        // The session is only read under the lock here; Stop takes the lock itself and does its
        // teardown outside it.
        osal::lock_guard<osal::recursive_mutex> guard(*mLock);
        running = mSession != nullptr;
    }
    if (running) {
        // The owner should have stopped it; its threads would otherwise outlive what they call.
        osal::SysLogAssert("~McdnContext2", __LINE__);
        Stop();
    }
    std::free(mName);
    // The mutex goes last, after Stop has finished taking and releasing it.
    delete mLock;
}

void McdnContext2::Start(const char*, const char* url, LogFunction log, void* logUser, MessageHandler handler,
                         void* handlerUser, bool autoReconnect) {
    osal::lock_guard<osal::recursive_mutex> guard(*mLock);
    // A second Start while a session exists is ignored, including its url, callbacks and reconnect
    // flag.
    if (mSession) return;
    auto* session = new McdnContext1(mName);
    // The settings start from the new session's own values, are changed here, and go back in
    // through session->Start.
    zeqmcdn::CdnSettings settings = session->GetSetting();
    settings.autoReconnect = autoReconnect;
    // "No buffering given" means the connection interface's default, never -1 downstream.
    if (settings.subscribe.bufferingDurationMs == -1) {
        settings.subscribe.bufferingDurationMs = zeqnet::DefaultConnConfig().BufferingDuration;
    }
    session->SetMsgHandler(handler, handlerUser);
    session->SetLogFunc(log != nullptr, log, logUser, false, false, false,
                        static_cast<zeqmcdn::EngineService::loglevel>(kFacadeLogLevel));
    VLOGI("Net sdk version %s\n", VRIO_SDK_VERSION);
    session->Start(url, settings);
    // The lock is held until the session is published, so the forwarding methods wait rather than
    // see a half-started session.
    mSession = session;
}

void McdnContext2::Stop() {
    McdnContext1* session = nullptr;
    {
        osal::lock_guard<osal::recursive_mutex> guard(*mLock);
        // Stop with no session, or a second Stop, returns at once.
        if (!mSession) return;
        VLOGI("Stop and delete net sdk stack\n");
        session = mSession;
        // After this, concurrent forwarders see no session and return 0, nullptr or nothing.
        mSession = nullptr;
    }
    // Outside the lock: destruction joins threads whose callbacks may call back into this facade.
    session->Stop();
    delete session;
}

uint32_t McdnContext2::AddLocalParticipant(const char* msid) {
    osal::lock_guard<osal::recursive_mutex> guard(*mLock);
    // Answers 0 when no session exists; the same holds for the other counting and adding methods
    // below.
    return mSession ? mSession->AddLocalParticipant(msid) : 0;
}

uint32_t McdnContext2::AddRemoteParticipant(const char* url) {
    osal::lock_guard<osal::recursive_mutex> guard(*mLock);
    return mSession ? mSession->AddRemoteParticipant(url) : 0;
}

uint32_t McdnContext2::GetUserCount() {
    osal::lock_guard<osal::recursive_mutex> guard(*mLock);
    return mSession ? mSession->GetUserCount() : 0;
}

void McdnContext2::Publish(bool audio, bool video) {
    osal::lock_guard<osal::recursive_mutex> guard(*mLock);
    if (mSession) mSession->Publish(audio, video);
}

void McdnContext2::Subscribe(uint32_t uid, bool audio, bool video) {
    osal::lock_guard<osal::recursive_mutex> guard(*mLock);
    if (mSession) mSession->Subscribe(uid, audio, video);
}

NetBit::StreamFrameBase* McdnContext2::GetOneFrame() {
    osal::lock_guard<osal::recursive_mutex> guard(*mLock);
    return mSession ? mSession->GetFrameRoundRobin() : nullptr;
}

void McdnContext2::SendOneFrame(NetBit::StreamFrameBase* frame) {
    osal::lock_guard<osal::recursive_mutex> guard(*mLock);
    // With no session the frame is deleted here rather than sent.
    if (mSession) mSession->SendFrame(frame);
    else delete frame;
}

// Takes no lock, because it touches no session state.
void McdnContext2::DeleteFrame(NetBit::StreamFrameBase* frame) { delete frame; }
