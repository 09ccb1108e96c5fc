// The edge's intake of a publisher's media: each datagram is judged as sent, then (unless the
// selector drops it on the way) taken apart as it arrived, rebuilt into frames and answered with
// feedback, RTCP included. Input: one byte choosing the codecs (bit 0: HEVC, bit 1: Opus, else AAC;
// bit 2: RED), then datagrams, each preceded by a selector byte (bit 0: lost on the uplink, bit 1:
// time jumps 700 ms, else 20 ms) and a 2-byte big-endian length.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "EdgeLog.h"
#include "PublishSession.h"

namespace {

class NullChannel : public zrtc::edge::ClientChannel {
public:
    void SendToClient(const uint8_t*, size_t) override { ++sent; }
    size_t sent = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    zrtc::edge::SetEdgeLogQuiet(true);
    if (size < 1) return 0;
    zrtc::edge::PublishGrant grant;
    grant.streamName = "fuzz";
    grant.video = (data[0] & 1) ? zrtc::edge::PublishVideoCodec::kHevc : zrtc::edge::PublishVideoCodec::kH264;
    grant.videoSsrc = 0x5A5A0008;
    grant.videoPayloadType = 100;
    grant.audio = (data[0] & 2) ? zrtc::edge::PublishAudioCodec::kOpus : zrtc::edge::PublishAudioCodec::kAac;
    grant.audioSsrc = 0x5A5A0004;
    grant.audioPayloadType = 99;
    grant.audioClockRate = 48000;
    grant.redPayloadType = (data[0] & 4) ? 127 : 0;
    grant.extensions = {10, 14, 1, 5, 2, 12};
    NullChannel channel;
    int64_t now = 1000000;
    zrtc::edge::PublishSession session("127.0.0.1:1", 1, grant, &channel, zrtc::edge::PublishSettings(), nullptr, now);
    size_t pos = 1;
    while (pos + 3 <= size) {
        const uint8_t selector = data[pos];
        const size_t len = (size_t{data[pos + 1]} << 8) | data[pos + 2];
        pos += 3;
        const size_t take = len < size - pos ? len : size - pos;
        session.OnSent(data + pos, take, now);
        if ((selector & 1) == 0) session.OnArrived(data + pos, take, now);
        now += (selector & 2) ? 700 : 20;
        session.Poll(now);
        pos += take;
    }
    session.Finish(now);
    session.StatsJson();
    return 0;
}
