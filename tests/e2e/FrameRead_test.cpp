// What a player reads through zeq_net_read from a live edge stream: every video frame is the
// source's access unit (as Annex B), in decode order, and the stream information describes the
// source's parameter sets.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "EdgeProcess.h"
#include "MediaClip.h"
#include "PlayerProbe.h"
#include "vrio/osal.h"
#include "vrio/zeq_net_api.h"

namespace e2e {
namespace {

constexpr int kWaitMs = 10000;  // generous for a loaded machine under a sanitizer
// Frames read per stream: more than one pass of a 75-frame clip, so the loop's seam is crossed.
constexpr size_t kFramesWanted = 90;

struct Source {
    const char* edgeWord;  // the edge's video word
    bool bFrames;          // decode order differs from presentation order
    const char* file;
    zrtc::edge::ClipCodec codec;
    int32_t videoCodec;  // in the stream information
    int32_t width, height, profile, level;
};

class FrameRead : public testing::TestWithParam<Source> {};

TEST_P(FrameRead, VideoFramesAreTheSourceAccessUnitsInDecodeOrder) {
    const Source& src = GetParam();
    zrtc::edge::MediaClip clip;
    std::string error;
    ASSERT_TRUE(zrtc::edge::MediaClip::Load(std::string(VRIO_EDGE_FIXTURES) + "/" + src.file, src.codec, &clip, &error))
        << error;
    zrtc::EdgeProcess edge({"--stream", std::string("live=none+") + src.edgeWord});
    ASSERT_TRUE(edge.Started());
    PlayerProbe player;
    ASSERT_TRUE(player.Open(EdgeUrl(edge.Port(), "live")));

    vrio_worker_demux_info info{};
    ASSERT_EQ(player.WaitStreamInfo(&info, kWaitMs), 0) << edge.Log();
    EXPECT_EQ(info.video_present, 1);
    EXPECT_EQ(info.video_codec, src.videoCodec);
    EXPECT_EQ(info.width, src.width);
    EXPECT_EQ(info.height, src.height);
    EXPECT_EQ(info.profile, src.profile);
    EXPECT_EQ(info.level, src.level);
    const std::vector<zrtc::edge::Bytes> header =
        zrtc::edge::MediaClip::SplitAnnexB(info.sequence_header, static_cast<size_t>(info.sequence_header_len));
    auto has = [&header](const zrtc::edge::Bytes& unit) {
        return std::find(header.begin(), header.end(), unit) != header.end();
    };
    EXPECT_TRUE(has(clip.Sps())) << "the source's SPS";
    EXPECT_TRUE(has(clip.Pps())) << "the source's PPS";
    EXPECT_TRUE(clip.Vps().empty() || has(clip.Vps())) << "the source's VPS";

    // Read until enough video came; each frame must be the source's next access unit.
    std::vector<std::vector<zrtc::edge::Bytes>> read;
    std::vector<uint32_t> flags;
    const int64_t end = osal_get_time_ms() + 3 * kWaitMs;
    while (read.size() < kFramesWanted && osal_get_time_ms() < end) {
        vrio_frame* f = nullptr;
        if (zeq_net_read(player.Handle(), 1, &f) != 1) {
            osal_sleep_ms(5);
            continue;
        }
        if (f->type == 0) {
            read.push_back(zrtc::edge::MediaClip::SplitAnnexB(f->data, f->size));
            flags.push_back(f->flags);
            EXPECT_EQ(f->duration, 0u);
            EXPECT_NE(f->uid, 0u);
        }
        f->release(f);
    }
    ASSERT_EQ(read.size(), kFramesWanted) << edge.Log();
    // Each frame is the source's next access unit; the edge may jump to a key frame (it answers a
    // key-frame request that way), and then the frames go on from there. With B-frames the edge's
    // own discontinuities (the jump, and the loop's seam, where the next pass's first key frame
    // repeats the timestamp of the previous pass's last P frame) may cost a frame the receive path
    // cannot place; such a gap is allowed there and nowhere else, and it is counted.
    const std::vector<zrtc::edge::ClipFrame>& frames = clip.Frames();
    auto findKey = [&frames](const std::vector<zrtc::edge::Bytes>& nals) {
        for (size_t k = 0; k < frames.size(); ++k)
            if (frames[k].key && frames[k].nals == nals) return k;
        return frames.size();
    };
    size_t at = findKey(read[0]);
    ASSERT_LT(at, frames.size()) << "reading starts at one of the source's key frames";
    size_t jumps = 0;
    size_t gaps = 0;
    size_t lastJump = 0;
    for (size_t i = 1; i < read.size(); ++i) {
        const size_t next = (at + 1) % frames.size();
        if (read[i] == frames[next].nals) {
            at = next;
        } else if (findKey(read[i]) < frames.size()) {
            at = findKey(read[i]);
            lastJump = i;
            ++jumps;
        } else {
            size_t found = frames.size();
            bool seam = false;
            for (size_t d = 2; d <= 3 && found == frames.size(); ++d) {
                const size_t c = (at + d) % frames.size();
                seam = seam || c <= d - 1;  // a skipped index wrapped past the clip's start
                if (read[i] == frames[c].nals) found = c;
            }
            if (found == frames.size()) {
                for (size_t k = 0; k < frames.size(); ++k) {
                    if (frames[k].nals == read[i]) std::printf("frame %zu is the source's %zu (after %zu)\n", i, k, at);
                }
            }
            ASSERT_LT(found, frames.size()) << "frame " << i << " is not the source's next access unit";
            EXPECT_TRUE(src.bFrames && (seam || i - lastJump <= 3))
                << "frame " << i << ": a gap away from the edge's discontinuities";
            at = found;
            ++gaps;
        }
        EXPECT_EQ((flags[i] & 1u) != 0, frames[at].key) << "frame " << i;
    }
    EXPECT_LE(jumps, 2u) << "the edge jumps for a key-frame request, not all the time";
    EXPECT_LE(gaps, 3u);
    std::printf("%s: %zu frames read byte for byte, %zu jump(s), %zu gap(s) at the edge's discontinuities\n",
                src.edgeWord, read.size(), jumps, gaps);
}

INSTANTIATE_TEST_SUITE_P(
    Streams, FrameRead,
    testing::Values(Source{"h264", false, "h264_cb.h264", zrtc::edge::ClipCodec::kH264, 1, 320, 180, 66, 21},
                    Source{"h264-main", true, "h264_main.h264", zrtc::edge::ClipCodec::kH264, 1, 320, 180, 77, 30},
                    Source{"hevc", false, "hevc.hevc", zrtc::edge::ClipCodec::kHevc, 2, 320, 180, 1, 60}),
    [](const testing::TestParamInfo<Source>& p) {
        std::string name = p.param.edgeWord;
        for (char& c : name)
            if (c == '-') c = '_';
        return name;
    });

}  // namespace
}  // namespace e2e

