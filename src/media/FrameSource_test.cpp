// The publish-side frame source: frames reach the registered observer and are deleted after,
// frames without a publisher are deleted, and a deregistered observer is never called again.
#include "media/FrameSource.h"

#include <gtest/gtest.h>

#include <atomic>

#include "media/StreamFrameBase.h"
#include "osal/Thread.h"
#include "vrio/osal.h"

namespace zeqmcdn {
namespace {

std::atomic<int> gDeleted{0};

class CountedFrame : public NetBit::StreamFrameBase {
public:
    ~CountedFrame() override { ++gDeleted; }
};

class Recorder : public FrameSource::Observer {
public:
    void OnFrame(NetBit::StreamFrameBase* frame) override {
        inCall = true;
        last = frame;
        ++frames;
        deletedBefore = gDeleted.load();
        osal_sleep_ms(1);  // a publisher takes its time with a frame
        inCall = false;
    }
    std::atomic<bool> inCall{false};
    std::atomic<int> frames{0};
    NetBit::StreamFrameBase* last = nullptr;
    int deletedBefore = -1;
};

TEST(FrameSource, ObserverSeesEachFrameBeforeItIsDeleted) {
    gDeleted = 0;
    FrameSource source;
    Recorder r;
    source.SendFrame(new CountedFrame);  // nobody publishes: deleted
    EXPECT_EQ(1, gDeleted.load());
    EXPECT_EQ(0, r.frames.load());
    source.RegisterObserver(&r);
    auto* frame = new CountedFrame;
    source.SendFrame(frame);
    EXPECT_EQ(1, r.frames.load());
    EXPECT_EQ(frame, r.last);
    EXPECT_EQ(1, r.deletedBefore) << "deleted only after the observer";
    EXPECT_EQ(2, gDeleted.load());
    source.SendFrame(nullptr);
    EXPECT_EQ(1, r.frames.load());
    source.DeregisterObserver();
    source.SendFrame(new CountedFrame);
    EXPECT_EQ(1, r.frames.load());
    EXPECT_EQ(3, gDeleted.load());
}

struct Sender {
    FrameSource* source = nullptr;
    std::atomic<bool> quit{false};
};

void SendUntilQuit(void* arg) {
    osal::SetCurrentThreadName("FrameSender");
    auto* s = static_cast<Sender*>(arg);
    while (!s->quit) s->source->SendFrame(new CountedFrame);
}

// A publisher being destroyed deregisters while the player's thread sends: once the call has
// returned, the observer is out of every OnFrame and is never called again.
TEST(FrameSource, DeregisterWaitsForTheFrameInProgress) {
    FrameSource source;
    Recorder r;
    source.RegisterObserver(&r);
    Sender s;
    s.source = &source;
    osal::thread sender(SendUntilQuit, &s);
    const int64_t end = osal_get_time_ms() + 10000;
    while (r.frames.load() < 3 && osal_get_time_ms() < end) osal_sleep_ms(1);
    ASSERT_GE(r.frames.load(), 3);
    source.DeregisterObserver();
    EXPECT_FALSE(r.inCall.load());
    const int seen = r.frames.load();
    // The sender goes on; every later frame is deleted unseen.
    const int deleted = gDeleted.load();
    while (gDeleted.load() < deleted + 20 && osal_get_time_ms() < end) osal_sleep_ms(1);
    EXPECT_EQ(seen, r.frames.load());
    s.quit = true;
    sender.join();
}

}  // namespace
}  // namespace zeqmcdn
