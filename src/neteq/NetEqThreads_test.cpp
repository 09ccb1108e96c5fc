// The engine under its two callers at once: a receive thread inserting packets and a render
// thread pulling frames, as the audio jitter buffer drives it. Every call must complete and every
// frame come out whole.
#include <gtest/gtest.h>

#include <atomic>

#include "neteq/test/AudioFixtures.h"
#include "neteq/test/NetEqHarness.h"
#include "osal/Thread.h"

namespace webrtc_vrio {
namespace {

struct Receiver {
    neteq_test::Harness* harness;
    const std::vector<std::vector<uint8_t>>* packets;
    std::atomic<int> inserted{0};
};

void ReceiveThread(void* arg) {
    osal::SetCurrentThreadName("NetEqRecvTest");
    auto* r = static_cast<Receiver*>(arg);
    for (size_t i = 0; i < r->packets->size(); ++i) {
        if (i % 17 == 16) continue;  // some losses
        r->harness->Insert(static_cast<uint16_t>(i), 960u * static_cast<uint32_t>(i), (*r->packets)[i],
                           static_cast<int64_t>(20 * i));
        r->inserted.fetch_add(1, std::memory_order_relaxed);
    }
}

TEST(NetEqThreadsTest, InsertAndPullConcurrently) {
    neteq_test::OpusEncoding enc;
    enc.channels = 2;
    const auto packets = neteq_test::OpusEncode(neteq_test::TwoTones(48000, 2, 4000), enc);
    neteq_test::Harness h(48000, 2);
    Receiver r{&h, &packets};
    osal::thread receiver(ReceiveThread, &r);
    webrtc::AudioFrame frame;
    bool muted = false;
    bool stereo = false;  // mono until the first stereo packet has been seen, stereo from then on
    for (size_t k = 0; k < 2 * packets.size(); ++k) {
        const int ret = h.neteq()->GetAudio(&frame, &muted);
        if (ret == 0) {
            EXPECT_EQ(frame.samples_per_channel_, 480u);
            if (stereo) {
                EXPECT_EQ(frame.num_channels_, 2u);
            }
            stereo = frame.num_channels_ == 2;
        }
        (void)h.neteq()->CurrentDelayMs();
        (void)h.neteq()->GetNackList(10);
    }
    receiver.join();
    EXPECT_GT(r.inserted.load(), 0);
    NetEqNetworkStatistics stats;
    EXPECT_EQ(h.neteq()->NetworkStatistics(&stats), 0);
}

}  // namespace
}  // namespace webrtc_vrio