namespace e2e {
namespace {

// With 5 % loss and 30 ms of jitter on the link, NACK repairs nearly everything in time: at least
// 99 % of the frames read are source access units byte for byte, and frames keep coming.
TEST(FrameReadUnderLoss, NackRepairsNearlyEveryFrame) {
    zrtc::edge::MediaClip clip;
    std::string error;
    ASSERT_TRUE(zrtc::edge::MediaClip::Load(std::string(VRIO_EDGE_FIXTURES) + "/h264_cb.h264",
                                            zrtc::edge::ClipCodec::kH264, &clip, &error))
        << error;
    zrtc::EdgeProcess edge({"--stream", "live=none+h264", "--link-down", "loss=5%,jitter=30ms"});
    ASSERT_TRUE(edge.Started());
    PlayerProbe player;
    ASSERT_TRUE(player.Open(EdgeUrl(edge.Port(), "live")));
    constexpr size_t kWanted = 150;  // two passes of the clip: six seconds of video
    size_t read = 0, exact = 0;
    const int64_t end = osal_get_time_ms() + 6 * kWaitMs;
    while (read < kWanted && osal_get_time_ms() < end) {
        vrio_frame* f = nullptr;
        if (zeq_net_read(player.Handle(), 1, &f) != 1) {
            osal_sleep_ms(5);
            continue;
        }
        if (f->type == 0) {
            const std::vector<zrtc::edge::Bytes> nals = zrtc::edge::MediaClip::SplitAnnexB(f->data, f->size);
            for (const zrtc::edge::ClipFrame& c : clip.Frames()) {
                if (c.nals == nals) {
                    ++exact;
                    break;
                }
            }
            ++read;
        }
        f->release(f);
    }
    ASSERT_EQ(read, kWanted) << edge.Log();
    EXPECT_GE(exact * 100, read * 99) << exact << " of " << read << " frames byte for byte";
    std::printf("5%% loss, 30 ms jitter: %zu of %zu frames byte for byte\n", exact, read);
}

}  // namespace
}  // namespace e2e
