// Answers as the edge sends them: records written with the signalling codec's writers and read
// back with its readers, then converted. Every field of the result and every logged track line is
// checked: Opus, AAC (LC, HE-AAC with explicit SBR, explicit 24-bit rate, the AAC variant), G.722,
// H.264 and HEVC with their parameter sets, the track limits, and configurations that are refused.
#include "mcdn/AnswerConverter.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "osal/LLog.h"
#include "signalling/ConnectCodec.h"
#include "signalling/ControlMsgCodec.h"
#include "signalling/PubSubCodec.h"
#include "signalling/UpdateCodec.h"

namespace zeqmcdn {
namespace {

using dive::DiveBuffer;

// Makes a buffer from a std::string for the text fields of the sent answers.
DiveBuffer Text(const std::string& s) { return DiveBuffer(s); }
// Builds a buffer from a brace list of bytes.
DiveBuffer Bytes(std::initializer_list<uint8_t> b) { return DiveBuffer(std::vector<uint8_t>(b).data(), b.size()); }
// Both blob kinds become vectors, so EXPECT_EQ compares contents and prints the bytes that differ.
std::vector<uint8_t> Blob(const ParamBlob& b) { return std::vector<uint8_t>(b.data, b.data + b.length); }
std::vector<uint8_t> Vec(const DiveBuffer& b) { return std::vector<uint8_t>(b.Data(), b.Data() + b.Length()); }

// What the edge's writer puts on the wire and our reader makes of it.
template <typename Rsp, typename Codec>
Rsp OverTheWire(const Rsp& sent) {
    // The sent record goes through the signalling codec's writer and reader, so later checks pass
    // only if writer, reader and converter agree.
    dive::TLVWriter w;
    Codec::Write(sent, &w);
    // A failed write would make every later check meaningless, so it is reported here.
    EXPECT_FALSE(w.Failed());
    Rsp got;
    Codec::Read(dive::TLVReader(w.Buffer()), &got);
    return got;
}

// The lines logged while it lives, without their "[file:line]" prefix.
class LogLines : public osal::LLogCallback {
public:
    LogLines() {
        // The level is set to debug so the converter's info lines reach OnLog.
        osal::LLogInterface::GetInst()->SetLogLevel(LLOG_DEBUG);
        osal::LLogInterface::GetInst()->RegisterCallback(this);
    }
    // Deregistered on destruction, so each LogLines only sees lines logged during its own scope.
    ~LogLines() override { osal::LLogInterface::GetInst()->DeRegisterCallback(this); }
    // Formats into 1024 bytes; a longer line is cut short. The prefix is cut at the first ']', and
    // only when the line starts with '['.
    void OnLog(LLogLevel, const char* text, va_list args) override {
        char line[1024];
        vsnprintf(line, sizeof(line), text, args);
        std::string s(line);
        const size_t end = s.find(']');
        lines.push_back(!s.empty() && s[0] == '[' && end != std::string::npos ? s.substr(end + 1) : s);
    }
    std::vector<std::string> lines;
};

// Encodes a codec block the way the edge sends it; the cases use codec ids 1 (AAC), 2 (Opus), 3
// (G.722) and 6 (the AAC variant).
DiveBuffer CodecBlock(uint8_t codec, uint32_t rate, uint8_t channels) {
    dive::RtcpAppAudioCodecConfig c;
    c.codecId = codec;
    c.sampleRate = rate;
    c.channels = channels;
    return c.Encode();
}

// An empty `asc` by default has length 0, so the converter's AAC step returns at once and the
// codec block's values stay.
dive::RtcpAppMediaParamAudio Audio(const char* msid, uint8_t pt, uint32_t ssrc, DiveBuffer codec,
                                   DiveBuffer asc = DiveBuffer()) {
    dive::RtcpAppMediaParamAudio a;
    a.enabled = true;  // the mini SDP's writer leaves out disabled tracks
    a.msid = Text(msid);
    a.payloadType = pt;
    a.ssrc = ssrc;
    a.codecConfig = codec;
    a.aacConfig = asc;
    return a;
}

// Parameter sets as an encoder emits them (NAL header first).
const DiveBuffer kH264Sps = Bytes({0x67, 0x42, 0xC0, 0x1F, 0xDA, 0x01, 0x40, 0x16, 0xE8});
const DiveBuffer kH264Pps = Bytes({0x68, 0xCE, 0x3C, 0x80});
const DiveBuffer kHevcVps = Bytes({0x40, 0x01, 0x0C, 0x01, 0xFF, 0xFF, 0x01, 0x60, 0x00, 0x00, 0x03, 0x00, 0x5D});
const DiveBuffer kHevcSps = Bytes({0x42, 0x01, 0x01, 0x01, 0x60, 0x00, 0x00, 0x03, 0x00, 0x5D, 0xA0, 0x02, 0x80});
const DiveBuffer kHevcPps = Bytes({0x44, 0x01, 0xC1, 0x72, 0xB4, 0x62, 0x40});

dive::RtcpAppMediaParamVideo Video(const char* msid, uint8_t pt, uint32_t ssrc, uint8_t codec) {
    dive::RtcpAppMediaParamVideo v;
    v.enabled = true;
    v.msid = Text(msid);
    v.payloadType = pt;
    v.ssrc = ssrc;
    v.codecId = codec;
    // Only the HEVC track gets a vps; an H.264 track leaves it empty, which the subscribe test
    // checks.
    if (codec == dive::kVideoCodecHevc) {
        v.vps = kHevcVps;
        v.sps = kHevcSps;
        v.pps = kHevcPps;
    } else {
        v.sps = kH264Sps;
        v.pps = kH264Pps;
    }
    return v;
}

// Uses the same format as the converter's receive audio lines; `what` is SubscribeAudio or
// SubUpdateAudio.
std::string SubAudioLine(const char* what, const char* msid, int pt, uint32_t ssrc, int codec, int rate, int ch) {
    char line[256];
    std::snprintf(line, sizeof(line),
                  "%s => Enable true PT %d msid %s ssrc %u codec %d sample rate %d channels %d\n", what, pt, msid,
                  ssrc, codec, rate, ch);
    return line;
}

TEST(McdnAnswerConverter, SubscribeAudioTracksOfEveryCodec) {
    struct Case {
        const char* name;
        dive::RtcpAppMediaParamAudio track;
        int codec;
        int profile;
        int rate;
        int channels;
        bool refusalLogged;
    };
    // Expected codec, profile, rate and channels after conversion. refusalLogged means a warning
    // line comes before the track's own line; the last case sends no codec block, PT 0 and ssrc 0,
    // so everything stays zero.
    const Case cases[] = {
        {"Opus", Audio("a-opus", 111, 0x1001, CodecBlock(2, 48000, 2)), 2, 0, 48000, 2, false},
        {"G.722", Audio("a-g722", 9, 0x1002, CodecBlock(3, 16000, 1)), 3, 0, 16000, 1, false},
        {"AAC LC: the configuration decides", Audio("a-lc", 97, 0x1003, CodecBlock(1, 8000, 1), Bytes({0x11, 0x90})),
         1, 1, 48000, 2, false},
        // object type 5, core 24000 Hz stereo, SBR to 48000 Hz, core type 2
        {"HE-AAC explicit SBR reports the core rate",
         Audio("a-he", 97, 0x1004, CodecBlock(1, 48000, 2), Bytes({0x2B, 0x11, 0x88, 0x00})), 1, 4, 24000, 2, false},
        // object type 29 (PS), explicit 22050 Hz mono, SBR to explicit 44100 Hz, core type 2
        {"HE-AAC v2 with index-15 explicit rates",
         Audio("a-hev2", 97, 0x1005, CodecBlock(1, 44100, 2),
               Bytes({0xEF, 0x80, 0x2B, 0x11, 0x0F, 0x80, 0x56, 0x22, 0x08})),
         1, 28, 22050, 1, false},
        {"LC with index-15 explicit rate",
         Audio("a-x", 97, 0x1006, CodecBlock(1, 8000, 1), Bytes({0x17, 0x80, 0x5D, 0xC0, 0x10})), 1, 1, 48000, 2,
         false},
        {"AAC variant 6 is AAC profile 4", Audio("a-v6", 98, 0x1007, CodecBlock(6, 24000, 2)), 1, 4, 24000, 2, false},
        {"one-byte configuration leaves the codec block's values",
         Audio("a-short", 97, 0x1008, CodecBlock(1, 32000, 1), Bytes({0x11})), 1, 0, 32000, 1, false},
        {"reserved rate index is refused and logged",
         Audio("a-bad", 97, 0x1009, CodecBlock(1, 32000, 1), Bytes({0x16, 0x90})), 1, 0, 32000, 1, true},
        {"explicit rate cut short is refused",
         Audio("a-cut", 97, 0x100A, CodecBlock(1, 32000, 1), Bytes({0x17, 0x80, 0x5D})), 1, 0, 32000, 1, true},
        {"no codec block leaves zeros", Audio("a-none", 0, 0, DiveBuffer()), 0, 0, 0, 0, false},
    };
    // Each case uses its own answer, log and result, so counts and lines from earlier cases cannot
    // leak in.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        dive::RtcpAppRspSubscribe sent;
        sent.miniSdp.audios.push_back(c.track);
        const auto got = OverTheWire<dive::RtcpAppRspSubscribe, dive::PubSubCodec>(sent);
        // Registered after OverTheWire, so only lines logged by the conversion are counted.
        LogLines log;
        MsgSubResult out(String("2f-sub-3-x"));
        AnswerConverter::Convert(got, &out);
        // ASSERT stops the case before mAudio[0] is read when no track was taken.
        ASSERT_EQ(out.mAudioCount, 1);
        EXPECT_EQ(out.mVideoCount, 0);
        const AudioDesc& d = out.mAudio[0];
        EXPECT_TRUE(d.enabled);
        EXPECT_STREQ(d.msid.c_str(), c.track.msid.ToString().c_str());
        EXPECT_EQ(d.ssrc, c.track.ssrc);
        EXPECT_EQ(d.payloadType, c.track.payloadType);
        EXPECT_EQ(d.codec, c.codec);
        EXPECT_EQ(d.aacProfile, c.profile);
        EXPECT_EQ(d.sampleRate, c.rate);
        EXPECT_EQ(d.channels, c.channels);
        ASSERT_FALSE(log.lines.empty());
        EXPECT_EQ(log.lines.back(), SubAudioLine("SubscribeAudio", d.msid.c_str(), c.track.payloadType,
                                                 c.track.ssrc, c.codec, c.rate, c.channels));
        // One line per track, plus one in front when a configuration was refused.
        EXPECT_EQ(log.lines.size(), c.refusalLogged ? 2u : 1u);
        if (c.refusalLogged) {
            EXPECT_NE(log.lines[0].find("AAC config of msid"), std::string::npos) << log.lines[0];
        }
    }
}

// Three audio and five video tracks are sent against limits of 2 and 4.
TEST(McdnAnswerConverter, SubscribeResultTakesTextsAndAtMostTwoAudioAndFourVideoTracks) {
    dive::RtcpAppRspSubscribe sent;
    sent.resultCode = 200;
    sent.reason = Text("ok");
    sent.traceId = Text("trace-9");
    sent.playConfig = Text("{\"play\":1}");
    sent.serverText51 = Text("node-7");
    sent.sessionParams.cookie = Text("ck");
    // a2 and v4 below are the tracks past the limits.
    sent.miniSdp.audios = {Audio("a0", 111, 1, CodecBlock(2, 48000, 2)), Audio("a1", 9, 2, CodecBlock(3, 16000, 1)),
                           Audio("a2", 111, 3, CodecBlock(2, 48000, 2))};
    sent.miniSdp.videos = {Video("v0", 96, 10, 1), Video("v1", 98, 11, 2), Video("v2", 96, 12, 1),
                           Video("v3", 98, 13, 2), Video("v4", 96, 14, 1)};
    const auto got = OverTheWire<dive::RtcpAppRspSubscribe, dive::PubSubCodec>(sent);
    LogLines log;
    MsgSubResult out(String("2f-sub-3-x"));
    AnswerConverter::Convert(got, &out);
    EXPECT_STREQ(out.mInvokeId.c_str(), "2f-sub-3-x");
    EXPECT_EQ(out.mResult, 200);
    EXPECT_STREQ(out.mReason.c_str(), "ok");
    EXPECT_STREQ(out.mTraceId.c_str(), "trace-9");
    EXPECT_STREQ(out.mPlayConfig.c_str(), "{\"play\":1}");
    EXPECT_STREQ(out.mNodeInfo.c_str(), "node-7");
    ASSERT_EQ(out.mAudioCount, 2);
    EXPECT_STREQ(out.mAudio[1].msid.c_str(), "a1");
    ASSERT_EQ(out.mVideoCount, 4);
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        const VideoDesc& d = out.mVideo[i];
        // The odd tracks were built with codec 2, the HEVC tracks that carry a vps.
        const bool hevc = i % 2 == 1;
        EXPECT_TRUE(d.enabled);
        EXPECT_EQ(std::string(d.msid.c_str()), "v" + std::to_string(i));
        EXPECT_EQ(d.ssrc, 10u + i);
        EXPECT_EQ(d.payloadType, hevc ? 98 : 96);
        EXPECT_EQ(d.codec, hevc ? 2 : 1);
        EXPECT_EQ(Blob(d.sps), Vec(hevc ? kHevcSps : kH264Sps));
        EXPECT_EQ(Blob(d.pps), Vec(hevc ? kHevcPps : kH264Pps));
        EXPECT_EQ(Blob(d.vps), hevc ? Vec(kHevcVps) : std::vector<uint8_t>());
    }
    // No line for a2 or v4: tracks past the limit are not logged either.
    const std::vector<std::string> expected = {
        SubAudioLine("SubscribeAudio", "a0", 111, 1, 2, 48000, 2),
        SubAudioLine("SubscribeAudio", "a1", 9, 2, 3, 16000, 1),
        "SubscribeVideo => Enable true PT 96 msid v0 ssrc 10\n",
        "SubscribeVideo => Enable true PT 98 msid v1 ssrc 11\n",
        "SubscribeVideo => Enable true PT 96 msid v2 ssrc 12\n",
        "SubscribeVideo => Enable true PT 98 msid v3 ssrc 13\n",
    };
    EXPECT_EQ(log.lines, expected);
}

