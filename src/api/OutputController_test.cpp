// The pacing decisions of the output controller.
#include "api/OutputController.h"

#include <gtest/gtest.h>

#include "media/StreamFrameVideo.h"

namespace zeqmcdn {
namespace {

TEST(OutputController, VideoSpacingGrowsAsTheQueueRunsLow) {
    const struct {
        int64_t queued;
        int64_t sinceLast;
        bool hold, force, skip;
    } cases[] = {
        {5, 299, true, false, false},   // below 13 of 17: the maximum duration, 300 ms
        {5, 300, false, true, true},    // past it, and past the force threshold
        {12, 249, true, false, false},  // 13 == 12 + 1: halfway, 250 ms
        {12, 250, false, true, true},
        {14, 199, true, false, false},  // below the edit threshold: 200 ms
        {20, 100, false, false, false},  // a full queue paces nothing
        {20, 200, false, true, true},    // but forces video that waited 200 ms
    };
    for (const auto& c : cases) {
        OutputController controller;
        const int64_t now = 10000;
        const OutputController::VideoDecision d = controller.check_video_frame(c.queued, now, now - c.sinceLast);
        EXPECT_EQ(d.hold, c.hold) << c.queued << " queued, " << c.sinceLast << " ms";
        EXPECT_EQ(d.force, c.force) << c.queued << " queued, " << c.sinceLast << " ms";
        EXPECT_EQ(d.skip, c.skip) << c.queued << " queued, " << c.sinceLast << " ms";
    }
}

TEST(OutputController, PacedVideoTimestampsFollowTheOutputClock) {
    OutputController controller;
    NetBit::StreamFrameH264 frame;
    frame.mDts = 1000;
    frame.mPts = 1080;
    controller.adjust_video_frame_timestamp(false, 5000, frame);  // the first one is kept
    EXPECT_EQ(frame.mDts, 1000);
    frame.mDts = 990;  // behind the last one: one step on
    frame.mPts = 1070;
    controller.adjust_video_frame_timestamp(false, 5040, frame);
    EXPECT_EQ(frame.mDts, 1010);
    EXPECT_EQ(frame.mPts, 1090);
    frame.mDts = 2000;  // skipped: the output clock's distance
    frame.mPts = 2000;
    controller.adjust_video_frame_timestamp(true, 5140, frame);
    EXPECT_EQ(frame.mDts, 1110);
    EXPECT_EQ(frame.mPts, 1110);
}

}  // namespace
}  // namespace zeqmcdn
