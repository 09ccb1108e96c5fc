// A capture of a real edge session (fixtures/edge_h264_opus.pcap, made by make_capture.sh: three
// seconds of the `h264` and `opus` clips) played through the receive path: what the player reads
// is the clip's access units in order, and a damaged capture is refused.
#include "ReplaySession.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "MediaClip.h"

namespace zrtc {
namespace replay {
namespace {

std::vector<uint8_t> ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

TEST(ReplaySession, ThePlayerReadsTheClipsAccessUnitsInOrder) {
    const std::vector<uint8_t> capture = ReadFile(ZRTC_REPLAY_FIXTURES "/edge_h264_opus.pcap");
    ASSERT_FALSE(capture.empty());
    edge::MediaClip clip;
    std::string error;
    ASSERT_TRUE(edge::MediaClip::Load(ZRTC_EDGE_FIXTURES "/h264_cb.h264", edge::ClipCodec::kH264, &clip, &error))
        << error;
    std::map<std::vector<edge::Bytes>, size_t> index;  // NAL units of an access unit -> its number
    for (size_t i = 0; i < clip.Frames().size(); ++i) index.emplace(clip.Frames()[i].nals, i);

    ReplayOptions options;
    options.keepVideo = true;
    ReplaySession session(options);
    ASSERT_TRUE(session.Run(capture.data(), capture.size(), nullptr, &error)) << error;
    const ReplayCounts& c = session.Counts();
    EXPECT_GT(c.videoPackets, 60u);
    EXPECT_GT(c.audioPackets, 100u);
    EXPECT_GT(c.audioRead, 200u);  // 10 ms frames
    ASSERT_GE(session.ReadVideo().size(), 60u);  // of about 75 sent; the last ones wait for audio

    long previous = -1;
    for (size_t i = 0; i < session.ReadVideo().size(); ++i) {
        const std::vector<uint8_t>& f = session.ReadVideo()[i];
        const auto it = index.find(edge::MediaClip::SplitAnnexB(f.data(), f.size()));
        ASSERT_NE(index.end(), it) << "frame " << i << " read is no access unit of the clip";
        const long n = static_cast<long>(it->second);
        // The next access unit of the looping clip, or a key frame (the edge skips to one for a FIR).
        if (previous >= 0 && n != (previous + 1) % static_cast<long>(clip.Frames().size())) {
            EXPECT_TRUE(clip.Frames()[it->second].key) << "frame " << i << ": access unit " << n << " after " << previous;
        }
        previous = n;
    }
}

TEST(ReplaySession, RefusesADamagedCapture) {
    std::vector<uint8_t> capture = ReadFile(ZRTC_REPLAY_FIXTURES "/edge_h264_opus.pcap");
    ASSERT_GT(capture.size(), 1000u);
    capture.resize(capture.size() - 7);  // the last record cut short
    ReplaySession session{ReplayOptions()};
    std::string error;
    EXPECT_FALSE(session.Run(capture.data(), capture.size(), nullptr, &error));
    EXPECT_NE(std::string::npos, error.find("truncated record")) << error;

    // The last whole record's clock a day ahead: refused, not stepped through millisecond by millisecond.
    std::vector<uint8_t> leap = ReadFile(ZRTC_REPLAY_FIXTURES "/edge_h264_opus.pcap");
    size_t last = 24;  // after the global header; records are a 16-byte header and the bytes
    for (size_t at = 24; at + 16 <= leap.size();) {
        last = at;
        uint32_t incl = 0;
        std::memcpy(&incl, &leap[at + 8], 4);
        at += 16 + incl;
    }
    uint32_t sec = 0;
    std::memcpy(&sec, &leap[last], 4);
    sec += 86400;
    std::memcpy(&leap[last], &sec, 4);
    EXPECT_FALSE(session.Run(leap.data(), leap.size(), nullptr, &error));
    EXPECT_NE(std::string::npos, error.find("leaps")) << error;

    capture[0] ^= 0xFF;  // no pcap at all
    EXPECT_FALSE(session.Run(capture.data(), capture.size(), nullptr, &error));
    EXPECT_NE(std::string::npos, error.find("magic")) << error;
}

}  // namespace
}  // namespace replay
}  // namespace zrtc
