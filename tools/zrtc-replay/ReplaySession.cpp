#include "ReplaySession.h"

#include <algorithm>
#include <cinttypes>
#include <memory>

#include "PcapReader.h"
#include "api/FrameExchange.h"
#include "api/McdnContext0.h"
#include "engine/MsgParam.h"
#include "mcdn/AnswerConverter.h"
#include "media/StreamFramePcm.h"
#include "media/StreamFrameVideo.h"
#include "osal/TestClock.h"
#include "receive/AudioJitterBuffer.h"
#include "receive/ReceiveJitterBufferFactory.h"
#include "receive/RemoteParticipant.h"
#include "session/MCdnTransport.h"
#include "signalling/DiveRtcpApp.h"
#include "signalling/channel/DatagramClass.h"
#include "vrio/zeq_net_api.h"

namespace zrtc {
namespace replay {

namespace {

using zeqmcdn::RemoteParticipant;

// The participant's user id: the first remote participant of a process gets 10.
constexpr uint32_t kUid = 10;
// The render thread and the worker never sleep longer than this (their own bound).
constexpr int64_t kMaxSleepMs = 1000;
constexpr int64_t kNever = INT64_MAX;
// The loop steps through every millisecond the player reads in, so a capture whose clock leaps
// (a damaged stamp, a host clock set forward) would keep it busy for days of simulated time. Ten
// minutes without a packet is far beyond any session the edge keeps alive.
constexpr int64_t kMaxCaptureGapMs = 10 * 60 * 1000;

// The session's output queues with nothing behind them: no engine messages, no statistics.
class ReplayContext : public zeqmcdn::McdnContext0 {
public:
    ReplayContext() : McdnContext0("zrtc-replay") {}
    void NotifyUnlock() override {}
};

// The library's own jitter buffers, with the audio render thread switched off: its passes run
// from the replay's loop.
class ReplayBuffers : public zeqmcdn::JitterBufferFactory {
public:
    std::unique_ptr<zeqmcdn::VideoJitterBufferPort> CreateVideo(zeqmcdn::EngineServiceContext* ctx,
                                                               const zeqmcdn::JitterBufferSettings& s) override {
        return mReal.CreateVideo(ctx, s);
    }
    std::unique_ptr<zeqmcdn::AudioJitterBufferPort> CreateAudio(zeqmcdn::EngineServiceContext* ctx,
                                                               const zeqmcdn::JitterBufferSettings& s) override {
        std::unique_ptr<zeqmcdn::AudioJitterBufferPort> port = mReal.CreateAudio(ctx, s);
        audio = static_cast<NetBit::AudioJitterBuffer*>(port.get());
        audio->SetRenderThreadEnabled(false);
        return port;
    }
    NetBit::AudioJitterBuffer* audio = nullptr;  // lives until the participant's components stop

private:
    zeqmcdn::ReceiveJitterBufferFactory mReal;
};

// Notes when each frame leaves a jitter buffer and passes it on to the output queues.
class ReleaseRecorder : public zeqmcdn::FrameSink {
public:
    using Times = ReplaySession::FrameTimes;

    explicit ReleaseRecorder(zeqmcdn::FrameSink* next) : mNext(next) {}

    void onVideoFrame(uint32_t uid, NetBit::StreamFrameVideo& frame) override {
        Times& t = Video(static_cast<uint32_t>(frame.mUnwrappedTs));
        t.releaseMs = osal_get_time_ms();
        t.pts = frame.mPts;
        t.dts = frame.mDts;
        t.size = frame.Size();
        t.flags = frame.mFlags;
        mNext->onVideoFrame(uid, frame);
    }
    void onPcmFrame(uint32_t uid, NetBit::StreamFramePcm& frame) override {
        mAudioIndex[frame.mPts] = audio.size();
        audio.emplace_back();
        Times& t = audio.back();
        t.releaseMs = osal_get_time_ms();
        t.pts = frame.mPts;
        t.dts = frame.mDts;
        t.size = frame.DataBytes();
        mNext->onPcmFrame(uid, frame);
    }
    int getPcmFrameCount(uint32_t uid) override { return mNext->getPcmFrameCount(uid); }
    void onSubResult(uint32_t uid, zeqmcdn::AudioSubResult& a, zeqmcdn::VideoSubResult& v) override {
        mNext->onSubResult(uid, a, v);
    }
    void onFirstPacketReceived(uint32_t uid, int track, int64_t ms) override {
        mNext->onFirstPacketReceived(uid, track, ms);
    }

