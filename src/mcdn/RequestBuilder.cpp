#include "mcdn/RequestBuilder.h"

#include <type_traits>

namespace zeqmcdn {
namespace {

// Every request offers the same common media parameters; a Subscribe adds the two base-timestamp
// extensions the receive side reads.
void AddCommonParams(dive::RtcpAppMediaParamCommon* common, bool subscribe) {
    common->present = true;
    common->sdpVersion = 1;
    common->srtp.version = dive::DiveBuffer(std::string("20"));
    common->srtp.encryptType = 0;
    const uint8_t cc = 0x80;
    common->ccType.Assign(&cc, 1);
    common->rtpExt.AddExt(dive::kRtpExtGlobalDelay, 14);
    common->rtpExt.AddExt(dive::kRtpExtTransportSequence, 5);
    common->rtpExt.AddExt(dive::kRtpExtCts, 12);
    if (subscribe) {
        common->rtpExt.AddExt(dive::kRtpExtVideoBaseTs, 6);
        common->rtpExt.AddExt(dive::kRtpExtAudioBaseTs, 7);
    }
}

dive::DiveBuffer Text(const String& s) { return dive::DiveBuffer(std::string(s.c_str())); }

void Connect(const SigCmdConnParam& c, const std::string& cookie, RequestBuilder::Request* out) {
    dive::RtcpAppReqConnect& body = out->body.emplace<dive::RtcpAppReqConnect>();
    body.url = Text(c.mStreamUrl);
    body.sessionParams.cookie = dive::DiveBuffer(cookie);
    body.sessionParams.clientVersion = RequestBuilder::kClientVersion;
    AddCommonParams(&body.sessionParams.common, false);
}

void Publish(const SigCmdPublishParam& c, const std::string& cookie, RequestBuilder::Request* out) {
    dive::RtcpAppReqPublish& body = out->body.emplace<dive::RtcpAppReqPublish>();
    body.url = Text(c.mStreamUrl);
    for (const PublishAudioTrack& t : c.mAudio) {
        dive::RtcpAppMediaParamAudio a;
        a.msid = Text(t.msid);
        dive::RtcpAppAudioCodecConfig codec;
        codec.codecId = static_cast<uint8_t>(t.codec);
        codec.sampleRate = static_cast<uint32_t>(t.sampleRate);
        codec.channels = static_cast<uint8_t>(t.channels);
        a.codecConfig = codec.Encode();
        if (!t.codecConfig.empty()) a.aacConfig.Assign(t.codecConfig.data(), t.codecConfig.size());
        const uint8_t trans[2] = {0xD0, static_cast<uint8_t>((t.red ? 1 : 0) << 6)};
        a.transConfig.Assign(trans, sizeof(trans));
        const uint8_t red[2] = {1, static_cast<uint8_t>(t.red ? 127 : 0)};
        a.redConfig.Assign(red, sizeof(red));
        body.miniSdp.audios.push_back(a);
    }
    for (const PublishVideoTrack& t : c.mVideo) {
        dive::RtcpAppMediaParamVideo v;
        v.msid = Text(t.msid);
        v.codecId = static_cast<uint8_t>(t.codec);
        const uint8_t trans[2] = {0xD0, 0x00};
        v.transConfig.Assign(trans, sizeof(trans));
        body.miniSdp.videos.push_back(v);
    }
    AddCommonParams(&body.sessionParams.common, false);
    body.sessionParams.cookie = dive::DiveBuffer(cookie);
    body.sessionParams.clientVersion = 1;
}

void Subscribe(const SigCmdSubscribeParam& c, const std::string& cookie, RequestBuilder::Request* out) {
    dive::RtcpAppReqSubscribe& body = out->body.emplace<dive::RtcpAppReqSubscribe>();
    const std::string url = c.mStreamUrl.c_str();
    const bool sei = url.find("zeq_cumu_delay_sei=on") != std::string::npos;
    body.url = dive::DiveBuffer(url);
    body.trackMode = c.mTrackMode;
    // Each subscribed track is named twice: in its mini SDP entry and in the msid list (tag 22), one
    // text per track in the mini SDP's order, audio first. An edge routes tracks by that list.
    for (const SubscribeTrack& t : c.mAudio) {
        dive::RtcpAppMediaParamAudio a;
        a.enabled = true;  // the mini SDP writes enabled entries only
        a.msid = Text(t.msid);
        body.miniSdp.audios.push_back(a);
        body.msids.push_back(a.msid);
    }
    for (const SubscribeTrack& t : c.mVideo) {
        dive::RtcpAppMediaParamVideo v;
        v.enabled = true;
        v.msid = Text(t.msid);
        v.cumuDelaySei = sei ? 1 : 0;
        body.miniSdp.videos.push_back(v);
        body.msids.push_back(v.msid);
    }
    AddCommonParams(&body.sessionParams.common, true);
    body.sessionParams.cookie = dive::DiveBuffer(cookie);
    body.sessionParams.clientVersion = 0;
}

void SubscribeUpdate(const SigCmdSubscribeUpdateParam& c, RequestBuilder::Request* out) {
    dive::RtcpAppReqUpdate& body = out->body.emplace<dive::RtcpAppReqUpdate>();
    body.url = Text(c.mStreamUrl);
    for (const MsidCommand& m : c.mCommands) {
        dive::RtcpAppMsidCmd mc;
        mc.Set(static_cast<dive::RtcpAppCmdType>(m.cmd), Text(m.msid));
        body.msidCmds.push_back(mc);
    }
}

}  // namespace

void* RequestBuilder::Request::Body() {
    return std::visit(
        [](auto& b) -> void* {
            if constexpr (std::is_same_v<std::decay_t<decltype(b)>, std::monostate>) {
                return nullptr;
            } else {
                return &b;
            }
        },
        body);
}

bool RequestBuilder::Build(const SigCmdParam& cmd, const std::string& cookie, const std::string& engineUrl,
                           Request* out) {
    out->body = std::monostate();
    switch (cmd.mCmdId) {
    case SigCmdConnParam::kId: {
        const auto& c = static_cast<const SigCmdConnParam&>(cmd);
        *out = Request{dive::kRtcpAppConnect, "conn", "connect", c.mStreamUrl.c_str(), {}};
        Connect(c, cookie, out);
        return true;
    }
    case SigCmdDisconnParam::kId:
        *out = Request{dive::kRtcpAppDisconnect, "disconn", "disconnect", engineUrl, {}};
        return true;
    case SigCmdPublishParam::kId: {
        const auto& c = static_cast<const SigCmdPublishParam&>(cmd);
        *out = Request{dive::kRtcpAppPublish, "pub", "publish", c.mStreamUrl.c_str(), {}};
        Publish(c, cookie, out);
        return true;
    }
    case SigCmdSubscribeParam::kId: {
        const auto& c = static_cast<const SigCmdSubscribeParam&>(cmd);
        *out = Request{dive::kRtcpAppSubscribe, "sub", "subscribe", c.mStreamUrl.c_str(), {}};
        Subscribe(c, cookie, out);
        return true;
    }
    case SigCmdSubscribeUpdateParam::kId: {
        const auto& c = static_cast<const SigCmdSubscribeUpdateParam&>(cmd);
        *out = Request{dive::kRtcpAppSubscribeUpdate, "subup", "subscribeupdate", c.mStreamUrl.c_str(), {}};
        SubscribeUpdate(c, out);
        return true;
    }
    case SigCmdStopParam::kId: {
        const auto& c = static_cast<const SigCmdStopParam&>(cmd);
        *out = Request{dive::kRtcpAppStop, "stop", "stop", c.mStreamUrl.c_str(), {}};
        out->body.emplace<dive::RtcpAppReqStop>().url = Text(c.mStreamUrl);
        return true;
    }
    default:
        return false;
    }
}

std::string RequestBuilder::InvokeId(const char* kind, const SigCmdParam& cmd, const std::string& random) {
    return std::string(cmd.mInvokePrefix.c_str()) + "-" + kind + "-" + cmd.mSeq.c_str() + "-" + random;
}

}  // namespace zeqmcdn
