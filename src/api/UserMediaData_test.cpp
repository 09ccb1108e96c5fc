// The output queues on simulated time: the start of audio and video, dropping, A/V order, the
// start-up water level, smoothing, and the freeze, jank and latency figures.
#include "api/UserMediaData.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "api/OutputQueueTestKit.h"
#include "osal/TestClock.h"

namespace zeqmcdn {
namespace {

using testing_support::kCorrupted;
using testing_support::kKey;
using testing_support::kSps;
using testing_support::Pcm;
using testing_support::SinkContext;
using testing_support::Video;

constexpr uint32_t kUid = 77;

class OutputQueueTest : public testing::Test {
protected:
    // Creates the user's database entry first, so the values the user stores under kUid have a
    // row. The user is stamped with the simulated clock's current time and has highInterleaveDelay
    // set.
    std::unique_ptr<UserMediaData> MakeUser(const OutputQueueConfig& config = OutputQueueConfig()) {
        db_create(ctx.Db(), kUid);
        return std::make_unique<UserMediaData>(kUid, true, clock.Now(), static_cast<EngineServiceContext*>(&ctx),
                                               ctx.Db(), config);
    }
    // What one read hands out: "a<ts>", "v<ts>" or "-".
    static std::string Read(UserMediaData& user) {
        int64_t ts = 0;
        // GetFrame hands ownership to the caller, so the unique_ptr frees every frame a read
        // returns.
        std::unique_ptr<NetBit::StreamFrameBase> f(user.GetFrame(&ts));
        if (!f) return "-";
        EXPECT_EQ(f->mUid, kUid);
        // The timestamp out-parameter must equal the frame's own decoding timestamp.
        EXPECT_EQ(ts, f->mDts);
        return (f->GetFormat() == NetBit::kStreamFormatPcm ? "a" : "v") + std::to_string(f->mDts);
    }
    static void PushVideo(UserMediaData& user, int64_t ts, int32_t flags) { user.PushVideoFrame(*Video(ts, flags)); }
    static void PushAudio(UserMediaData& user, int64_t ts) {
        user.PushPcmFrame(*Pcm(ts));
    }

