// Stream information from a user's subscription: the parameter sets decoded, and the single-track
// fallback when an announced track stays silent.
#include "api/StreamInfo.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "api/OutputQueueTestKit.h"
#include "osal/TestClock.h"

namespace zeqnet {
namespace {

using zeqmcdn::testing_support::kKey;
using zeqmcdn::testing_support::kSps;
using zeqmcdn::testing_support::Pcm;
using zeqmcdn::testing_support::SinkContext;
using zeqmcdn::testing_support::Video;

std::vector<uint8_t> Fixture(const std::string& name) {
    std::ifstream in(std::string(VRIO_BITSTREAM_FIXTURES) + "/" + name, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST(StreamInfo, ParameterSetsGiveSizeProfileAndLevel) {
    const struct {
        const char* file;
        int32_t codec;
        VideoShape shape;
    } cases[] = {
        {"h264_main_176x144.ps", 1, {176, 144, 77, 11}},
        {"h264_high_1918x1078.ps", 1, {1918, 1078, 100, 40}},
        {"hevc_main_176x144.ps", 2, {176, 144, 1, 60}},
        {"hevc_main_1918x1078.ps", 2, {1918, 1078, 1, 120}},
    };
    for (const auto& c : cases) {
        const std::vector<uint8_t> ps = Fixture(c.file);
        ASSERT_FALSE(ps.empty()) << c.file;
        VideoShape shape;
        ASSERT_TRUE(DescribeSequenceHeader(ps.data(), ps.size(), c.codec, &shape)) << c.file;
        EXPECT_EQ(shape.width, c.shape.width) << c.file;
        EXPECT_EQ(shape.height, c.shape.height) << c.file;
        EXPECT_EQ(shape.profile, c.shape.profile) << c.file;
        EXPECT_EQ(shape.level, c.shape.level) << c.file;
    }
    VideoShape untouched{1, 2, 3, 4};
    const uint8_t junk[] = {0, 0, 0, 1, 0x68, 0xee, 0x3c, 0x80};
    EXPECT_FALSE(DescribeSequenceHeader(junk, sizeof(junk), 1, &untouched)) << "no SPS";
    EXPECT_EQ(untouched.width, 1);
}

class SingleTrackTest : public testing::Test {
protected:
    void SetUp() override {
        db_create(ctx.Db(), kUid);
        user = std::make_unique<zeqmcdn::UserMediaData>(kUid, true, clock.Now(),
                                                        static_cast<zeqmcdn::EngineServiceContext*>(&ctx), ctx.Db());
        zeqmcdn::AudioSubResult audio;
        audio.subscribed = true;
        zeqmcdn::VideoSubResult video;
        video.subscribed = true;
        video.codec = 1;
        user->SetSubResult(audio, video);
    }
    static constexpr uint32_t kUid = 42;
    osal::SimulatedClock clock{1700000000000LL};
    SinkContext ctx;
    std::unique_ptr<zeqmcdn::UserMediaData> user;
    vrio_worker_demux_info info{};
};

TEST_F(SingleTrackTest, SilentVideoIsGivenUpAfter1500MsOfAudio) {
    const int64_t t0 = clock.Now();
    user->SetFirstPacketTime(0, t0);
    user->PushPcmFrame(*Pcm(1000));
    user->PushPcmFrame(*Pcm(1020));
    EXPECT_EQ(FillStreamInfo(user.get(), &ctx, t0 + 1500, &info), -11);
    ASSERT_EQ(FillStreamInfo(user.get(), &ctx, t0 + 1501, &info), 0);
    EXPECT_EQ(info.audio_present, 1);
    EXPECT_EQ(info.video_present, 0);
    const std::vector<std::string> posted = ctx.Flushed().TextsOf(20015);
    ASSERT_EQ(posted.size(), 1u);
    EXPECT_NE(posted[0].find("who=42"), std::string::npos);
}

TEST_F(SingleTrackTest, SilentAudioIsGivenUpAfter1500MsOfKeptVideo) {
    const int64_t t0 = clock.Now();
    user->SetFirstPacketTime(1, t0);
    user->PushVideoFrame(*Video(1000, 0));  // dropped: no parameter sets yet
    user->PushVideoFrame(*Video(1040, kKey | kSps));
    EXPECT_EQ(FillStreamInfo(user.get(), &ctx, t0 + 2000, &info), -11) << "one kept frame";
    user->PushVideoFrame(*Video(1080, 0));
    ASSERT_EQ(FillStreamInfo(user.get(), &ctx, t0 + 2000, &info), 0);
    EXPECT_EQ(info.audio_present, 0);
    EXPECT_EQ(info.video_present, 1);
    EXPECT_EQ(ctx.Flushed().TextsOf(20014).size(), 1u);
}

}  // namespace
}  // namespace zeqnet
