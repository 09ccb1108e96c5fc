// The edge's reading of a client's RTCP and what a media session does with it: NACKs answered from
// the history, PLI/FIR key frames, DLRR for RRTR, transport-wide feedback and receiver reports
// compared with the truth (every seventh packet sent counts as lost on the way).
// Input: datagrams, each preceded by a 2-byte big-endian length; time moves 20 ms per datagram.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "EdgeLog.h"
#include "MediaSession.h"
#include "RtcpReader.h"

namespace {

class LossyChannel : public zrtc::edge::ClientChannel {
public:
    void SendToClient(const uint8_t* data, size_t len) override {
        if (++sent % 7 != 3) pending.emplace_back(data, data + len);
    }
    size_t sent = 0;
    std::vector<zrtc::edge::Bytes> pending;
};

// A two-frame H.264 clip (SPS, PPS, IDR; then a P slice) and a small Opus clip.
const zrtc::edge::MediaClip& VideoClip() {
    static zrtc::edge::MediaClip* clip = [] {
        auto* c = new zrtc::edge::MediaClip();
        zrtc::edge::Bytes annexB{0, 0, 0, 1, 0x67, 0x42, 0xC0, 0x1E, 0, 0, 0, 1, 0x68, 0xCE, 0x3C, 0x80,
                                 0, 0, 0, 1, 0x65, 0x88, 0x84};
        annexB.insert(annexB.end(), 3000, 0x55);  // large enough for fragments
        annexB.insert(annexB.end(), {0, 0, 0, 1, 0x41, 0x9A, 0x02});
        std::string error;
        zrtc::edge::MediaClip::FromBytes(annexB, "", zrtc::edge::ClipCodec::kH264, c, &error);
        return c;
    }();
    return *clip;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    zrtc::edge::SetEdgeLogQuiet(true);
    {
        zrtc::edge::RtcpFromClient out;
        std::vector<std::string> faults;
        zrtc::edge::ReadClientRtcp(data, size, &out, &faults);
    }
    LossyChannel channel;
    const uint8_t pairs[] = {10, 14, 1, 5, 2, 12, 11, 6};
    zrtc::edge::MediaTrackSetup video{&VideoClip(), 0x5EED0002, 96};
    zrtc::edge::MediaSettings settings;
    settings.maxPayload = 1000;
    int64_t now = 100000;
    zrtc::edge::MediaSession session("127.0.0.1:1", 1, zrtc::edge::MediaTrackSetup(), video,
                                     zrtc::edge::GrantedExtensions::FromPairs(pairs, sizeof(pairs)), &channel,
                                     settings, now - 5000, now);
    size_t pos = 0;
    while (pos + 2 <= size) {
        const size_t len = (size_t{data[pos]} << 8) | data[pos + 1];
        pos += 2;
        const size_t take = len < size - pos ? len : size - pos;
        session.Poll(now);
        session.OnClientPacket(data + pos, take, now);
        for (const zrtc::edge::Bytes& d : channel.pending) session.OnDelivered(d.data(), d.size());
        channel.pending.clear();
        pos += take;
        now += 20;
    }
    session.StatsJson();
    return 0;
}