    // Time moves only through Advance, so every gap and wait in these tests is exact.
    osal::SimulatedClock clock{1700000000000LL};
    SinkContext ctx;
};

// With a cap of 5 frames, two queued frames never leave, and the third opens audio output. After
// that, a push onto a full queue hands a frame back through the caller's object instead of growing
// the queue.
TEST_F(OutputQueueTest, AudioOpensAtTheThirdFrameAndAFullQueueGivesBackTheOldest) {
    OutputQueueConfig config;
    config.maxAudioQueueLength = 5;
    auto user = MakeUser(config);
    PushAudio(*user, 1000);
    PushAudio(*user, 1020);
    EXPECT_EQ(Read(*user), "-") << "two frames never leave";
    EXPECT_EQ(user->PeekAudioFrameTs(), 0);
    PushAudio(*user, 1040);
    EXPECT_EQ(user->PeekAudioFrameTs(), 1000);
    for (int64_t ts = 1060; ts <= 1100; ts += 20) PushAudio(*user, ts);  // 6 queued
    auto overflow = Pcm(1120);
    user->PushPcmFrame(*overflow);
    EXPECT_EQ(overflow->mDts, 1020) << "the oldest frame comes back to the caller";
    EXPECT_EQ(user->GetAudioQueueFrames(), 5);
    // The five 20 ms frames queued, 1040 through 1120, give 100 ms.
    EXPECT_EQ(user->GetAudioQueueLengthMs(), 100);
    std::vector<std::string> reads;
    for (int i = 0; i < 6; ++i) reads.push_back(Read(*user));
    EXPECT_EQ(reads, (std::vector<std::string>{"a1040", "a1060", "a1080", "a1100", "a1120", "-"}));

    // The audio-open message is expected exactly once, with both cost fields 0.
    const std::vector<std::string> opened = ctx.Flushed().TextsOf(136);
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_NE(opened[0].find("who=77,desc=\"id:77,cost1:0,cost2:0\""), std::string::npos) << opened[0];
}

// Trace: 1000 (no key) and 1040 (key without parameter sets) are dropped. 1080 (key with SPS)
// opens video and 1120 follows. The corrupted 1160 is dropped, and so is 1200 while waiting for a
// key frame. 1240 resumes and 1280 follows. That is 8 pushed minus 4 dropped, so 4 kept.
TEST_F(OutputQueueTest, VideoWaitsForParameterSetsAndACorruptedFrameForTheNextKeyFrame) {
    auto user = MakeUser();
    const struct {
        int64_t ts;
        int32_t flags;
    } pushes[] = {{1000, 0},          {1040, kKey}, {1080, kKey | kSps}, {1120, 0},
                  {1160, kCorrupted}, {1200, 0},    {1240, kKey},        {1280, 0}};
    for (const auto& p : pushes) PushVideo(*user, p.ts, p.flags);
    std::vector<std::string> reads;
    for (int i = 0; i < 5; ++i) reads.push_back(Read(*user));
    EXPECT_EQ(reads, (std::vector<std::string>{"v1080", "v1120", "v1240", "v1280", "-"}));
    EXPECT_EQ(user->VideoFramesKept(), 4);
}

// Audio at 1000, 1020 and 1040 and video at 1010 and 1030 are merged by decoding timestamp.
TEST_F(OutputQueueTest, AudioAndVideoLeaveInTimestampOrder) {
    auto user = MakeUser();
    for (int64_t ts : {1000, 1020, 1040}) PushAudio(*user, ts);
    PushVideo(*user, 1010, kKey | kSps);
    PushVideo(*user, 1030, 0);
    std::vector<std::string> reads;
    for (int i = 0; i < 6; ++i) reads.push_back(Read(*user));
    EXPECT_EQ(reads, (std::vector<std::string>{"a1000", "v1010", "a1020", "v1030", "a1040", "-"}));
}

// 1201 frames are pushed: a key at 1000, 599 deltas, a key at 25000 and 600 deltas. The 1201st
// push meets the default cap of 1200, so exactly one frame goes: the delta at 24960, just before
// the second key frame.
TEST_F(OutputQueueTest, AFullVideoQueueDropsTheTailOfItsFirstGroupOnce) {
    auto user = MakeUser();
    PushVideo(*user, 1000, kKey | kSps);
    for (int i = 1; i < 600; ++i) PushVideo(*user, 1000 + i * 40, 0);
    PushVideo(*user, 1000 + 600 * 40, kKey);
    for (int i = 601; i < 1201; ++i) PushVideo(*user, 1000 + i * 40, 0);
    EXPECT_EQ(user->GetVideoQueueFrames(), 1200);
    EXPECT_EQ(Read(*user), "v1000");
    // GetVideoFrame also hands ownership out, hence the delete. These 598 reads take 1040 through
    // 24920, so the next frame shows whether 24960 is gone.
    for (int i = 1; i < 599; ++i) delete user->GetVideoFrame();
    EXPECT_EQ(user->PeekVideoFrameTs(), 1000 + 600 * 40) << "the frame before the second key frame went";
    // The overflow report is expected once, with the size at the push, the cap and the drop count.
    const std::vector<std::string> reports = ctx.Flushed().TextsOf(20062);
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_NE(reports[0].find("desc=\"sz:1201,cap:1200,drop:1\""), std::string::npos) << reports[0];
}

// Cap 10, and 40 frames follow one key frame. The queue still stays at 10, the first key frame
// survives, and reads still begin at 1000. Emptying the queue ends the overflow episode. Eleven
// more pushes overflow again, so two reports are expected in all: one per episode, not one per
// overflow.
TEST_F(OutputQueueTest, AFullQueueWithoutASecondKeyFrameStaysBoundedAndReportsOncePerEpisode) {
    OutputQueueConfig config;
    config.maxVideoQueueLength = 10;
    auto user = MakeUser(config);
    PushVideo(*user, 1000, kKey | kSps);
    for (int i = 1; i < 40; ++i) PushVideo(*user, 1000 + i * 40, 0);
    EXPECT_EQ(user->GetVideoQueueFrames(), 10);
    PushVideo(*user, 1000 + 40 * 40, kKey);  // the stream goes on at the next key frame
    PushVideo(*user, 1000 + 41 * 40, 0);
    EXPECT_EQ(user->GetVideoQueueFrames(), 10) << "the group before it was thinned";
    EXPECT_EQ(Read(*user), "v1000");
    for (int i = 0; i < 9; ++i) delete user->GetVideoFrame();
    EXPECT_EQ(user->GetVideoQueueFrames(), 0);
    for (int i = 42; i < 53; ++i) PushVideo(*user, 1000 + i * 40, 0);  // overflows again: a new episode
    EXPECT_EQ(ctx.Flushed().TextsOf(20062).size(), 2u);
}

TEST_F(OutputQueueTest, AGapBetweenVideoOutputsIsJankAndAFreeze) {
    auto user = MakeUser();
    // Video 1000 is a key frame with parameter sets; 1040 and 1080 are deltas.
    for (int i = 0; i < 3; ++i) PushVideo(*user, 1000 + i * 40, i == 0 ? kKey | kSps : 0);
    EXPECT_EQ(Read(*user), "v1000");
    EXPECT_EQ(user->GetJankTime(false), 0) << "the first output is late after nothing";
    clock.Advance(40);
    EXPECT_EQ(Read(*user), "v1040");
    // A 350 ms gap between outputs counts as one jank of 350 ms and produces one freeze report.
    clock.Advance(350);
    EXPECT_EQ(Read(*user), "v1080");
    EXPECT_EQ(user->GetJankTime(true), 350);
    EXPECT_EQ(user->GetJankTimes(true), 1);
    // The reset argument of the previous calls cleared the jank values.
    EXPECT_EQ(user->GetJankTime(false), 0);
    const std::vector<std::string> freezes = ctx.Flushed().TextsOf(151);
    ASSERT_EQ(freezes.size(), 1u);
    EXPECT_NE(freezes[0].find("desc=\"ft:150,inv:0,st:1\""), std::string::npos) << freezes[0];
}

// Audio 1000 leaves first. Then twenty video frames, all at 960, are read. Each video read adds
// one latency sample against the last audio output. After the twentieth sample, the figures shown
// are stored for the user, together with per-track output counts of 20 video and 1 audio.
TEST_F(OutputQueueTest, LatencyFiguresAfterTwentySamples) {
    auto user = MakeUser();
    for (int64_t ts : {1000, 1020, 1040}) PushAudio(*user, ts);
    EXPECT_EQ(Read(*user), "a1000");
    PushVideo(*user, 960, kKey | kSps);
    for (int i = 1; i < 20; ++i) PushVideo(*user, 960, 0);
    for (int i = 0; i < 20; ++i) EXPECT_EQ(Read(*user), "v960");
    EXPECT_EQ(ctx.UserValue(kUid, "va_latency_avg"), "40");
    EXPECT_EQ(ctx.UserValue(kUid, "va_latency_max"), "-40");
    EXPECT_EQ(ctx.UserValue(kUid, "va_latency_min"), "-40");
    EXPECT_EQ(ctx.UserValue(kUid, "video_out_frame_count", false), "20");
    EXPECT_EQ(ctx.UserValue(kUid, "audio_out_frame_count", false), "1");
}

// 125 audio frames of 20 ms make 2500 ms, which is above the default high target of 2100 ms.
// Smoothing releases faster until the queue drops below the 2000 ms low target.
TEST_F(OutputQueueTest, AudioSmoothingPlaysFasterUntilTheQueueIsBelowTheLowTarget) {
    OutputQueueConfig config;
    config.audioSmoothOutput = true;
    auto user = MakeUser(config);
    for (int i = 0; i < 125; ++i) PushAudio(*user, 1000 + i * 20);  // 2500 ms
    const int64_t start = clock.Now();
    int64_t belowLowAt = -1;
    int released = 0;
    int releasedAfter = 0;
    // Every 10 ms step drains all frames due at that moment. belowLowAt records the first time the
    // queue falls under the low target.
    for (int step = 0; step < 80; ++step) {  // 800 ms in 10 ms steps
        while (Read(*user) != "-") {
            ++released;
            if (belowLowAt >= 0) ++releasedAfter;
        }
        if (belowLowAt < 0 && user->GetAudioQueueLengthMs() < 2000) belowLowAt = clock.Now() - start;
        clock.Advance(10);
    }
    // 26 frames (520 ms of audio) at 1.1 times real time take about 473 ms.
    EXPECT_NEAR(static_cast<double>(belowLowAt), 473.0, 20.0);
    // Then real time again: the remaining ~330 ms of the clock release ~16 frames.
    const double realTimeFrames = (800.0 - static_cast<double>(belowLowAt)) / 20.0;
    EXPECT_NEAR(static_cast<double>(releasedAfter), realTimeFrames, 2.0) << "released " << released;
}

TEST_F(OutputQueueTest, StartUpWaterLevelHoldsOnlyTheTracksTheStreamHas) {
    OutputQueueConfig config;
    config.outputMinBufferLength = 200;
    {
        auto audioOnly = MakeUser(config);
        // With no stream information stored, only audio holds back output. Nine frames are 180 ms,
        // short of the 200 ms minimum; the tenth reaches it.
        for (int i = 0; i < 9; ++i) PushAudio(*audioOnly, 1000 + i * 20);
        EXPECT_EQ(Read(*audioOnly), "-") << "180 ms queued";
        PushAudio(*audioOnly, 1180);
        EXPECT_EQ(Read(*audioOnly), "a1000");
    }
    {
        auto videoOnly = MakeUser(config);
        AudioSubResult audio;
        VideoSubResult video;
        // Only video is subscribed, so five 40 ms frames (160 ms) wait and the sixth releases
        // output.
        video.subscribed = true;
        videoOnly->SetSubResult(audio, video);
        for (int i = 0; i < 5; ++i) PushVideo(*videoOnly, 1000 + i * 40, i == 0 ? kKey | kSps : 0);
        EXPECT_EQ(Read(*videoOnly), "-") << "160 ms queued";
        PushVideo(*videoOnly, 1200, 0);
        EXPECT_EQ(Read(*videoOnly), "v1000");
    }
    {
        auto both = MakeUser(config);
        AudioSubResult audio;
        audio.subscribed = true;
        VideoSubResult video;
        video.subscribed = true;
        both->SetSubResult(audio, video);
        for (int i = 0; i < 20; ++i) PushAudio(*both, 1000 + i * 20);
        // 400 ms of audio is queued, yet the subscribed video track still holds output back until
        // it is marked absent.
        EXPECT_EQ(Read(*both), "-") << "announced video has not come";
        both->SetTrackAbsent(false);  // the stream information gave up on it
        EXPECT_EQ(Read(*both), "a1000");
    }
}

// Frames arriving at the sink after RemoveAllUserMediaData neither create users nor count. Once
// ReopenRemovedUsers is called, the same uid is accepted again with a fresh count of 1.
TEST_F(OutputQueueTest, SinkCallsForAStoppedSessionsUsersAreIgnoredUntilReopened) {
    ctx.onPcmFrame(kUid, *Pcm(0));
    EXPECT_EQ(ctx.getPcmFrameCount(kUid), 1);
    ctx.RemoveAllUserMediaData();
    ctx.onPcmFrame(kUid, *Pcm(20));
    ctx.onVideoFrame(kUid, *Video(0, kKey | kSps));
    EXPECT_EQ(ctx.UserMediaCount(), 0u) << "a late frame does not bring the user back";
    EXPECT_EQ(ctx.getPcmFrameCount(kUid), 0);
    ctx.ReopenRemovedUsers();
    ctx.onPcmFrame(kUid, *Pcm(40));
    EXPECT_EQ(ctx.getPcmFrameCount(kUid), 1);
    EXPECT_EQ(ctx.GetUidOfNthUser(5), kUid);
}

}  // namespace
}  // namespace zeqmcdn
