// Datagrams through a remote participant's intake: the transport's queue, the RTCP walk (sender
// reports, extended reports), RTP statistics, NACK bookkeeping, transport-wide feedback and the
// feedback it writes, on a simulated clock. Input: records of [flags][len hi][len lo][bytes]; flag
// bit 0 stamps the audio SSRC, bit 1 the video SSRC into an RTP header, bits 2-7 advance the clock.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/MsgParam.h"
#include "osal/TestClock.h"
#include "receive/ParticipantTestKit.h"
#include "receive/RemoteParticipant.h"

namespace {

constexpr uint32_t kAudioSsrc = 0x11111111;
constexpr uint32_t kVideoSsrc = 0x22222222;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 65536) return 0;
    osal::SimulatedClock clock;
    zeqmcdn::testkit::RecordingTransport transport;
    zeqmcdn::testkit::RecordingSink sink;
    zeqmcdn::RemoteParticipantConfig cfg;
    zeqmcdn::RemoteParticipant p(10, "zrtc://fuzz/live/s", nullptr, &transport, &sink, cfg);
    p.StartComponents();
    p.Subscribe(true, true);
    p.SetConnState(zeqmcdn::RemoteParticipant::kConnStarted);
    p.RunPass(clock.Now());
    zeqmcdn::MsgSubResult r;
    r.mResult = 200;
    r.mAudioCount = 1;
    r.mAudio[0].ssrc = kAudioSsrc;
    r.mAudio[0].codec = 2;
    r.mVideoCount = 1;
    r.mVideo[0].ssrc = kVideoSsrc;
    r.mVideo[0].codec = 1;
    p.OnMessage(&r);
    p.RunPass(clock.Now());
    size_t off = 0;
    while (off + 3 <= size) {
        const uint8_t flags = data[off];
        size_t len = (static_cast<size_t>(data[off + 1]) << 8) | data[off + 2];
        off += 3;
        if (len > size - off) len = size - off;
        std::vector<uint8_t> d(data + off, data + off + len);
        off += len;
        if ((flags & 3) && d.size() >= 12) {
            const uint32_t ssrc = (flags & 1) ? kAudioSsrc : kVideoSsrc;
            d[0] = static_cast<uint8_t>((d[0] & 0x3F) | 0x80);
            d[8] = static_cast<uint8_t>(ssrc >> 24);
            d[9] = static_cast<uint8_t>(ssrc >> 16);
            d[10] = static_cast<uint8_t>(ssrc >> 8);
            d[11] = static_cast<uint8_t>(ssrc);
        }
        p.OnRtpRtcpPacket(d.empty() ? nullptr : d.data(), static_cast<int>(d.size()));
        clock.Advance(flags >> 2);
        p.RunPass(clock.Now());
    }
    clock.Advance(200);
    p.RunPass(clock.Now());
    p.StopComponents();
    return 0;
}
