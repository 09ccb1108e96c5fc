// What a player reads through zeq_net_read from a live edge stream: every video frame is the
// source's access unit (as Annex B), in decode order, what was read decodes to the source's
// pictures, and the stream information describes the source's parameter sets.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <tuple>
#include <vector>

#include "EdgeProcess.h"
#include "MediaClip.h"
#include "PlayerProbe.h"
#include "test/MediaClient.h"
#include "vrio/osal.h"
#include "vrio/zeq_net_api.h"

namespace e2e {
namespace {

constexpr int kWaitMs = 10000;  // generous for a loaded machine under a sanitizer
// Frames read per stream: more than one pass of a 75-frame clip, so the loop's seam is crossed.
constexpr size_t kFramesWanted = 90;

struct Source {
    const char* edgeWord;  // the edge's video word
    const char* file;
    zrtc::edge::ClipCodec codec;
    int32_t videoCodec;  // in the stream information
    int32_t width, height, profile, level;
};

// The manifest's MD5s of the pictures ffmpeg decodes from frames of `clip` given in decode order
// by their index in the clip. Every key frame of the fixtures starts a closed group of pictures, so
// each group decodes on its own to the source's pictures and comes out in presentation order; a
// frame missing from a group leaves its picture out (only unreferenced B-frames may go missing
// without changing the others, which the comparison then shows).
std::vector<std::string> ExpectedMd5s(const zrtc::edge::MediaClip& clip, const std::vector<size_t>& decodeOrder,
                                      const std::vector<std::string>& manifest) {
    const std::vector<zrtc::edge::ClipFrame>& frames = clip.Frames();
    // The manifest lists the clip's pictures in presentation order.
    std::vector<size_t> byPts(frames.size());
    for (size_t k = 0; k < frames.size(); ++k) byPts[k] = k;
    std::sort(byPts.begin(), byPts.end(), [&frames](size_t a, size_t b) { return frames[a].ptsMs < frames[b].ptsMs; });
    std::vector<size_t> rank(frames.size());
    for (size_t r = 0; r < byPts.size(); ++r) rank[byPts[r]] = r;
    std::vector<std::string> out;
    for (size_t i = 0; i < decodeOrder.size();) {
        size_t end = i + 1;
        while (end < decodeOrder.size() && !frames[decodeOrder[end]].key) ++end;
        std::vector<size_t> group(decodeOrder.begin() + static_cast<std::ptrdiff_t>(i),
                                  decodeOrder.begin() + static_cast<std::ptrdiff_t>(end));
        std::sort(group.begin(), group.end(), [&rank](size_t a, size_t b) { return rank[a] < rank[b]; });
        for (size_t k : group) out.push_back(rank[k] < manifest.size() ? manifest[rank[k]] : "?");
        i = end;
    }
    return out;
}

// ffmpeg's frame MD5s of Annex-B video, decoded as `codec` ("h264" or "hevc").
std::vector<std::string> DecodedMd5s(const std::string& annexB, const char* codec) {
    static int files = 0;
    const std::string path =
        "/tmp/e2e_frame_read_" + std::to_string(getpid()) + "_" + std::to_string(files++) + "." + codec;
    std::ofstream(path, std::ios::binary) << annexB;
    std::vector<std::string> md5s = zrtc::edge::test::FrameMd5s(path, codec);
    std::remove(path.c_str());
    return md5s;
}

std::vector<std::string> ManifestOf(const char* clip) {
    return zrtc::edge::test::ManifestMd5s(std::string(VRIO_EDGE_FIXTURES) + "/manifest.txt", clip);
}

zrtc::edge::MediaClip LoadClip(const char* file, zrtc::edge::ClipCodec codec) {
    zrtc::edge::MediaClip clip;
    std::string error;
    EXPECT_TRUE(zrtc::edge::MediaClip::Load(std::string(VRIO_EDGE_FIXTURES) + "/" + file, codec, &clip, &error))
        << error;
    return clip;
}

// A stream, and whether the edge sends the parameter sets before each key frame in one aggregation
// packet (H.264 STAP-A, HEVC AP) or each alone.
class FrameRead : public testing::TestWithParam<std::tuple<Source, bool>> {};

TEST_P(FrameRead, VideoFramesAreTheSourceAccessUnitsInDecodeOrder) {
    const Source& src = std::get<0>(GetParam());
    const bool aggregate = std::get<1>(GetParam());
    const zrtc::edge::MediaClip clip = LoadClip(src.file, src.codec);
    ASSERT_FALSE(clip.Frames().empty());
    zrtc::EdgeProcess edge({"--stream", std::string("live=none+") + src.edgeWord, "--aggregate-parameter-sets",
                            aggregate ? "on" : "off"});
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
    // The subscription's note to the player describes the picture as well.
    const std::string shape = "w:" + std::to_string(src.width) + ",h:" + std::to_string(src.height) +
                              ",pf:" + std::to_string(src.profile) + ",lv:" + std::to_string(src.level) + ",";
    EXPECT_TRUE(player.WaitMessage(126, 1, kWaitMs, shape)) << shape;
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
    std::string annexB;  // what was read, as a player would write it out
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
            annexB.append(reinterpret_cast<const char*>(f->data), f->size);
            EXPECT_EQ(f->duration, 0u);
            EXPECT_NE(f->uid, 0u);
        }
        f->release(f);
    }
    ASSERT_EQ(read.size(), kFramesWanted) << edge.Log();
    // Each frame is the source's next access unit; the edge may jump to a key frame (it answers a
    // key-frame request that way), and then the frames go on from there. Nothing is left out: the
    // clips loop with presentation times that keep rising, also with B-frames.
    const std::vector<zrtc::edge::ClipFrame>& frames = clip.Frames();
    auto findKey = [&frames](const std::vector<zrtc::edge::Bytes>& nals) {
        for (size_t k = 0; k < frames.size(); ++k)
            if (frames[k].key && frames[k].nals == nals) return k;
        return frames.size();
    };
    size_t at = findKey(read[0]);
    ASSERT_LT(at, frames.size()) << "reading starts at one of the source's key frames";
    std::vector<size_t> sourceIndex{at};  // the source frame each read frame is
    size_t jumps = 0;
    for (size_t i = 1; i < read.size(); ++i) {
        const size_t next = (at + 1) % frames.size();
        if (read[i] == frames[next].nals) {
            at = next;
        } else if (findKey(read[i]) < frames.size()) {
            at = findKey(read[i]);
            ++jumps;
        } else {
            for (size_t k = 0; k < frames.size(); ++k) {
                if (frames[k].nals == read[i]) std::printf("frame %zu is the source's %zu (after %zu)\n", i, k, at);
            }
            FAIL() << "frame " << i << " is not the source's next access unit";
        }
        EXPECT_EQ((flags[i] & 1u) != 0, frames[at].key) << "frame " << i;
        sourceIndex.push_back(at);
    }
    EXPECT_LE(jumps, 2u) << "the edge jumps for a key-frame request, not all the time";
    std::printf("%s: %zu frames read byte for byte, %zu jump(s)\n", src.edgeWord, read.size(), jumps);