TEST(McdnAnswerConverter, SubscribeUpdateTakesMsidsUrlAndTracks) {
    dive::RtcpAppRspUpdate sent;
    sent.resultCode = 200;
    sent.reason = Text("updated");
    // Eight commands; index 1 holds only a command byte and no msid, so seven carry one.
    for (int i = 0; i < 8; ++i) {
        dive::RtcpAppMsidCmd cmd;
        if (i == 1) {
            cmd.Append(uint8_t{dive::kRtcpAppCmdDel});  // a command without an msid is no msid
        } else {
            // Types cycle through i % 3, so adds (type 0) are among them and must still give their
            // msid.
            cmd.Set(static_cast<dive::RtcpAppCmdType>(i % 3), Text("m" + std::to_string(i)));
        }
        sent.msidCmds.push_back(cmd);
    }
    // The same HE-AAC configuration as the subscribe case: the 48000 Hz block gives way to a 24000
    // Hz core rate with profile 4.
    sent.miniSdp.audios = {Audio("a-he", 97, 0x77, CodecBlock(1, 48000, 2), Bytes({0x2B, 0x11, 0x88, 0x00}))};
    sent.miniSdp.videos = {Video("v-hevc", 98, 0x88, 2)};
    const auto got = OverTheWire<dive::RtcpAppRspUpdate, dive::UpdateCodec>(sent);
    LogLines log;
    MsgSubUpdateResult out(String("2f-subup-4-x"));
    // The URL comes from the request, not the answer, so it is passed in here.
    AnswerConverter::Convert(got, "zrtc://e/live/s", &out);
    EXPECT_EQ(out.mResult, 200);
    EXPECT_STREQ(out.mReason.c_str(), "updated");
    EXPECT_STREQ(out.mStreamUrl.c_str(), "zrtc://e/live/s");
    // Of the seven commands with an msid, m0 and m2 to m6 fill the six slots and m7 is dropped.
    ASSERT_EQ(out.mMsidCount, MsgSubUpdateResult::kMaxMsids);
    // The msid texts of the commands (adds included), at most six.
    const char* msids[] = {"m0", "m2", "m3", "m4", "m5", "m6"};
    for (int i = 0; i < out.mMsidCount; ++i) EXPECT_STREQ(out.mMsids[i].c_str(), msids[i]) << i;
    ASSERT_EQ(out.mAudioCount, 1);
    EXPECT_EQ(out.mAudio[0].codec, 1);
    // The same values as the subscribe case, since both answers go through the same track fill.
    EXPECT_EQ(out.mAudio[0].aacProfile, 4);
    EXPECT_EQ(out.mAudio[0].sampleRate, 24000);
    EXPECT_EQ(out.mAudio[0].channels, 2);
    ASSERT_EQ(out.mVideoCount, 1);
    EXPECT_EQ(out.mVideo[0].codec, 2);
    EXPECT_EQ(Blob(out.mVideo[0].vps), Vec(kHevcVps));
    EXPECT_EQ(Blob(out.mVideo[0].sps), Vec(kHevcSps));
    EXPECT_EQ(Blob(out.mVideo[0].pps), Vec(kHevcPps));
    const std::vector<std::string> expected = {
        SubAudioLine("SubUpdateAudio", "a-he", 97, 0x77, 1, 24000, 2),
        "SubUpdateVideo => Enable true PT 98 msid v-hevc ssrc 136\n",
    };
    EXPECT_EQ(log.lines, expected);
}

