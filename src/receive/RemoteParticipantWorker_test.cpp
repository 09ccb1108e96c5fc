// The real worker thread of a remote participant: it subscribes by itself, takes results and
// datagrams from the transport's threads, and leaves the transport before it stops.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "engine/MsgParam.h"
#include "receive/ParticipantTestKit.h"
#include "receive/RemoteParticipant.h"
#include "vrio/osal.h"

namespace zeqmcdn {
namespace {

using testkit::RecordingSink;
using testkit::RecordingTransport;
using testkit::Rtp;

constexpr uint32_t kUid = 10;
constexpr uint32_t kAudioSsrc = 0xA0A0A0A0;

TEST(RemoteParticipantWorker, LeavesTheTransportBeforeItsWorkerStops) {
    RecordingTransport transport;
    RecordingSink sink;
    RemoteParticipantConfig cfg;
    {
        RemoteParticipant p(kUid, "zrtc://edge.example/live/cam2", nullptr, &transport, &sink, cfg);
        p.Start();
        p.Subscribe(true, false);
        p.SetConnState(RemoteParticipant::kConnStarted);
        // The worker sends the Subscribe on its own.
        for (int i = 0; i < 3000 && transport.CommandCount(SigCmdSubscribeParam::kId) == 0; ++i) osal_sleep_ms(10);
        ASSERT_EQ(1u, transport.CommandCount(SigCmdSubscribeParam::kId));
        MsgSubResult r(String("0000000A-1"));
        r.mResult = 200;
        r.mAudioCount = 1;
        r.mAudio[0].ssrc = kAudioSsrc;
        r.mAudio[0].codec = 2;
        p.OnMessage(&r);
        for (int i = 0; i < 3000 && sink.SubResults() == 0; ++i) osal_sleep_ms(10);
        ASSERT_EQ(1, sink.SubResults());
        for (uint16_t s = 0; s < 50; ++s) {
            const auto d = Rtp(kAudioSsrc, s, s * 960u);
            p.OnRtpRtcpPacket(d.data(), static_cast<int>(d.size()));
        }
    }
    const auto& ev = transport.events;
    const auto dereg = std::find(ev.begin(), ev.end(), "deregister 10");
    ASSERT_NE(ev.end(), dereg);
    // The worker's last act, the Stop, comes after the participant left the transport.
    EXPECT_NE(ev.end(), std::find(dereg, ev.end(), "cmd " + std::to_string(SigCmdStopParam::kId)));
}

}  // namespace
}  // namespace zeqmcdn
