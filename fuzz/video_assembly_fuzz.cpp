// Arbitrary sequences of video RTP packets through frame assembly and the video jitter buffer:
// grouping, completeness, key pictures, Annex-B conversion, give-up and force-IDR, on simulated
// time. Input: one byte of setup (bit 0 HEVC, bit 1 adaptive, bit 2 audio clock known, bits 3-7
// buffer time in 40 ms steps), then records {1 byte: time step in ms, 2 bytes big-endian length,
// the packet}. Sequence numbers and timestamps are unwrapped as the participant does.
#include <cstddef>
#include <cstdint>
#include <memory>

#include "media/StreamFrameH264RtpPacket.h"
#include "media/StreamFrameHEVCRtpPacket.h"
#include "osal/LLog.h"
#include "receive/AVSync.h"
#include "receive/SeqTsUnwrapper.h"
#include "receive/VideoJitterBuffer.h"

namespace {

class FuzzVjb : public NetBit::VideoJitterBuffer {
public:
    FuzzVjb(zeqmcdn::AVSync* sync, int64_t audio) : VideoJitterBuffer("videoJitterBuffer", sync, nullptr, 10), mAudio(audio) {}

protected:
    int64_t ReadAudioOutputTime() override { return mAudio; }
    int64_t ReadAudioTranslation() override { return 0; }

private:
    int64_t mAudio;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    gLLogLevelVal = LLOG_OFF;
    if (size < 1 || size > 65536) return 0;
    const uint8_t setup = data[0];
    const bool hevc = setup & 1;
    int64_t now = 1700000000000;
    zeqmcdn::AVSync sync(nullptr, nullptr, true);
    FuzzVjb vjb(&sync, (setup & 4) ? (int64_t{1} << 50) : 0);
    vjb.Config((setup & 2) != 0, 40 * (setup >> 3), "");
    NetBit::SeqTsUnwrapper unwrap;
    size_t i = 1;
    int64_t duration = 0, complete = 0;
    while (i + 3 <= size) {
        now += data[i];
        const size_t len = (static_cast<size_t>(data[i + 1]) << 8) | data[i + 2];
        i += 3;
        if (len > size - i) break;
        std::unique_ptr<NetBit::StreamFrameVideoRtpPacket> p;
        if (hevc) {
            p = std::make_unique<NetBit::StreamFrameHEVCRtpPacket>();
        } else {
            p = std::make_unique<NetBit::StreamFrameH264RtpPacket>();
        }
        const int n = static_cast<int>(len);
        if (p->CopyFrame(10, data + i, n, n, false) && p->ParseHeader() == 0) {
            uint64_t uts = 0, useq = 0;
            unwrap.Unwrap(p->mHeader.mOriginTs, p->mHeader.mSequenceNumber, &uts, &useq);
            p->mUnwraperTs = uts;
            p->mUnwraperSeq = useq;
            sync.onPacketReceived(10, 1, static_cast<int64_t>(uts), now);
            vjb.QueueOneRtpPacket(std::move(p), now);
        }
        i += len;
        while (auto frame = vjb.Process(now, duration, complete)) {
            if (frame->Size() > 0 && frame->Data()[frame->Size() - 1] == 0xff) ++duration;  // touch every frame
        }
    }
    // Let everything waiting time out.
    for (int step = 0; step < 8; ++step) {
        now += 1000;
        while (vjb.Process(now, duration, complete)) {
        }
    }
    return 0;
}
