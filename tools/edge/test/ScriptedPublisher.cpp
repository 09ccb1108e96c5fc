#include "test/ScriptedPublisher.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <sstream>

#include "vrio/osal.h"

namespace zrtc {
namespace edge {
namespace test {

namespace {

Packet ReadFile(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return Packet((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

void Put16(Packet* p, uint32_t v) {
    p->push_back(static_cast<uint8_t>(v >> 8));
    p->push_back(static_cast<uint8_t>(v));
}
void Put32(Packet* p, uint32_t v) {
    Put16(p, v >> 16);
    Put16(p, v & 0xFFFF);
}
uint16_t Get16(const uint8_t* p) { return static_cast<uint16_t>((p[0] << 8) | p[1]); }
uint32_t Get32(const uint8_t* p) { return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3]; }

// RFC 3611, 4.5: one DLRR sub-block answering an RRTR that arrived `delay` (1/65536 s) ago.
Packet BuildDlrr(uint32_t sender, uint32_t receiver, uint32_t lastRr, uint32_t delay) {
    Packet p = {0x80, 207, 0, 5};
    Put32(&p, sender);
    p.insert(p.end(), {5, 0, 0, 3});
    Put32(&p, receiver);
    Put32(&p, lastRr);
    Put32(&p, delay);
    return p;
}

}  // namespace

std::vector<AccessUnit> ReadAccessUnits(const std::string& path, bool hevc) {
    const Packet file = ReadFile(path);
    // NAL units between start codes (00 00 01, optionally after one more zero).
    std::vector<Packet> nals;
    size_t i = 0, start = std::string::npos;
    while (i + 3 <= file.size()) {
        if (file[i] == 0 && file[i + 1] == 0 && file[i + 2] == 1) {
            if (start != std::string::npos) {
                size_t end = i;
                while (end > start && file[end - 1] == 0) --end;
                nals.emplace_back(file.begin() + static_cast<long>(start), file.begin() + static_cast<long>(end));
            }
            i += 3;
            start = i;
        } else {
            ++i;
        }
    }
    if (start != std::string::npos && start < file.size()) nals.emplace_back(file.begin() + static_cast<long>(start), file.end());
    std::vector<AccessUnit> units;
    bool haveSlice = false;
    for (Packet& n : nals) {
        if (n.size() < 3) continue;
        const uint8_t type = hevc ? (n[0] >> 1) & 0x3F : n[0] & 0x1F;
        const bool slice = hevc ? type < 32 : type >= 1 && type <= 5;
        // H.264 7.4.1.2.3 / HEVC 7.4.2.4.4: an AUD, a parameter set or SEI after a slice, or a slice
        // that starts a picture (first_mb_in_slice 0 / first_slice_segment_in_pic_flag) opens a unit.
        const bool opener = hevc ? type == 35 || ((type >= 32 && type <= 34) || type == 39)
                                 : type == 9 || type == 7 || type == 8 || type == 6;
        const bool firstSlice = slice && ((hevc ? n[2] : n[1]) & 0x80) != 0;
        if (units.empty() || (haveSlice && (opener || firstSlice))) {
            units.emplace_back();
            haveSlice = false;
        }
        units.back().key = units.back().key || (hevc ? type >= 16 && type <= 21 : type == 5);
        haveSlice = haveSlice || slice;
        units.back().nals.push_back(std::move(n));
    }
    std::ifstream timing(path + ".timing");
    int64_t dts = 0, pts = 0, key = 0;
    for (size_t k = 0; k < units.size(); ++k) {
        if (timing >> dts >> pts >> key) {
            units[k].dtsMs = dts;
            units[k].ptsMs = pts;
        } else {
            units[k].dtsMs = units[k].ptsMs = static_cast<int64_t>(k) * 40;
        }
    }
    return units;
}

std::vector<Packet> ReadAdtsFrames(const std::string& path) {
    const Packet file = ReadFile(path);
    std::vector<Packet> frames;
    size_t pos = 0;
    while (pos + 7 <= file.size() && file[pos] == 0xFF && (file[pos + 1] & 0xF0) == 0xF0) {
        const size_t len = (size_t{file[pos + 3] & 0x03u} << 11) | (size_t{file[pos + 4]} << 3) | (file[pos + 5] >> 5);
        if (len < 7 || pos + len > file.size()) break;
        frames.emplace_back(file.begin() + static_cast<long>(pos), file.begin() + static_cast<long>(pos + len));
        pos += len;
    }
    return frames;
}

Packet RtpPublisher::Build(uint32_t ssrc, uint8_t pt, uint16_t seq, uint32_t ts, bool marker, const Packet& payload,
                           uint8_t padding, int32_t ctsMs) {
    // RFC 8285, 4.2: elements of the one-byte form; the block padded with zeros to a word.
    Packet ext;
    if (mConfig.transportId != 0) ext.insert(ext.end(), {static_cast<uint8_t>(mConfig.transportId << 4 | 1), 0, 0});
    if (mConfig.ctsId != 0 && ctsMs >= 0) {
        ext.push_back(static_cast<uint8_t>(mConfig.ctsId << 4 | 2));
        ext.insert(ext.end(), {static_cast<uint8_t>(ctsMs >> 16), static_cast<uint8_t>(ctsMs >> 8), static_cast<uint8_t>(ctsMs)});
    }
    while (ext.size() % 4 != 0) ext.push_back(0);
    Packet p;
    p.push_back(static_cast<uint8_t>(0x80 | (padding > 0 ? 0x20 : 0) | (ext.empty() ? 0 : 0x10)));
    p.push_back(static_cast<uint8_t>((marker ? 0x80 : 0) | pt));
    Put16(&p, seq);
    Put32(&p, ts);
    Put32(&p, ssrc);
    if (!ext.empty()) {
        Put16(&p, 0xBEDE);
        Put16(&p, static_cast<uint32_t>(ext.size() / 4));
        p.insert(p.end(), ext.begin(), ext.end());
    }
    p.insert(p.end(), payload.begin(), payload.end());
    if (padding > 0) {
        p.insert(p.end(), padding - 1u, 0);
        p.push_back(padding);
    }
    return p;
}

std::vector<Packet> RtpPublisher::Video(const AccessUnit& au, uint32_t timestamp) {
    std::vector<Packet> out;
    const size_t header = mConfig.hevc ? 2 : 1;
    const int32_t cts = static_cast<int32_t>(au.ptsMs - au.dtsMs);
    for (size_t k = 0; k < au.nals.size(); ++k) {
        const Packet& n = au.nals[k];
        const bool last = k + 1 == au.nals.size();
        if (n.size() <= mConfig.maxPayload) {
            out.push_back(Build(mConfig.videoSsrc, mConfig.videoPayloadType, mVideoSeq++, timestamp, last, n, 0,
                                k == 0 ? cts : -1));
            continue;
        }
        const size_t body = n.size() - header;
        const size_t parts = (body + mConfig.maxPayload - 1) / mConfig.maxPayload;
        for (size_t f = 0; f < parts; ++f) {
            const size_t from = header + f * body / parts, to = header + (f + 1) * body / parts;
            Packet payload;
            const uint8_t s = f == 0 ? 0x80 : 0, e = f + 1 == parts ? 0x40 : 0;
            if (mConfig.hevc) {
                // RFC 7798, 4.4.3: payload header of type 49, then S | E | FuType.
                payload.push_back(static_cast<uint8_t>((n[0] & 0x81) | (49 << 1)));
                payload.push_back(n[1]);
                payload.push_back(static_cast<uint8_t>(s | e | ((n[0] >> 1) & 0x3F)));
            } else {
                // RFC 6184, 5.8: FU indicator (F, NRI, type 28), FU header (S, E, R = 0, type).
                payload.push_back(static_cast<uint8_t>((n[0] & 0xE0) | 28));
                payload.push_back(static_cast<uint8_t>(s | e | (n[0] & 0x1F)));
            }
            payload.insert(payload.end(), n.begin() + static_cast<long>(from), n.begin() + static_cast<long>(to));
            out.push_back(Build(mConfig.videoSsrc, mConfig.videoPayloadType, mVideoSeq++, timestamp, last && e != 0,
                                payload, 0, k == 0 && f == 0 ? cts : -1));
        }
    }
    return out;
}

Packet RtpPublisher::Audio(const Packet& frame, uint32_t timestamp) {
    return Build(mConfig.audioSsrc, mConfig.audioPayloadType, mAudioSeq++, timestamp, false, frame);
}

Packet RtpPublisher::Stamp(Packet p) {
    if (mConfig.transportId != 0 && p.size() > 18 && (p[0] & 0x10) != 0 && (p[16] >> 4) == mConfig.transportId) {
        p[17] = static_cast<uint8_t>(mTransport >> 8);
        p[18] = static_cast<uint8_t>(mTransport);
        ++mTransport;
    }
    const uint64_t key = (uint64_t{Get32(p.data() + 8)} << 16) | Get16(p.data() + 2);
    if ((p[0] & 0x20) == 0) mHistory[key] = p;  // padding answers no NACK
    while (mHistory.size() > 4000) mHistory.erase(mHistory.begin());
    return p;
}

std::vector<Packet> RtpPublisher::Resend(uint32_t ssrc, const std::vector<uint16_t>& seqs) {
    std::vector<Packet> out;
    for (uint16_t s : seqs) {
        const auto it = mHistory.find((uint64_t{ssrc} << 16) | s);
        if (it != mHistory.end()) out.push_back(Stamp(it->second));
    }
    return out;
}

void HandleEdgeRtcp(ScriptedClient& client, RtpPublisher& pub, const Packet& d, bool answer, FeedbackSeen* seen) {
    size_t pos = 0;
    while (pos + 4 <= d.size()) {
        const uint8_t* p = d.data() + pos;
        const size_t len = (size_t{Get16(p + 2)} + 1) * 4;
        if ((p[0] >> 6) != 2 || pos + len > d.size()) return;
        const uint8_t fmt = p[0] & 0x1F, pt = p[1];
        if (pt == 205 && fmt == 15) {
            ++seen->twcc;
            seen->twccPackets.emplace_back(p, p + len);
        } else if (pt == 205 && fmt == 1 && len >= 12) {
            ++seen->nacks;
            std::vector<uint16_t> seqs;
            for (size_t k = 12; k + 4 <= len; k += 4) {
                const uint16_t pid = Get16(p + k), blp = Get16(p + k + 2);
                seqs.push_back(pid);
                for (int b = 0; b < 16; ++b)
                    if (blp & (1u << b)) seqs.push_back(static_cast<uint16_t>(pid + b + 1));
            }
            seen->nackedSeqs += static_cast<int>(seqs.size());
            if (answer)
                for (const Packet& r : pub.Resend(Get32(p + 8), seqs)) {
                    client.SendRaw(r);
                    ++seen->resent;
                }
        } else if (pt == 206 && fmt == 1) {
            ++seen->plis;
        } else if (pt == 206 && fmt == 4 && len >= 20) {
            ++seen->firs;
            seen->firSeqs.push_back(p[16]);
        } else if (pt == 207 && len >= 8) {
            for (size_t k = 8; k + 4 <= len;) {
                const uint8_t bt = p[k];
                const size_t words = Get16(p + k + 2);
                if (bt == 4 && words == 2 && k + 12 <= len) {
                    ++seen->rrtrs;
                    const uint32_t middle = (Get32(p + k + 4) << 16) | (Get32(p + k + 8) >> 16);
                    client.SendRaw(BuildDlrr(pub.Settings().videoSsrc, Get32(p + 4), middle, 0));
                }
                if (bt == 5) ++seen->dlrrs;
                k += 4 + words * 4;
            }
        } else {
            ++seen->other;
        }
        pos += len;
    }
}

void RunPublisher(ScriptedClient& client, RtpPublisher& pub, const PublishPlan& plan, FeedbackSeen* seen) {
    const int64_t start = osal_get_time_ms();
    const uint32_t videoTs0 = 90000, audioTs0 = 48000;
    size_t v = 0, a = 0;
    auto drain = [&](int waitMs) {
        client.ReceiveFor(waitMs);
        for (const Packet& d : client.TakeMedia())
            if (d.size() >= 2 && d[1] >= 192 && d[1] <= 223) HandleEdgeRtcp(client, pub, d, plan.answerNacks, seen);
    };
    for (;;) {
        const int64_t now = osal_get_time_ms() - start;
        if (now >= plan.durationMs + plan.tailMs) break;
        bool sent = false;
        if (!plan.video.empty() && now < plan.durationMs) {
            const AccessUnit& au = plan.video[v % plan.video.size()];
            const int64_t loops = static_cast<int64_t>(v / plan.video.size());
            const int64_t loopMs = plan.video.back().dtsMs + 40;
            const int64_t due = loops * loopMs + au.dtsMs;
            if (now >= due) {
                const uint32_t ts = videoTs0 + static_cast<uint32_t>((loops * loopMs + au.ptsMs) * 90);
                for (const Packet& p : pub.Video(au, ts))
                    if (!plan.filter || plan.filter(p, true, static_cast<int>(v))) client.SendRaw(pub.Stamp(p));
                ++v;
                sent = true;
            }
        }
        if (!plan.audio.empty() && now < plan.durationMs) {
            const int64_t due = static_cast<int64_t>(a) * plan.audioFrameTicks * 1000 / plan.audioClock;
            if (now >= due) {
                const uint32_t ts = audioTs0 + static_cast<uint32_t>(a * plan.audioFrameTicks);
                const Packet p = pub.Audio(plan.audio[a % plan.audio.size()], ts);
                if (!plan.filter || plan.filter(p, false, static_cast<int>(a))) client.SendRaw(pub.Stamp(p));
                ++a;
                sent = true;
            }
        }
        drain(sent ? 0 : 5);
    }
}

}  // namespace test
}  // namespace edge
}  // namespace zrtc
