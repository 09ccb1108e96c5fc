#include "engine/MessageProcesser.h"

#include "engine/EngineServiceContext.h"
#include "osal/LLog.h"

namespace zeqmcdn {

namespace {
// Every post wakes the thread; this bound only keeps an idle wait finite (a lost wake-up would
// cost at most this much delay).
constexpr int kIdleWaitMs = 1000;

// The wait's predicate: 1 while there is nothing to deliver and no stop to act on.
struct WaitState {
    std::deque<Message>* queue;
    std::atomic<bool>* stop;
};
osal_bool_t NothingToDeliver(void* arg) {
    auto* state = static_cast<WaitState*>(arg);
    return state->queue->empty() && !state->stop->load(std::memory_order_acquire) ? 1 : 0;
}
}  // namespace

MessageProcesser::MessageProcesser(EngineServiceContext* owner) : mOwner(owner) {
    mThread = osal::thread(ThreadEntry, this);
}

MessageProcesser::~MessageProcesser() {
    {
        osal::lock_guard<osal::mutex> guard(mMutex);
        mStop.store(true, std::memory_order_release);
        mCond.notify_one();
    }
    mThread.join();
    ClearMessageQueue();
}

void MessageProcesser::QueueMessage(const Message* msg) {
    if (!msg) return;
    osal::lock_guard<osal::mutex> guard(mMutex);
    if (mQueue.size() > kCapacity) mQueue.pop_front();
    mQueue.push_back(*msg);
    mCond.notify_one();
}

int MessageProcesser::DequeueMessage(Message* out) {
    osal::lock_guard<osal::mutex> guard(mMutex);
    if (mQueue.empty()) return -1;
    *out = std::move(mQueue.front());
    mQueue.pop_front();
    return 0;
}

void MessageProcesser::ClearMessageQueue() {
    Message drop;
    while (DequeueMessage(&drop) == 0) {
    }
}

size_t MessageProcesser::Size() {
    osal::lock_guard<osal::mutex> guard(mMutex);
    return mQueue.size();
}

void MessageProcesser::ThreadEntry(void* self) { static_cast<MessageProcesser*>(self)->Run(); }

void MessageProcesser::Run() {
    osal::SetCurrentThreadName("MessageOutputThr");
    Message msg;
    for (;;) {
        {
            osal::lock_guard<osal::mutex> guard(mMutex);
            WaitState state{&mQueue, &mStop};
            if (NothingToDeliver(&state)) mCond.wait_for(&mMutex, kIdleWaitMs, &NothingToDeliver, &state);
            // The stop flag ends the thread only once the queue is empty: everything posted before
            // the processor's destruction is delivered first.
            if (mQueue.empty()) {
                if (mStop.load(std::memory_order_acquire)) return;
                continue;
            }
            msg = std::move(mQueue.front());
            mQueue.pop_front();
        }
        EngineServiceContext::MsgHandler handler = nullptr;
        void* user = nullptr;
        mOwner->GetMsgHandler(&handler, &user);
        if (!handler) continue;
        const long long length = static_cast<long long>(msg.text.size()) + 1;
        VLOGI("msg: %s, len: %lld\n", msg.text.c_str(), length);
        handler(user, msg.code, &msg.text[0], length);
    }
}

}  // namespace zeqmcdn
