// "AJBThr" for real: packets from one thread, configuration and the video estimator's minimum delay
// from others, frames out on the render thread; under ThreadSanitizer this is the race check.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "media/StreamFrameOpusRtpPacket.h"
#include "media/StreamFramePcm.h"
#include "neteq/test/AudioFixtures.h"
#include "receive/AVPacketsStatistcs.h"
#include "receive/AVSync.h"
#include "receive/AudioJitterBuffer.h"
#include "receive/FrameSink.h"
#include "vrio/osal.h"

namespace NetBit {
namespace {

class WaitingSink : public zeqmcdn::FrameSink {
public:
    void onVideoFrame(uint32_t, StreamFrameVideo&) override {}
    void onPcmFrame(uint32_t, StreamFramePcm& f) override {
        std::lock_guard<std::mutex> g(mLock);
        pts.push_back(f.mPts);
        mCond.notify_all();
    }
    int getPcmFrameCount(uint32_t) override { return 0; }
    void onSubResult(uint32_t, zeqmcdn::AudioSubResult&, zeqmcdn::VideoSubResult&) override {}
    void onFirstPacketReceived(uint32_t, int, int64_t) override {}

    bool WaitFor(size_t frames, std::chrono::seconds bound) {
        std::unique_lock<std::mutex> g(mLock);
        return mCond.wait_for(g, bound, [&] { return pts.size() >= frames; });
    }
    std::vector<int64_t> Pts() {
        std::lock_guard<std::mutex> g(mLock);
        return pts;
    }

private:
    std::mutex mLock;
    std::condition_variable mCond;
    std::vector<int64_t> pts;
};

TEST(AudioJitterBufferThread, PlaysOnItsOwnThreadWhileOthersConfigureIt) {
    const auto packets = neteq_test::OpusEncode(neteq_test::TwoTones(48000, 1, 2000), neteq_test::OpusEncoding{});
    zeqmcdn::AVPacketsStatistcs stats(nullptr);
    zeqmcdn::AVSync sync(nullptr, &stats, true);
    WaitingSink sink;
    AudioJitterBuffer ajb("thread", &sync, nullptr, &sink, 3);
    stats.SetAudioClockRate(48000);
    sync.SetAudioClockRate(48000);

    std::atomic<bool> stop{false};
    std::thread config([&] {
        int i = 0;
        while (!stop.load()) {
            ajb.Parse("neq_ctm_acc_thd_mult", i % 2 ? "0.9" : "0.85");
            ajb.Parse("audioNackSpeed", i % 2 ? "2" : "3");
            (void)ajb.DisableNack();
            (void)ajb.GetNackRate();
            ++i;
            std::this_thread::yield();
        }
    });
    // The worker: every packet of two seconds at once (the render thread paces the output), with
    // the video estimator's minimum delay in between.
    for (size_t i = 0; i < packets.size(); ++i) {
        std::vector<uint8_t> rtp = {0x80, 111, 0, static_cast<uint8_t>(i), 0, 0, 0, 0, 0, 0, 0, 9};
        const uint32_t ts = 960u * static_cast<uint32_t>(i);
        rtp[2] = static_cast<uint8_t>(i >> 8);
        rtp[4] = static_cast<uint8_t>(ts >> 24);
        rtp[5] = static_cast<uint8_t>(ts >> 16);
        rtp[6] = static_cast<uint8_t>(ts >> 8);
        rtp[7] = static_cast<uint8_t>(ts);
        rtp.insert(rtp.end(), packets[i].begin(), packets[i].end());
        const int64_t now = osal_get_time_ms();
        uint64_t useq = 0, uts = 0;
        stats.onOneRtpPacket(rtp.data(), static_cast<int>(rtp.size()), true, &useq, &uts, now);
        sync.onPacketReceived(3, 0, static_cast<int64_t>(uts), now);
        auto f = std::make_unique<StreamFrameOpusRtpPacket>();
        ASSERT_TRUE(f->CopyFrame(3, rtp.data(), static_cast<int>(rtp.size()), static_cast<int>(rtp.size()), 0, false));
        ASSERT_EQ(f->ParseHeader(), 0);
        sync.SetNewestAudioPacket(f->mHeader.mOriginTs, f->mExtendedPts);
        f->mUnwrappedTs = static_cast<int64_t>(uts);
        ajb.InsertPacket(std::move(f), 48000, 1, now, 48000);
        if (i % 25 == 0) ajb.SetMinimumPlayoutDelay(100 + static_cast<int>(i));
    }
    // A loaded machine may run the thread late, never not at all.
    EXPECT_TRUE(sink.WaitFor(50, std::chrono::seconds(60))) << "the render thread played too little";
    stop.store(true);
    config.join();
    ajb.Stop();
    const auto pts = sink.Pts();
    for (size_t i = 1; i < pts.size(); ++i) ASSERT_EQ(pts[i] - pts[i - 1], 10) << "frame " << i;
}

}  // namespace
}  // namespace NetBit
