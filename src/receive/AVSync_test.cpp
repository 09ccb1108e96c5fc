// A/V sync: arrival anchoring either way round, clock arithmetic, the sender-report gate and the
// mapping that never moves the timeline, sync mode off, and the extended audio time.
#include "receive/AVSync.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace zeqmcdn {
namespace {

constexpr int64_t kWrap = 1LL << 32;
constexpr int64_t kShift = AVSync::kTimelineShiftMs;
constexpr int64_t kR = kShift + 5000000;  // a wall-clock receive time

struct AnchorCase {
    const char* name;
    int firstTrack;
    int64_t firstUts;
    int64_t secondUts;
    int64_t secondRecv;  // the second track's first packet
};

TEST(AVSync, AnchorsTheSecondTrackOnTheFirstTracksLatestTime) {
    const AnchorCase cases[] = {
        {"audio first", 0, kWrap + 48000, kWrap + 900000, kR + 700},
        {"video first", 1, kWrap + 900000, kWrap + 48000, kR + 3},
    };
    for (const AnchorCase& c : cases) {
        SCOPED_TRACE(c.name);
        AVSync s(nullptr, nullptr, true);
        s.onPacketReceived(7, c.firstTrack, c.firstUts, kR);
        const int second = 1 - c.firstTrack;
        s.onPacketReceived(7, second, c.secondUts, c.secondRecv);
        EXPECT_EQ(kR, c.firstTrack == 0 ? s.FirstAudioReceiveMs() : s.FirstVideoReceiveMs());
        EXPECT_EQ(c.secondRecv, second == 0 ? s.FirstAudioReceiveMs() : s.FirstVideoReceiveMs());
        // Both first packets sit at the first arrival's shifted time, whatever the second's arrival.
        const int64_t first_pts = c.firstTrack == 0 ? s.getAudioPtsWithUts(c.firstUts) : s.getVideoPtsWithUts(c.firstUts);
        const int64_t second_pts = second == 0 ? s.getAudioPtsWithUts(c.secondUts) : s.getVideoPtsWithUts(c.secondUts);
        EXPECT_EQ(kR - kShift, first_pts);
        EXPECT_EQ(kR - kShift, second_pts);
    }
}

TEST(AVSync, ClockArithmeticAndTheUnshiftedEarlyClock) {
    struct Case {
        int track;
        int32_t rate;
        int64_t ticks;
        int64_t ms;
    } cases[] = {
        {0, 48000, 4800, 100}, {0, 16000, 1600, 100}, {0, 48000, 47, 0},  // truncated
        {1, 90000, 9000, 100}, {1, 90000, 89, 0},     {0, 48000, 480000, 10000},
    };
    for (const Case& c : cases) {
        AVSync s(nullptr, nullptr, true);
        s.SetAudioClockRate(c.rate);
        const int64_t base = kWrap + 1000;
        s.onPacketReceived(1, c.track, base, 1000);  // receive time below the shift: taken as is
        const int64_t p0 = c.track == 0 ? s.getAudioPtsWithUts(base) : s.getVideoPtsWithUts(base);
        const int64_t p1 = c.track == 0 ? s.getAudioPtsWithUts(base + c.ticks) : s.getVideoPtsWithUts(base + c.ticks);
        EXPECT_EQ(1000, p0);
        EXPECT_NEAR(c.ms, p1 - p0, 1) << c.track << " " << c.ticks;
    }
}

TEST(AVSync, SyncModeOffCountsFromTheUnwrapOffset) {
    AVSync s(nullptr, nullptr, false);
    EXPECT_EQ(100, s.getAudioPtsWithUts(kWrap + 4800));
    EXPECT_EQ(100, s.getVideoPtsWithUts(kWrap + 9000));
    EXPECT_EQ(100, s.getVideoPts(9000));  // without statistics a raw timestamp maps to ts + 2^32
}

TEST(AVSync, VideoSenderReportGate) {
    // Reports at 0, 20 and 30 s after the first: arm, ignore, accept; the next no earlier than 150 s.
    struct Step {
        int64_t atS;
        bool accepted;
    } steps[] = {{0, false}, {20, false}, {30, true}, {149, false}, {150, true}, {200, false}, {270, true}};
    AVSync s(nullptr, nullptr, true);
    s.set_audio_sr(1, 0, kWrap, kR);
    int accepted = 0;
    for (const Step& st : steps) {
        const int64_t before = s.SrState();
        s.set_video_sr(1000 * st.atS, 0, kWrap + 90000 * st.atS, kR + 1000 * st.atS);
        if (st.accepted) {
            ++accepted;
            EXPECT_EQ(AVSync::kSrAudio | AVSync::kSrVideo, s.SrState()) << st.atS;
        } else {
            EXPECT_EQ(before, s.SrState()) << st.atS;
        }
    }
    EXPECT_EQ(3, accepted);
}

TEST(AVSync, AMappingNeverMovesTheVideoTimeline) {
    AVSync s(nullptr, nullptr, true);
    s.onPacketReceived(1, 1, kWrap, kR);
    const int64_t before = s.getVideoPtsWithUts(kWrap + 90000);
    // No audio report yet: an accepted video mapping is not used.
    s.set_video_sr(777777, 0, kWrap, kR);
    s.set_video_sr(999999999, 0, kWrap + 30 * 90000, kR + 30000);
    EXPECT_EQ(AVSync::kSrVideo, s.SrState());
    EXPECT_EQ(before, s.getVideoPtsWithUts(kWrap + 90000));
    // With the audio report the mapping is used, corrected at the first query to continue the times.
    s.set_audio_sr(5, 0, kWrap, kR);
    const int64_t a = s.getVideoPtsWithUts(kWrap + 2 * 90000);
    EXPECT_EQ(before + 1000, a);
    EXPECT_EQ(before + 2000, s.getVideoPtsWithUts(kWrap + 3 * 90000));
    EXPECT_EQ(a, s.getVideoPtsWithUts(kWrap + 2 * 90000));  // the same timestamp twice: the same value
}

TEST(AVSync, ATimestampJumpMovesThePtsByTheSameAmount) {
    AVSync s(nullptr, nullptr, true);
    s.onPacketReceived(1, 0, kWrap, kR);
    const int64_t p0 = s.getAudioPtsWithUts(kWrap);
    s.onPacketReceived(1, 0, kWrap + 480000, kR + 20);
    EXPECT_EQ(p0 + 10000, s.getAudioPtsWithUts(kWrap + 480000));
}

TEST(AVSync, ExtendedAudioTimeFollowsTheNewestPacket) {
    AVSync s(nullptr, nullptr, true);
    s.SetNewestAudioPacket(96000, 5000);
    EXPECT_EQ(5000, s.getAudioExtPts(96000));
    EXPECT_EQ(5020, s.getAudioExtPts(96960));
    EXPECT_EQ(4980, s.getAudioExtPts(95040));
}

TEST(AVSync, TheProcessSwitchStartsOn) { EXPECT_EQ(1, gAvsyncEnable.load()); }

}  // namespace
}  // namespace zeqmcdn