// Three audio tracks against a publish limit of 2, so g722 is dropped.
TEST(McdnAnswerConverter, PublishResultReportsRedAndParameterSetSizes) {
    dive::RtcpAppRspPublish sent;
    sent.resultCode = 200;
    sent.reason = Text("granted");
    sent.traceId = Text("trace-p");
    sent.serverText14 = Text("pub-config");
    auto red = Audio("a-aac", 97, 0x2001, CodecBlock(1, 48000, 2), Bytes({0x11, 0x90}));
    red.transConfig = Bytes({0xD0, 0x40});  // RED in use, so its configuration travels
    // The expected log shows this configuration read as payload type 127, which makes redSupported
    // true.
    red.redConfig = Bytes({1, 127});
    auto opus = Audio("a-opus", 111, 0x2002, CodecBlock(2, 48000, 1));
    opus.transConfig = Bytes({0xD0, 0x00});
    auto g722 = Audio("a-g722", 9, 0x2003, CodecBlock(3, 16000, 1));
    sent.miniSdp.audios = {red, opus, g722};
    sent.miniSdp.videos = {Video("v-264", 96, 0x3001, 1), Video("v-265", 98, 0x3002, 2)};
    const auto got = OverTheWire<dive::RtcpAppRspPublish, dive::PubSubCodec>(sent);
    LogLines log;
    MsgPubResult out(String("0-pub-1-x"));
    AnswerConverter::Convert(got, &out);
    EXPECT_EQ(out.mResult, 200);
    EXPECT_STREQ(out.mReason.c_str(), "granted");
    EXPECT_STREQ(out.mTraceId.c_str(), "trace-p");
    EXPECT_STREQ(out.mPlayConfig.c_str(), "pub-config");
    ASSERT_EQ(out.mAudioCount, 2);
    const PubAudioDesc& a = out.mAudio[0];
    EXPECT_TRUE(a.enabled);
    EXPECT_STREQ(a.msid.c_str(), "a-aac");
    EXPECT_EQ(a.ssrc, 0x2001u);
    EXPECT_EQ(a.payloadType, 97);
    EXPECT_EQ(a.codec, 1);  // publish keeps the codec block: no AAC configuration is read
    EXPECT_EQ(a.sampleRate, 48000);
    EXPECT_EQ(a.channels, 2);
    EXPECT_TRUE(a.redSupported);
    // The Opus track has no RED configuration, so redSupported stays false and redpt is logged as
    // 0.
    EXPECT_FALSE(out.mAudio[1].redSupported);
    EXPECT_EQ(out.mAudio[1].codec, 2);
    EXPECT_EQ(out.mAudio[1].channels, 1);
    ASSERT_EQ(out.mVideoCount, 2);
    EXPECT_EQ(out.mVideo[0].codec, 1);
    EXPECT_EQ(Blob(out.mVideo[0].sps), Vec(kH264Sps));
    EXPECT_EQ(Blob(out.mVideo[0].pps), Vec(kH264Pps));
    EXPECT_EQ(out.mVideo[1].codec, 2);
    EXPECT_EQ(Blob(out.mVideo[1].sps), Vec(kHevcSps));
    EXPECT_EQ(Blob(out.mVideo[1].pps), Vec(kHevcPps));
    // %u prints ssrc 0x2001 as 8193 and 0x3001 as 12289. The sizes 9, 4, 13 and 7 are the byte
    // counts of kH264Sps, kH264Pps, kHevcSps and kHevcPps.
    const std::vector<std::string> expected = {
        "PublishAudio => Enable true PT 97 msid a-aac ssrc 8193 codec 1 sample rate 48000 channels 2 redsupport true "
        "redpt 127\n",
        "PublishAudio => Enable true PT 111 msid a-opus ssrc 8194 codec 2 sample rate 48000 channels 1 redsupport "
        "false redpt 0\n",
        "PublishVideo => Enable true PT 96 msid v-264 ssrc 12289 codec 1 sps size 9 pps size 4\n",
        "PublishVideo => Enable true PT 98 msid v-265 ssrc 12290 codec 2 sps size 13 pps size 7\n",
    };
    EXPECT_EQ(log.lines, expected);
}

