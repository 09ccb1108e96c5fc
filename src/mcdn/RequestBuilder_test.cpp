// Each command turned into its request: type, invoke kind, log name, the URL its record keeps, and
// every field of the body the edge reads.
#include "mcdn/RequestBuilder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zeqmcdn {
namespace {

std::vector<uint8_t> Bytes(const dive::DiveBuffer& b) { return std::vector<uint8_t>(b.Data(), b.Data() + b.Length()); }
std::string Str(const dive::DiveBuffer& b) { return b.ToString(); }

const char* kUrl = "zrtc://edge.example.test/live/stream";

// The common media parameters of Connect and Publish, and Subscribe's with the two base-timestamp
// extensions.
void ExpectCommon(const dive::RtcpAppMediaParamCommon& c, bool subscribe) {
    EXPECT_TRUE(c.present);
    EXPECT_EQ(c.sdpVersion, 1);
    EXPECT_EQ(Str(c.srtp.version), "20");
    EXPECT_EQ(c.srtp.encryptType, 0);
    EXPECT_EQ(Bytes(c.ccType), std::vector<uint8_t>{0x80});
    std::vector<uint8_t> ext = {10, 14, 1, 5, 2, 12};
    if (subscribe) ext.insert(ext.end(), {11, 6, 18, 7});
    EXPECT_EQ(Bytes(c.rtpExt), ext);
}

TEST(McdnRequestBuilder, EveryCommandHasItsTypeKindNameAndUrl) {
    SigCmdConnParam conn;
    conn.mStreamUrl = kUrl;
    SigCmdDisconnParam disconn;
    SigCmdPublishParam pub;
    pub.mStreamUrl = "zrtc://p/live/a";
    SigCmdSubscribeParam sub;
    sub.mStreamUrl = "zrtc://s/live/b";
    SigCmdSubscribeUpdateParam subup;
    subup.mStreamUrl = "zrtc://u/live/c";
    SigCmdStopParam stop;
    stop.mStreamUrl = "zrtc://t/live/d";
    struct Case {
        const SigCmdParam* cmd;
        dive::DiveRtcpAppSubType type;
        const char* kind;
        const char* name;
        const char* url;
        bool hasBody;
    };
    const Case cases[] = {
        {&conn, dive::kRtcpAppConnect, "conn", "connect", kUrl, true},
        {&disconn, dive::kRtcpAppDisconnect, "disconn", "disconnect", "engine-url", false},
        {&pub, dive::kRtcpAppPublish, "pub", "publish", "zrtc://p/live/a", true},
        {&sub, dive::kRtcpAppSubscribe, "sub", "subscribe", "zrtc://s/live/b", true},
        {&subup, dive::kRtcpAppSubscribeUpdate, "subup", "subscribeupdate", "zrtc://u/live/c", true},
        {&stop, dive::kRtcpAppStop, "stop", "stop", "zrtc://t/live/d", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RequestBuilder::Request req;
        ASSERT_TRUE(RequestBuilder::Build(*c.cmd, "cookie", "engine-url", &req));
        EXPECT_EQ(req.type, c.type);
        EXPECT_STREQ(req.kind, c.kind);
        EXPECT_STREQ(req.name, c.name);
        EXPECT_EQ(req.url, c.url);
        EXPECT_EQ(req.Body() != nullptr, c.hasBody);
    }
    // A command that is no request (an unknown id) builds nothing.
    class Other : public SigCmdOf<Other, 4242> {};
    RequestBuilder::Request req;
    EXPECT_FALSE(RequestBuilder::Build(Other(), "", "", &req));
}

TEST(McdnRequestBuilder, InvokeIdJoinsPrefixKindSequenceAndRandomText) {
    SigCmdSubscribeParam sub(String("1a"));
    sub.mSeq = String("17");
    EXPECT_EQ(RequestBuilder::InvokeId("sub", sub, "abcdefghijkl"), "1a-sub-17-abcdefghijkl");
    SigCmdStopParam stop;  // the transport's prefix "0"
    stop.mSeq = String("0");
    EXPECT_EQ(RequestBuilder::InvokeId("stop", stop, "x"), "0-stop-0-x");
}

TEST(McdnRequestBuilder, ConnectCarriesCookieVersionAndCommonParameters) {
    SigCmdConnParam conn;
    conn.mStreamUrl = kUrl;
    RequestBuilder::Request req;
    ASSERT_TRUE(RequestBuilder::Build(conn, "the-cookie", "", &req));
    const auto& body = std::get<dive::RtcpAppReqConnect>(req.body);
    EXPECT_EQ(Str(body.url), kUrl);
    EXPECT_EQ(Str(body.sessionParams.cookie), "the-cookie");
    EXPECT_EQ(body.sessionParams.clientVersion, 0x01040100u);
    ExpectCommon(body.sessionParams.common, false);
}

TEST(McdnRequestBuilder, PublishDescribesEveryTrack) {
    SigCmdPublishParam pub;
    pub.mStreamUrl = kUrl;
    PublishAudioTrack aac;
    aac.msid = "a0";
    aac.codec = 1;
    aac.sampleRate = 48000;
    aac.channels = 2;
    aac.red = true;
    aac.codecConfig = {0x11, 0x90};
    PublishAudioTrack g722;
    g722.msid = "a1";
    g722.codec = 3;
    g722.sampleRate = 8000;
    g722.channels = 1;
    pub.mAudio = {aac, g722};
    PublishVideoTrack hevc;
    hevc.msid = "v0";
    hevc.codec = 2;
    pub.mVideo = {hevc};
    RequestBuilder::Request req;
    ASSERT_TRUE(RequestBuilder::Build(pub, "ck", "", &req));
    const auto& body = std::get<dive::RtcpAppReqPublish>(req.body);
    EXPECT_EQ(Str(body.url), kUrl);
    ASSERT_EQ(body.miniSdp.audios.size(), 2u);
    const auto& a = body.miniSdp.audios[0];
    EXPECT_EQ(Str(a.msid), "a0");
    EXPECT_EQ(Bytes(a.codecConfig), (std::vector<uint8_t>{1, 0x00, 0x00, 0xBB, 0x80, 2}));
    EXPECT_EQ(Bytes(a.aacConfig), (std::vector<uint8_t>{0x11, 0x90}));
    EXPECT_EQ(Bytes(a.transConfig), (std::vector<uint8_t>{0xD0, 0x40}));
    EXPECT_EQ(Bytes(a.redConfig), (std::vector<uint8_t>{1, 127}));
    const auto& b = body.miniSdp.audios[1];
    EXPECT_EQ(Str(b.msid), "a1");
    EXPECT_EQ(Bytes(b.codecConfig), (std::vector<uint8_t>{3, 0x00, 0x00, 0x1F, 0x40, 1}));
    EXPECT_TRUE(b.aacConfig.Empty());
    EXPECT_EQ(Bytes(b.transConfig), (std::vector<uint8_t>{0xD0, 0x00}));
    EXPECT_EQ(Bytes(b.redConfig), (std::vector<uint8_t>{1, 0}));
    ASSERT_EQ(body.miniSdp.videos.size(), 1u);
    EXPECT_EQ(Str(body.miniSdp.videos[0].msid), "v0");
    EXPECT_EQ(body.miniSdp.videos[0].codecId, 2);
    EXPECT_EQ(Bytes(body.miniSdp.videos[0].transConfig), (std::vector<uint8_t>{0xD0, 0x00}));
    EXPECT_EQ(Str(body.sessionParams.cookie), "ck");
    EXPECT_EQ(body.sessionParams.clientVersion, 1u);
    ExpectCommon(body.sessionParams.common, false);
}

TEST(McdnRequestBuilder, SubscribeListsMsidsAndAsksForDelaySeiWhenTheUrlSaysSo) {
    for (const char* url : {"zrtc://e/live/s", "zrtc://e/live/s?zeq_cumu_delay_sei=on"}) {
        SCOPED_TRACE(url);
        const bool sei = std::string(url).find("sei=on") != std::string::npos;
        SigCmdSubscribeParam sub;
        sub.mStreamUrl = url;
        sub.mAudio = {SubscribeTrack{String("a0")}};
        sub.mVideo = {SubscribeTrack{String("v0")}, SubscribeTrack{String("v1")}};
        RequestBuilder::Request req;
        ASSERT_TRUE(RequestBuilder::Build(sub, "ck", "", &req));
        const auto& body = std::get<dive::RtcpAppReqSubscribe>(req.body);
        EXPECT_EQ(Str(body.url), url);
        ASSERT_EQ(body.miniSdp.audios.size(), 1u);
        EXPECT_EQ(Str(body.miniSdp.audios[0].msid), "a0");
        ASSERT_EQ(body.miniSdp.videos.size(), 2u);
        EXPECT_EQ(Str(body.miniSdp.videos[1].msid), "v1");
        for (const auto& v : body.miniSdp.videos) EXPECT_EQ(v.cumuDelaySei, sei ? 1 : 0);
        EXPECT_EQ(Str(body.sessionParams.cookie), "ck");
        EXPECT_EQ(body.sessionParams.clientVersion, 0u);
        ExpectCommon(body.sessionParams.common, true);
    }
}

TEST(McdnRequestBuilder, SubscribeNamesEveryTrackOfItsMiniSdpInTheMsidList) {
    // One msid text per track, in the mini SDP's order: audio first, then video.
    struct Case {
        std::vector<const char*> audio, video;
        std::vector<std::string> msids;
    } cases[] = {
        {{"vrio audio"}, {"vrio video"}, {"vrio audio", "vrio video"}},
        {{"quenlo_audio"}, {}, {"quenlo_audio"}},
        {{}, {"quenlo_video_camera_large"}, {"quenlo_video_camera_large"}},
        {{"a0"}, {"v0", "v1"}, {"a0", "v0", "v1"}},
        {{}, {}, {}},
    };
    for (const Case& c : cases) {
        SigCmdSubscribeParam sub;
        sub.mStreamUrl = "zrtc://e/live/s";
        for (const char* m : c.audio) sub.mAudio.push_back(SubscribeTrack{String(m)});
        for (const char* m : c.video) sub.mVideo.push_back(SubscribeTrack{String(m)});
        RequestBuilder::Request req;
        ASSERT_TRUE(RequestBuilder::Build(sub, "", "", &req));
        const auto& body = std::get<dive::RtcpAppReqSubscribe>(req.body);
        std::vector<std::string> msids;
        for (const dive::DiveBuffer& m : body.msids) msids.push_back(Str(m));
        EXPECT_EQ(msids, c.msids);
        std::vector<std::string> sdp;
        for (const auto& a : body.miniSdp.audios) sdp.push_back(Str(a.msid));
        for (const auto& v : body.miniSdp.videos) sdp.push_back(Str(v.msid));
        EXPECT_EQ(sdp, msids) << "the list names the mini SDP's tracks";
    }
}

TEST(McdnRequestBuilder, SubscribeUpdateAndStopCarryUrlAndCommands) {
    SigCmdSubscribeUpdateParam up;
    up.mStreamUrl = kUrl;
    up.mCommands = {MsidCommand{0, String("v1")}, MsidCommand{1, String("a0")}, MsidCommand{2, String("v0")}};
    RequestBuilder::Request req;
    ASSERT_TRUE(RequestBuilder::Build(up, "", "", &req));
    const auto& body = std::get<dive::RtcpAppReqUpdate>(req.body);
    EXPECT_EQ(Str(body.url), kUrl);
    ASSERT_EQ(body.msidCmds.size(), 3u);
    EXPECT_EQ(Bytes(body.msidCmds[0]), (std::vector<uint8_t>{0, 'v', '1'}));
    EXPECT_EQ(Bytes(body.msidCmds[1]), (std::vector<uint8_t>{1, 'a', '0'}));
    EXPECT_EQ(Bytes(body.msidCmds[2]), (std::vector<uint8_t>{2, 'v', '0'}));

    SigCmdStopParam stop;
    stop.mStreamUrl = kUrl;
    ASSERT_TRUE(RequestBuilder::Build(stop, "", "", &req));
    const auto& s = std::get<dive::RtcpAppReqStop>(req.body);
    EXPECT_EQ(Str(s.url), kUrl);
    EXPECT_EQ(s.reasonCode, 0);
    EXPECT_TRUE(s.reason.Empty());
}

}  // namespace
}  // namespace zeqmcdn
