// Frames and stream information across the C interface on an opened handle: the round-robin
// read, the write path's checks and conversion, the stream information and the state queries.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "api/ConnHandle.h"
#include "api/McdnContext1.h"
#include "api/OutputQueueTestKit.h"
#include "media/StreamFrameAudioGeneric.h"
#include "store/DatabaseManager.h"
#include "store/db_helpers.h"
#include "vrio/osal.h"
#include "vrio/zeq_net_api.h"

namespace {

using zeqmcdn::testing_support::kKey;
using zeqmcdn::testing_support::kSps;
using zeqmcdn::testing_support::Pcm;
using zeqmcdn::testing_support::Video;

// The edge address is given and the handshake is off: connected as soon as the session starts.
constexpr const char* kUrl = "zrtc://edge.test/live/rw@sfu_ip=127.0.0.1&sfu_port=9&cookie=no";

std::vector<uint8_t> Fixture(const char* name) {
    std::ifstream in(std::string(VRIO_BITSTREAM_FIXTURES) + "/" + name, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// What the publisher would see.
struct Publisher : zeqmcdn::FrameSource::Observer {
    void OnFrame(NetBit::StreamFrameBase* frame) override {
        formats.push_back(frame->GetFormat());
        if (auto* v = dynamic_cast<NetBit::StreamFrameVideo*>(frame)) bits.assign(v->Data(), v->Data() + v->Size());
        if (auto* a = dynamic_cast<NetBit::StreamFrameAudioGeneric*>(frame)) bits.assign(a->Data(), a->Data() + a->Length());
        pts = frame->mPts;
    }
    std::vector<int> formats;
    std::vector<uint8_t> bits;
    int64_t pts = 0;
};

int gReleases = 0;
void CountingRelease(vrio_frame* f) {
    ++gReleases;
    delete[] f->data;
    delete f;
}

// A player-built record over a copy of `bytes`.
vrio_frame* PlayerFrame(const std::vector<uint8_t>& bytes, int type) {
    auto* f = new vrio_frame();
    f->data = new uint8_t[bytes.size() + 1];
    if (!bytes.empty()) std::memcpy(f->data, bytes.data(), bytes.size());
    f->size = static_cast<uint32_t>(bytes.size());
    f->type = type;
    f->pts = 4000;
    f->dts = 3960;
    f->duration = 20;
    f->release = CountingRelease;
    return f;
}

class FrameExchangeTest : public testing::Test {
protected:
    void SetUp() override {
        vrio_net_config cfg = zeq_net_get_default_cfg();
        handle = zeq_net_create_connection(&cfg);
        vrio_open_params params{0, kUrl};
        ASSERT_EQ(zeq_net_subscribe_open(handle, &params), 1);
        ctx = handle->ctx;
        for (int i = 0; i < 20000 && ctx->GetConnState() != zeqmcdn::MCdnTransport::CONN_CONNECTED; ++i) osal_sleep_ms(1);
        ASSERT_EQ(ctx->GetConnState(), zeqmcdn::MCdnTransport::CONN_CONNECTED);
        gReleases = 0;
    }
    void TearDown() override { zeq_net_destroy_connection(handle); }

    // Reads until nothing comes: "a<uid>:<pts>" / "v<uid>:<pts>" each.
    std::vector<std::string> ReadAll(int max = 50) {
        std::vector<std::string> out;
        for (int i = 0; i < max; ++i) {
            vrio_frame* f = nullptr;
            const int rc = zeq_net_read(handle, 1, &f);
            if (rc == 0) {
                EXPECT_EQ(f, nullptr);
                continue;
            }
            EXPECT_EQ(rc, 1);
            out.push_back((f->type == 1 ? "a" : "v") + std::to_string(f->uid) + ":" + std::to_string(f->pts));
            f->release(f);
        }
        return out;
    }

    zeq_net_conn* handle = nullptr;
    McdnContext1* ctx = nullptr;
};

TEST_F(FrameExchangeTest, ReadsTakeTheUsersInTurnAndHandOverWholeRecords) {
    vrio_frame* none = nullptr;
    EXPECT_EQ(zeq_net_read(handle, 1, &none), 0) << "nothing queued";
    EXPECT_EQ(zeq_net_read(handle, 0, &none), -2);
    EXPECT_EQ(zeq_net_read(handle, 1, nullptr), -2);
    EXPECT_EQ(zeq_net_read(nullptr, 1, &none), -2);

    const uint32_t low = 100001;
    const uint32_t high = 100002;
    ctx->onPcmFrame(high, *Pcm(1000));
    ctx->onPcmFrame(high, *Pcm(1020));
    EXPECT_EQ(zeq_net_read(handle, 1, &none), 0) << "audio output not allowed yet, no video";
    ctx->onPcmFrame(high, *Pcm(1040));
    auto key = Video(2000, kKey | kSps, 0x65, 64);
    const std::vector<uint8_t> keyBits(key->Data(), key->Data() + key->Size());
    key->mExtendedPts = 123456;
    ctx->onVideoFrame(low, *key);
    ctx->onVideoFrame(low, *Video(2040, 0));

    // Round robin over the users in ascending id order, whichever user the counter starts at.
    std::vector<std::string> got = ReadAll(8);
    ASSERT_EQ(got.size(), 5u);
    std::vector<std::string> lows, highs;
    for (const std::string& s : got) (s.find(std::to_string(low)) != std::string::npos ? lows : highs).push_back(s);
    EXPECT_EQ(lows, (std::vector<std::string>{"v100001:2000", "v100001:2040"}));
    EXPECT_EQ(highs, (std::vector<std::string>{"a100002:1000", "a100002:1020", "a100002:1040"}));
    EXPECT_NE(got[0].substr(1, 6), got[1].substr(1, 6)) << "the first reads alternate";

    // Record fields.
    ctx->onVideoFrame(low, *Video(3000, kKey | kSps, 0x65, 64));
    for (int64_t ts : {5000, 5020, 5040}) ctx->onPcmFrame(high, *Pcm(ts, 7));
    bool sawAudio = false;
    bool sawVideo = false;
    for (int i = 0; i < 8; ++i) {
        vrio_frame* f = nullptr;
        if (zeq_net_read(handle, 1, &f) != 1) continue;
        if (f->type == 0 && !sawVideo) {
            sawVideo = true;
            EXPECT_EQ(std::vector<uint8_t>(f->data, f->data + f->size), keyBits);
            EXPECT_EQ(f->flags & 1u, 1u);
            EXPECT_EQ(f->duration, 0u);
            EXPECT_EQ(f->dts, 3000);
        } else if (f->type == 1 && !sawAudio) {
            sawAudio = true;
            EXPECT_EQ(f->size, 960u * 2);
            EXPECT_EQ(f->pts, f->dts);
            EXPECT_EQ(f->duration, 20u);
            EXPECT_EQ(f->uid, high);
            EXPECT_EQ(reinterpret_cast<const int16_t*>(f->data)[100], 7);
        }
        EXPECT_EQ(f->pad0, 0u);
        f->release(f);
    }
    EXPECT_TRUE(sawAudio && sawVideo);
}

TEST_F(FrameExchangeTest, WritesConvertTheLibrarysCopyAndRefuseBadRecordsUntouched) {
    Publisher publisher;
    ctx->RegisterObserver(&publisher);
    const std::vector<uint8_t> idr(12, 0x65);
    std::vector<uint8_t> prefixed{0, 0, 0, 12};
    prefixed.insert(prefixed.end(), idr.begin(), idr.end());

    vrio_frame* f = PlayerFrame(prefixed, 0);
    EXPECT_EQ(zeq_net_write(handle, 0, &f), 0);
    EXPECT_EQ(gReleases, 1) << "the player's record is consumed";
    EXPECT_EQ(f, nullptr);
    ASSERT_EQ(publisher.formats, std::vector<int>{NetBit::kStreamFormatH264});
    std::vector<uint8_t> annexB{0, 0, 0, 1};
    annexB.insert(annexB.end(), idr.begin(), idr.end());
    EXPECT_EQ(publisher.bits, annexB);
    EXPECT_EQ(publisher.pts, 4000);

    // Refusals: the record stays the player's, exactly as it was.
    std::vector<uint8_t> overlong{0, 0, 0, 40};
    overlong.insert(overlong.end(), idr.begin(), idr.end());
    struct Case {
        const char* what;
        vrio_frame* frame;
        int rc;
    };
    vrio_frame* noRelease = PlayerFrame(annexB, 0);
    noRelease->release = nullptr;
    vrio_frame* noData = PlayerFrame(annexB, 0);
    delete[] noData->data;
    noData->data = nullptr;
    vrio_frame* huge = PlayerFrame(annexB, 0);
    huge->size = static_cast<uint32_t>(INT_MAX) + 1u;
    const Case cases[] = {
        {"lengths beyond the frame", PlayerFrame(overlong, 0), -22},
        // The first frame fixed this stream to length-prefixed: 00 00 00 01 then 12 bytes is no run.
        {"Annex B in a length-prefixed stream", PlayerFrame(annexB, 0), -22},
        {"no release function", noRelease, -22},
        {"no data for a size", noData, -22},
        {"a size beyond INT_MAX", huge, -22},
        {"four bytes", PlayerFrame(std::vector<uint8_t>{0, 0, 0, 1}, 0), -1},
    };
    for (const Case& c : cases) {
        vrio_frame* in = c.frame;
        // The buffer behind the record (the INT_MAX case claims more than it has).
        const uint32_t held = std::min<uint32_t>(in->size, static_cast<uint32_t>(annexB.size()));
        const std::vector<uint8_t> before = in->data ? std::vector<uint8_t>(in->data, in->data + held)
                                                     : std::vector<uint8_t>();
        const int releases = gReleases;
        const int rc = zeq_net_write(handle, 0, &in);
        EXPECT_EQ(rc, c.rc) << c.what;
        EXPECT_EQ(gReleases, releases) << c.what;
        ASSERT_EQ(in, c.frame) << c.what;
        if (in->data) {
            EXPECT_EQ(std::vector<uint8_t>(in->data, in->data + before.size()), before) << c.what;
        }
        delete[] in->data;
        delete in;
    }
    EXPECT_EQ(zeq_net_write(handle, 1, &f), -22);
    vrio_frame* nothing = nullptr;
    EXPECT_EQ(zeq_net_write(handle, 0, &nothing), -22);

    vrio_frame* audio = PlayerFrame(std::vector<uint8_t>{1, 2, 3}, 1);
    EXPECT_EQ(zeq_net_write(handle, 0, &audio), 0);
    EXPECT_EQ(publisher.formats.back(), NetBit::kStreamFormatAac) << "the default publish codec";
    EXPECT_EQ(publisher.bits, (std::vector<uint8_t>{1, 2, 3}));
    ctx->DeregisterObserver();
}

TEST_F(FrameExchangeTest, StreamInformationDescribesTheSubscriptionOnceMediaFlows) {
    const uint32_t uid = ctx->mOpenedUid;
    vrio_worker_demux_info info;
    std::memset(&info, 0x5A, sizeof(info));
    EXPECT_EQ(zeq_net_get_stream_info(handle, 0, 0, &info), -11) << "no subscription result yet";
    EXPECT_EQ(zeq_net_get_stream_info(handle, 2, 0, &info), -22);
    EXPECT_EQ(zeq_net_get_stream_info(handle, 0, 0, nullptr), -22);

    const std::vector<uint8_t> ps = Fixture("h264_main_176x144.ps");
    ASSERT_FALSE(ps.empty());
    zeqmcdn::AudioSubResult audio;
    audio.subscribed = true;
    audio.sampleRate = 44100;
    audio.channels = 2;
    zeqmcdn::VideoSubResult video;
    video.subscribed = true;
    video.codec = 1;
    video.Realloc(ps.size());
    std::memcpy(video.seqHeader, ps.data(), ps.size());
    ctx->onSubResult(uid, audio, video);
    EXPECT_EQ(zeq_net_ioctl(handle, 0, "get_stream_info", &info), -11) << "no packet yet";
    ctx->onFirstPacketReceived(uid, 0, osal_get_time_ms());
    ctx->onFirstPacketReceived(uid, 1, osal_get_time_ms());
    ASSERT_EQ(zeq_net_ioctl(handle, 0, "get_stream_info", &info), 0);
    EXPECT_EQ(info.audio_present, 1);
    EXPECT_EQ(info.audio_channels, 2);
    // The PCM read comes at the rate the playout engine plays a 44.1 kHz decoder at.
    EXPECT_EQ(info.audio_sample_rate, 48000);
    EXPECT_EQ(info.video_present, 1);
    EXPECT_EQ(info.video_codec, 1);
    EXPECT_EQ(info.width, 176);
    EXPECT_EQ(info.height, 144);
    EXPECT_EQ(info.profile, 77);
    EXPECT_EQ(info.level, 11);
    ASSERT_EQ(info.sequence_header_len, static_cast<int32_t>(ps.size()));
    EXPECT_EQ(std::memcmp(info.sequence_header, ps.data(), ps.size()), 0);
    {
        NetBit::DatabaseManager* db = ctx->Database();
        NetBit::DbTableLock table0(db, 0, true);
        EXPECT_NE(db_query(db, table0.get(), "start_up_finish_get_stream_info", ""), "");
    }

    vrio_stream_info2 info2{};
    info2.uid = uid;
    EXPECT_EQ(zeq_net_ioctl(handle, 0, "get_stream_info2", &info2), 0);
    EXPECT_EQ(info2.info.width, 176);

    // A sequence header larger than the record: described, but not copied.
    video.Realloc(VRIO_SEQUENCE_HEADER_MAX + 1);
    std::memset(video.seqHeader, 0, VRIO_SEQUENCE_HEADER_MAX + 1);
    std::memcpy(video.seqHeader, ps.data(), ps.size());
    ctx->onSubResult(uid, audio, video);
    ASSERT_EQ(zeq_net_get_stream_info(handle, 0, uid, &info), 0);
    EXPECT_EQ(info.sequence_header_len, 0);
    EXPECT_EQ(info.width, 176);
}

TEST_F(FrameExchangeTest, StateQueriesAndPublishInformation) {
    const uint32_t uid = ctx->mOpenedUid;
    int32_t kind = 7;
    EXPECT_EQ(zeq_net_ioctl(handle, 0, "get_state", &kind), 0) << "no queues: the default";
    EXPECT_EQ(zeq_net_ioctl(handle, 0, "get_state2", &kind), -1);
    long long cache = 0;
    EXPECT_EQ(zeq_net_get_video_cache_size(handle, 1, &cache), -1) << "no output queues";
    ctx->onVideoFrame(uid, *Video(1000, kKey | kSps));
    ctx->onVideoFrame(uid, *Video(1120, 0));
    EXPECT_EQ(zeq_net_ioctl(handle, 0, "get_state", &kind), 120);
    EXPECT_EQ(zeq_net_get_video_cache_size(handle, 1, &cache), 0);
    EXPECT_EQ(cache, 120) << "the queue; the idle jitter buffer holds nothing";
    for (int32_t other : {2, 3, 4, 8}) {
        EXPECT_EQ(zeq_net_ioctl(handle, 0, "get_state2", &other), -1) << other;
    }
    int pub[2] = {7, 7};
    EXPECT_EQ(zeq_net_get_pub_info(handle, 0, pub), -11);
    EXPECT_EQ(pub[0], 0);
    EXPECT_EQ(pub[1], 0);
    EXPECT_EQ(zeq_net_get_pub_info(handle, 1, pub), -22);
}

TEST(StreamInformation, NotConnectedIsMinus107) {
    McdnContext1 ctx("never-started");
    vrio_worker_demux_info info;
    EXPECT_EQ(ctx.GetStreamInfo(10, &info), -107);
}

}  // namespace

#include "vrio/McdnContext2.h"

namespace {

TEST(SimplifiedContext, AFrameSentWithoutASessionIsDeleted) {
    McdnContext2 facade("no-session");
    facade.SendOneFrame(Video(1000, kKey | kSps).release());  // the leak checker sees it freed
    EXPECT_EQ(facade.GetOneFrame(), nullptr);
    EXPECT_EQ(facade.GetUserCount(), 0u);
}

}  // namespace