    // What was read, written out as one Annex-B file, decodes (ffmpeg's frame MD5s) to the
    // source's pictures of the frames read.
    const std::vector<std::string> manifest = ManifestOf(src.file);
    ASSERT_EQ(manifest.size(), frames.size());
    EXPECT_EQ(DecodedMd5s(annexB, src.codec == zrtc::edge::ClipCodec::kHevc ? "hevc" : "h264"),
              ExpectedMd5s(clip, sourceIndex, manifest))
        << "ffmpeg's frame MD5s of what was read";

    // The key frames really travelled as the run says: aggregation packets sent, or none.
    ASSERT_EQ(edge.Stop(), 0);
    const std::string stats = edge.StatsJson();
    const size_t video = stats.find("\"video\":");
    ASSERT_NE(video, std::string::npos) << stats;
    const long long aggregates = JsonNumber(stats, "aggregates", video);
    if (aggregate) {
        EXPECT_GE(aggregates, 2) << "one per key frame sent";
    } else {
        EXPECT_EQ(aggregates, 0);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Streams, FrameRead,
    testing::Combine(
        testing::Values(Source{"h264", "h264_cb.h264", zrtc::edge::ClipCodec::kH264, 1, 320, 180, 66, 21},
                        Source{"h264-main", "h264_main.h264", zrtc::edge::ClipCodec::kH264, 1, 320, 180, 77, 30},
                        Source{"hevc", "hevc.hevc", zrtc::edge::ClipCodec::kHevc, 2, 320, 180, 1, 60}),
        testing::Bool()),
    [](const testing::TestParamInfo<std::tuple<Source, bool>>& p) {
        std::string name = std::get<0>(p.param).edgeWord;
        for (char& c : name)
            if (c == '-') c = '_';
        return name + (std::get<1>(p.param) ? "_aggregated" : "_alone");
    });

}  // namespace
}  // namespace e2e