    // The record of the video frame with RTP timestamp `ts`, made on first mention.
    Times& Video(uint32_t ts) {
        auto it = mVideoIndex.find(ts);
        if (it != mVideoIndex.end()) return video[it->second];
        mVideoIndex.emplace(ts, video.size());
        rtpTs.push_back(ts);
        video.emplace_back();
        return video.back();
    }
    Times* Audio(int64_t pts) {
        auto it = mAudioIndex.find(pts);
        return it == mAudioIndex.end() ? nullptr : &audio[it->second];
    }

    std::vector<Times> video;  // in the order of first mention
    std::vector<uint32_t> rtpTs;
    std::vector<Times> audio;  // in release order

private:
    zeqmcdn::FrameSink* const mNext;
    std::map<uint32_t, size_t> mVideoIndex;
    std::map<int64_t, size_t> mAudioIndex;
};

// The edge's subscribe answer, through the signalling codec and the engine's answer converter.
class AnswerTaker : public dive::DiveRtcpAppInterface::DiveRtcpAppHandlerInterface {
public:
    void OnRequest(dive::RtcpAppMsg&) override {}
    void OnTempResponse(dive::RtcpAppMsg&) override {}
    void OnMobility() override {}
    void OnFinalResponse(dive::RtcpAppMsg& msg) override {
        if (msg.type != dive::kRtcpAppSubscribe || !msg.body || result) return;
        // The invoke id starts with the listener id the transport routes by.
        char invoke[32];
        snprintf(invoke, sizeof invoke, "%08X-1", kUid);
        result = std::make_unique<zeqmcdn::MsgSubResult>(zeqmcdn::String(invoke));
        zeqmcdn::AnswerConverter::Convert(*static_cast<const dive::RtcpAppRspSubscribe*>(msg.body), result.get());
    }
    std::unique_ptr<zeqmcdn::MsgSubResult> result;
};

uint32_t Be32(const uint8_t* p) {
    return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}

void PrintMs(std::FILE* out, const char* key, int64_t ms) {
    if (ms < 0) std::fprintf(out, " %s=-", key);
    else std::fprintf(out, " %s=%" PRId64, key, ms);
}

void PrintUs(std::FILE* out, const char* key, int64_t us) {
    if (us < 0) std::fprintf(out, " %s=-", key);
    else std::fprintf(out, " %s=%" PRId64 ".%03d", key, us / 1000, static_cast<int>(us % 1000));
}

}  // namespace

bool ReplaySession::Run(const uint8_t* data, size_t size, std::FILE* out, std::string* error) {
    mCounts = ReplayCounts();
    mReadVideo.clear();
    PcapReader reader(data, size);
    PcapDatagram d;
    bool have = reader.Next(&d);
    if (!have) {
        *error = reader.Refused() ? "capture refused: " + reader.Error() : "the capture holds no UDP datagram";
        return false;
    }
    const int64_t startUs = d.timeUs;
    const uint16_t edgePort = mOptions.edgePort ? mOptions.edgePort : d.dstPort;

    // Declared first, destroyed last: every part below reads this clock.
    osal::SimulatedClock clock(startUs / 1000);
    ReplayContext context;
    ReleaseRecorder sink(&context);
    ReplayBuffers buffers;
    zeqmcdn::MCdnTransport transport(nullptr);
    zeqmcdn::RemoteParticipantConfig config;
    RemoteParticipant participant(kUid, "zrtc://replay/live/stream", nullptr, &transport, &sink, config, &buffers);
    AnswerTaker answers;
    dive::DiveRtcpApp signalling(&answers, 1);

    transport.RegisterReceiver(kUid, participant.Name(), &participant);
    participant.StartComponents();
    participant.Subscribe(true, true);
    participant.SetConnState(RemoteParticipant::kConnStarted);

    uint32_t videoSsrc = 0, audioSsrc = 0;
    int64_t now = clock.Now();
    int64_t nextWorker = now, nextRender = kNever, nextRead = now + mOptions.readEveryMs, endMs = kNever;
    int64_t insertedSeen = 0;
    uint64_t readCounter = 0;

    auto abandon = [&](const std::string& why) {
        *error = "capture refused: " + why;
        participant.StopComponents();
        transport.DeregisterReceiver(kUid);
        return false;
    };
    for (;;) {
        int64_t packetMs = kNever;
        if (have) {
            packetMs = std::max(now, d.timeUs / 1000);
            if (packetMs - now > kMaxCaptureGapMs)
                return abandon("its clock leaps " + std::to_string((packetMs - now) / 1000) + " s between two packets");
        } else if (endMs == kNever) {
            endMs = now + mOptions.tailMs;
        }
        const int64_t t = std::min({packetMs, nextWorker, nextRender, nextRead});
        if (t > endMs) break;
        now = t;
        clock.Set(now);

        // Datagrams of this millisecond: the reader thread hands them to the transport at once.
        bool woken = false;
        while (have && d.timeUs / 1000 <= now) {
            ++mCounts.datagrams;
            if (d.srcPort == edgePort) {
                ++mCounts.downlink;
                const zeqmcdn::DatagramClass kind = zeqmcdn::ClassifyDatagram(d.payload, d.size);
                if (kind == zeqmcdn::DatagramClass::kSignalling) {
                    const bool had = answers.result != nullptr;
                    signalling.ParseRtcpApp(d.payload, d.size);
                    if (!had && answers.result) {
                        const zeqmcdn::MsgSubResult& r = *answers.result;
                        if (r.mVideoCount > 0) videoSsrc = r.mVideo[0].ssrc;
                        if (r.mAudioCount > 0) audioSsrc = r.mAudio[0].ssrc;
                        transport.OnMessage(answers.result.get());
                        woken = true;
                    }
                } else if (kind == zeqmcdn::DatagramClass::kMedia) {
                    if (d.size >= 12 && !(d.payload[1] >= 192 && d.payload[1] <= 223)) {
                        const uint32_t ssrc = Be32(d.payload + 8);
                        if (ssrc == videoSsrc && videoSsrc != 0) {
                            ++mCounts.videoPackets;
                            if (out) {  // arrival times are only printed
                                FrameTimes& f = sink.Video(Be32(d.payload + 4));
                                if (f.firstUs < 0) f.firstUs = d.timeUs - startUs;
                                f.lastUs = d.timeUs - startUs;
                                ++f.packets;
                            }
                        } else if (ssrc == audioSsrc && audioSsrc != 0) {
                            ++mCounts.audioPackets;
                        }
                    }
                    transport.OnRtpRtcpPacket(d.payload, static_cast<int>(d.size));
                    woken = true;
                }
            }
            have = reader.Next(&d);
        }
        if (reader.Refused()) return abandon(reader.Error());

        // The participant's worker: woken by a datagram or a result, or at the time it asked for.
        if (woken || nextWorker <= now) {
            const int64_t next = participant.RunPass(now);
            ++mCounts.workerPasses;
            nextWorker = now + std::max<int64_t>(1, std::min(next - now, kMaxSleepMs));
        }
        // The audio render pass: at its time, or at once when it waited for data and data came.
        if (NetBit::AudioJitterBuffer* audio = buffers.audio) {
            if (nextRender == kNever) nextRender = now;
            const int64_t inserted = audio->InsertedPackets();
            if (audio->WaitingForData() && inserted != insertedSeen) nextRender = now;
            insertedSeen = inserted;
            if (nextRender <= now) {
                const int64_t next = audio->RenderPass(now);
                ++mCounts.renderPasses;
                nextRender = now + std::max<int64_t>(1, std::min(next - now, kMaxSleepMs));
            }
            // The audio got to a video frame held for it: the worker is woken, as its thread would be.
            if (participant.TakeWakeRequest()) nextWorker = now;
        }
        // The player: reads everything there is, one user after the other, as zeq_net_read does.
        if (nextRead <= now) {
            nextRead = now + mOptions.readEveryMs;
            for (;;) {
                const uint32_t uid = context.GetUidOfNthUser(static_cast<uint32_t>(readCounter++));
                if (uid == 0) break;
                int64_t ts = 0;
                std::unique_ptr<NetBit::StreamFrameBase> frame(context.GetFrame(uid, &ts));
                if (!frame) break;
                const bool pcm = frame->GetFormat() == NetBit::kStreamFormatPcm;
                if (pcm) participant.SetCurMediaTime(frame->mDts);
                vrio_frame* record = zeqnet::ToPlayerFrame(*frame, nullptr);
                if (pcm) {
                    ++mCounts.audioRead;
                    if (FrameTimes* a = sink.Audio(frame->mPts)) a->readMs = now;
                } else {
                    ++mCounts.videoRead;
                    sink.Video(static_cast<uint32_t>(frame->mUnwrappedTs)).readMs = now;
                    if (mOptions.keepVideo && record)
                        mReadVideo.emplace_back(record->data, record->data + record->size);
                }
                if (record && record->release) record->release(record);
            }
        }
    }
    participant.StopComponents();
    transport.DeregisterReceiver(kUid);
    mCounts.spanMs = now - startUs / 1000;

    if (!answers.result) {
        *error = "the capture holds no subscribe answer from the edge (port " + std::to_string(edgePort) + ")";
        return false;
    }
    const int64_t base = startUs / 1000;
    auto rel = [base](int64_t ms) { return ms < 0 ? -1 : ms - base; };
    for (size_t i = 0; i < sink.video.size(); ++i) {
        const FrameTimes& f = sink.video[i];
        if (f.releaseMs >= 0) ++mCounts.videoReleased;
        if (!out) continue;
        std::fprintf(out, "video ts=%u", sink.rtpTs[i]);
        PrintUs(out, "first", f.firstUs);
        PrintUs(out, "last", f.lastUs);
        std::fprintf(out, " packets=%d", f.packets);
        PrintMs(out, "release", rel(f.releaseMs));
        PrintMs(out, "read", rel(f.readMs));
        if (f.releaseMs >= 0) {
            std::fprintf(out, " key=%d pts=%" PRId64 " dts=%" PRId64 " size=%d flags=0x%x",
                         (f.flags & NetBit::StreamFrameVideo::kFlagKey) ? 1 : 0, f.pts, f.dts, f.size, f.flags);
        }
        std::fputc('\n', out);
    }
    mCounts.audioReleased = sink.audio.size();
    if (out && mOptions.audioLines) {
        for (const FrameTimes& f : sink.audio) {
            std::fprintf(out, "audio pts=%" PRId64, f.pts);
            PrintMs(out, "release", rel(f.releaseMs));
            PrintMs(out, "read", rel(f.readMs));
            std::fprintf(out, " bytes=%d\n", f.size);
        }
    }
    if (out) {
        const ReplayCounts& c = mCounts;
        std::fprintf(out,
                     "summary: %" PRIu64 " datagrams (%" PRIu64 " from the edge, %" PRIu64 " skipped records), video %" PRIu64
                     " packets %" PRIu64 " frames released %" PRIu64 " read, audio %" PRIu64 " packets %" PRIu64
                     " frames released %" PRIu64 " read, %" PRId64 " ms simulated, %" PRIu64 " worker passes, %" PRIu64
                     " render passes\n",
                     c.datagrams, c.downlink, reader.Skipped(), c.videoPackets, c.videoReleased, c.videoRead,
                     c.audioPackets, c.audioReleased, c.audioRead, c.spanMs, c.workerPasses, c.renderPasses);
    }
    return true;
}

}  // namespace replay
}  // namespace zrtc