TEST(McdnAnswerConverter, ConnectStopAndDisconnectResults) {
    dive::RtcpAppRspConnect sent;
    sent.resultCode = 200;
    sent.reason = Text("welcome");
    sent.traceId = Text("trace-c");
    sent.sessionParams.cookie = Text("cookie-1");
    sent.sessionParams.serverText4 = Text("s4");
    sent.sessionParams.serverValue5 = 777;
    sent.sessionParams.serverText6 = Text("s6");
    // No LogLines here: Connect logs no tracks.
    const auto got = OverTheWire<dive::RtcpAppRspConnect, dive::ConnectCodec>(sent);
    MsgConnResult conn(String("0-conn-0-x"));
    AnswerConverter::Convert(got, &conn);
    EXPECT_EQ(conn.mResult, 200u);
    EXPECT_STREQ(conn.mReason.c_str(), "welcome");
    EXPECT_STREQ(conn.mTraceId.c_str(), "trace-c");
    EXPECT_STREQ(conn.mCookie.c_str(), "cookie-1");
    EXPECT_STREQ(conn.mServerText4.c_str(), "s4");
    EXPECT_EQ(conn.mServerValue5, 777u);
    EXPECT_STREQ(conn.mServerText6.c_str(), "s6");

    // Stop and Disconnect answers share RtcpAppRspResult, so one record feeds both conversions.
    dive::RtcpAppRspResult result;
    result.resultCode = 404;
    const auto r = OverTheWire<dive::RtcpAppRspResult, dive::ControlMsgCodec>(result);
    MsgStopResult stop(String("0-stop-1-x"));
    AnswerConverter::Convert(&r, &stop);
    EXPECT_EQ(stop.mResult, 404u);
    MsgDisconnResult disconn(String("0-disconn-2-x"));
    AnswerConverter::Convert(&r, &disconn);
    EXPECT_EQ(disconn.mResult, 404u);
    // An answer without a body gives code 0.
    MsgStopResult noBody(String("0-stop-3-x"));
    // Set beforehand to show that a null answer overwrites the code instead of leaving it.
    noBody.mResult = 5;
    AnswerConverter::Convert(static_cast<const dive::RtcpAppRspResult*>(nullptr), &noBody);
    EXPECT_EQ(noBody.mResult, 0u);
}

}  // namespace
}  // namespace zeqmcdn