namespace e2e {
namespace {

// With 5 % loss and 30 ms of jitter on the link, NACK repairs nearly everything in time: at least
// 99 % of the frames read are source access units byte for byte, and frames keep coming.
TEST(FrameReadUnderLoss, NackRepairsNearlyEveryFrame) {
    const zrtc::edge::MediaClip clip = LoadClip("h264_cb.h264", zrtc::edge::ClipCodec::kH264);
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

namespace e2e {
namespace {

struct Change {
    const char* edgeWord;  // the stream's video
    const char* from;      // its clip
    const char* to;        // the clip switched to: 160x90
    zrtc::edge::ClipCodec codec;
    int32_t fromLevel, toProfile, toLevel;
};

class FrameReadParameterSetChange : public testing::TestWithParam<Change> {};

// The edge switches the stream to a clip of another picture size and level at a key frame: that
// key frame reaches the player with its new parameter sets (and the changed-header flag), the
// stream information then describes the new sequence (both ioctl forms), so do the statistics
// reports, and what was read decodes to the pictures of both clips.
TEST_P(FrameReadParameterSetChange, NewParameterSetsReachThePlayerAndTheStreamInformation) {
    const Change& c = GetParam();
    const bool hevc = c.codec == zrtc::edge::ClipCodec::kHevc;
    const zrtc::edge::MediaClip before = LoadClip(c.from, c.codec);
    const zrtc::edge::MediaClip after = LoadClip(c.to, c.codec);
    ASSERT_TRUE(!before.Frames().empty() && !after.Frames().empty());
    ASSERT_NE(before.Sps(), after.Sps());
    zrtc::EdgeProcess edge({"--stream", std::string("live=none+") + c.edgeWord});
    ASSERT_TRUE(edge.Started());
    PlayerProbe player;
    ASSERT_TRUE(player.Open(EdgeUrl(edge.Port(), "live")));
    vrio_worker_demux_info info{};
    ASSERT_EQ(player.WaitStreamInfo(&info, kWaitMs), 0) << edge.Log();
    EXPECT_EQ(info.width, 320);
    EXPECT_EQ(info.level, c.fromLevel);

    // Frames of the first clip, then the switch, then frames of the second clip.
    auto indexIn = [](const zrtc::edge::MediaClip& clip, const std::vector<zrtc::edge::Bytes>& nals) {
        for (size_t k = 0; k < clip.Frames().size(); ++k)
            if (clip.Frames()[k].nals == nals) return k;
        return clip.Frames().size();
    };
    std::string beforeAnnexB, afterAnnexB;
    std::vector<size_t> beforeIndex, afterIndex;
    size_t switchedAt = 0;  // frames read before the switch command
    vrio_stream_info2 info2{};
    const int64_t end = osal_get_time_ms() + 3 * kWaitMs;
    while (afterIndex.size() < 30 && osal_get_time_ms() < end) {
        if (switchedAt == 0 && beforeIndex.size() >= 10) {
            ASSERT_EQ(edge.Control(std::string("media * switch ") + c.to), "ok 1 session(s)");
            switchedAt = beforeIndex.size();
        }
        vrio_frame* f = nullptr;
        if (zeq_net_read(player.Handle(), 1, &f) != 1) {
            osal_sleep_ms(5);
            continue;
        }
        const std::vector<zrtc::edge::Bytes> nals = zrtc::edge::MediaClip::SplitAnnexB(f->data, f->size);
        const std::string bytes(reinterpret_cast<const char*>(f->data), f->size);
        const uint32_t flags = f->flags;
        const uint32_t uid = f->uid;
        f->release(f);
        if (afterIndex.empty()) {
            const size_t k = indexIn(before, nals);
            if (k < before.Frames().size()) {
                beforeIndex.push_back(k);
                beforeAnnexB += bytes;
                continue;
            }
        }
        const size_t k = indexIn(after, nals);
        ASSERT_LT(k, after.Frames().size()) << "frame " << afterIndex.size() << " after the switch is the new clip's";
        if (afterIndex.empty()) {
            ASSERT_GT(switchedAt, 0u) << "the new clip before the switch";
            EXPECT_EQ(k, 0u) << "the switch starts at the new clip's first key frame";
            EXPECT_EQ(flags & 1u, 1u) << "a key frame";
            EXPECT_NE(flags & 8u, 0u) << "the changed sequence header is flagged";
            EXPECT_NE(std::find(nals.begin(), nals.end(), after.Sps()), nals.end()) << "the new SPS in the frame";
            EXPECT_NE(std::find(nals.begin(), nals.end(), after.Pps()), nals.end()) << "the new PPS in the frame";
            if (hevc) {
                EXPECT_NE(std::find(nals.begin(), nals.end(), after.Vps()), nals.end()) << "the new VPS in the frame";
            }
            // The participant describes the new sequence before it hands the frame on.
            ASSERT_EQ(zeq_net_ioctl(player.Handle(), 1, "get_stream_info", &info), 0);
            info2.uid = uid;
            ASSERT_EQ(zeq_net_ioctl(player.Handle(), 1, "get_stream_info2", &info2), 0);
        } else {
            // In order, or at a key frame when the edge answered a key-frame request.
            EXPECT_TRUE(k == (afterIndex.back() + 1) % after.Frames().size() || after.Frames()[k].key)
                << "frame " << k << " after " << afterIndex.back();
            if (after.Frames()[k].key) {
                EXPECT_EQ(flags & 8u, 0u) << "the same parameter sets again are no change";
            }
        }
        afterIndex.push_back(k);
        afterAnnexB += bytes;
    }
    ASSERT_EQ(afterIndex.size(), 30u) << edge.Log();
    std::vector<zrtc::edge::Bytes> sets{after.Sps(), after.Pps()};
    if (hevc) sets.insert(sets.begin(), after.Vps());
    for (const vrio_worker_demux_info* i : {&info, &info2.info}) {
        EXPECT_EQ(i->video_present, 1);
        EXPECT_EQ(i->video_codec, hevc ? 2 : 1);
        EXPECT_EQ(i->width, 160);
        EXPECT_EQ(i->height, 90);
        EXPECT_EQ(i->profile, c.toProfile);
        EXPECT_EQ(i->level, c.toLevel);
        const std::vector<zrtc::edge::Bytes> header =
            zrtc::edge::MediaClip::SplitAnnexB(i->sequence_header, static_cast<size_t>(i->sequence_header_len));
        EXPECT_EQ(header, sets) << "the new sequence header";
    }
    // The statistics reports describe the new picture.
    EXPECT_TRUE(player.WaitMessage(142, 1, kWaitMs, ",w:160,h:90,"));
    // Both parts decode to their clips' pictures.
    const char* decoder = hevc ? "hevc" : "h264";
    EXPECT_EQ(DecodedMd5s(beforeAnnexB, decoder), ExpectedMd5s(before, beforeIndex, ManifestOf(c.from)));
    EXPECT_EQ(DecodedMd5s(afterAnnexB, decoder), ExpectedMd5s(after, afterIndex, ManifestOf(c.to)));
}

INSTANTIATE_TEST_SUITE_P(
    Codecs, FrameReadParameterSetChange,
    testing::Values(Change{"h264", "h264_cb.h264", "h264_small.h264", zrtc::edge::ClipCodec::kH264, 21, 77, 11},
                    Change{"hevc", "hevc.hevc", "hevc_small.hevc", zrtc::edge::ClipCodec::kHevc, 60, 1, 30}),
    [](const testing::TestParamInfo<Change>& p) { return std::string(p.param.edgeWord); });

}  // namespace
}  // namespace e2e
