// zrtc-edge-probe: a small subscriber for demos and checks without the library's receive path.
// It connects to a zrtc-edge, subscribes to a stream, takes the media apart with its own test
// depacketiser, asks for what is missing with NACKs, and prints what arrived.
//   zrtc-edge-probe PORT [SECONDS] [STREAM]
#include <cstdio>
#include <cstdlib>
#include <string>

#include "test/MediaClient.h"
#include "test/ScriptedClient.h"
#include "vrio/osal.h"

using zrtc::edge::test::Received;

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: zrtc-edge-probe PORT [SECONDS] [STREAM]\n");
        return 2;
    }
    const int port = std::atoi(argv[1]);
    const int seconds = argc > 2 ? std::atoi(argv[2]) : 3;
    const std::string url = std::string("zrtc://127.0.0.1/live/") + (argc > 3 ? argv[3] : "stream");
    if (port <= 0 || port > 65535 || seconds <= 0) {
        std::fprintf(stderr, "zrtc-edge-probe: bad port or duration\n");
        return 2;
    }
    zrtc::edge::test::ScriptedClient c(static_cast<uint16_t>(port));
    auto conn = zrtc::edge::test::ConnectRequest(url, "");
    c.Send(0, 0, 1, &conn);
    Received r;
    // Three seconds per answer: far more than a loopback edge needs.
    if (!c.Wait([](const Received& m) { return m.type == 0 && m.kind == 1; }, 3000, &r) || r.code != 200) {
        std::printf("probe: no Connect answer\n");
        return 1;
    }
    c.Send(0, 3, 1, nullptr);
    auto sub = zrtc::edge::test::SubscribeRequest(url, r.cookie, true, true);
    c.Send(2, 0, 2, &sub);
    if (!c.Wait([](const Received& m) { return m.type == 2 && m.kind == 1; }, 3000, &r) || r.code != 200) {
        std::printf("probe: subscribe refused\n");
        return 1;
    }
    c.Send(2, 3, 2, nullptr);
    const uint32_t videoSsrc = r.sdp.videos.empty() ? 0 : r.sdp.videos[0].ssrc;
    const uint32_t audioSsrc = r.sdp.audios.empty() ? 0 : r.sdp.audios[0].ssrc;
    zrtc::edge::test::TrackCollector video, audio;
    int reports = 0, nacks = 0;
    const int64_t end = osal_get_time_ms() + seconds * 1000;
    int64_t nextNack = 0, nextBeat = osal_get_time_ms() + 1000;
    uint16_t id = 3;
    while (osal_get_time_ms() < end) {
        c.ReceiveFor(10);
        for (const auto& p : c.TakeMedia()) {
            if (p[1] >= 192 && p[1] <= 223) {
                reports += p[1] == 200;
                continue;
            }
            zrtc::edge::test::RtpView v;
            if (!zrtc::edge::test::ReadRtp(p, &v)) continue;
            if (v.ssrc == videoSsrc) video.Add(p, v);
            if (v.ssrc == audioSsrc) audio.Add(p, v);
        }
        const int64_t now = osal_get_time_ms();
        if (now >= nextNack) {  // every 60 ms: what is missing so far
            nextNack = now + 60;
            for (auto [track, ssrc] : {std::pair{&video, videoSsrc}, std::pair{&audio, audioSsrc}}) {
                auto missing = track->Missing();
                if (missing.size() > 200) missing.resize(200);
                if (!missing.empty()) c.SendRaw(zrtc::edge::test::BuildNack(0x11112222, ssrc, missing)), ++nacks;
            }
        }
        if (now >= nextBeat) {  // a heartbeat a second keeps the session
            nextBeat = now + 1000;
            c.Send(7, 0, id++, nullptr);
        }
    }
    c.Send(6, 0, id, nullptr);
    int frames = 0;
    const std::string annexB = video.AnnexB(!r.sdp.videos.empty() && r.sdp.videos[0].codecId == 2, &frames);
    std::printf("probe: %d video frames (%zu packets, %zu bytes of Annex B), %zu audio packets, %d sender reports, "
                "%d NACKs sent\n",
                frames, video.Count(), annexB.size(), audio.Count(), reports, nacks);
    return frames > 0 ? 0 : 1;
}
