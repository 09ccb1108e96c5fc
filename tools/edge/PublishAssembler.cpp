#include "PublishAssembler.h"

#include <limits>

#include "PublishJudge.h"
#include "RedPayload.h"
#include "VideoPayload.h"

namespace zrtc {
namespace edge {

PublishAssembler::PublishAssembler(bool video, const PublishGrant& grant)
    : mVideo(video), mHevc(grant.video == PublishVideoCodec::kHevc), mRedPayloadType(grant.redPayloadType) {}

void PublishAssembler::Insert(int64_t useq, Entry e) {
    if (mNext >= 0 && useq < mNext) {
        ++mCounts.late;
        return;
    }
    if (!mPending.emplace(useq, std::move(e)).second) ++mCounts.duplicates;
}

void PublishAssembler::Add(const uint8_t* data, const PublishRtpPacket& rtp, int64_t nowMs,
                           std::vector<AssembledFrame>* out) {
    const int64_t useq = Unwrap16(mHighest, rtp.seq);
    if (useq > mHighest) mHighest = useq;
    if (mNext < 0) mNext = useq;
    Entry e;
    e.marker = rtp.marker;
    e.timestamp = rtp.timestamp;
    e.media = rtp.payloadLen > 0;
    const uint8_t* p = data + rtp.payloadOffset;
    if (!mVideo && mRedPayloadType != 0 && rtp.payloadType == mRedPayloadType && e.media) {
        ++mCounts.redPackets;
        RedPayload red;
        std::string why;
        if (!ReadRedPayload(p, rtp.payloadLen, &red, &why)) {
            e.media = false;  // judged as sent; here it only takes its place
        } else {
            for (const RedBlock& b : red.redundant) {
                Entry r;
                r.media = true;
                r.recovered = true;
                r.timestamp = rtp.timestamp - b.timestampOffset;
                r.payload = b.frame;
                const int64_t at = useq - b.indexDiff;
                if ((mNext < 0 || at >= mNext) && mPending.count(at) == 0) mPending.emplace(at, std::move(r));
            }
            e.payload = std::move(red.primary);
        }
    } else if (e.media) {
        e.payload.assign(p, p + rtp.payloadLen);
    }
    const auto existing = mPending.find(useq);
    if (existing != mPending.end() && existing->second.recovered) {
        existing->second = std::move(e);  // the packet itself beat its redundancy to the cursor
    } else if (existing != mPending.end() && !existing->second.media && e.media) {
        existing->second = std::move(e);
    } else {
        Insert(useq, std::move(e));
    }
    Drain(nowMs, false, out);
}

void PublishAssembler::Poll(int64_t nowMs, bool flush, std::vector<AssembledFrame>* out) { Drain(nowMs, flush, out); }

int64_t PublishAssembler::NextWakeMs() const {
    return mHoleSinceMs < 0 ? std::numeric_limits<int64_t>::max() : mHoleSinceMs + kGiveUpMs;
}

bool PublishAssembler::TakeKeyRequest() {
    const bool r = mKeyRequest;
    mKeyRequest = false;
    return r;
}

void PublishAssembler::Drain(int64_t nowMs, bool flush, std::vector<AssembledFrame>* out) {
    while (!mPending.empty()) {
        auto first = mPending.begin();
        if (first->first > mNext) {
            if (mHoleSinceMs < 0) mHoleSinceMs = nowMs;
            if (!flush && nowMs - mHoleSinceMs < kGiveUpMs) return;
            mCounts.lostPackets += static_cast<uint64_t>(first->first - mNext);
            mFrameBroken = true;  // the access unit around the hole cannot be whole
            mNext = first->first;
        }
        mHoleSinceMs = -1;
        Consume(first->first, first->second, out);
        mPending.erase(first);
        ++mNext;
    }
    if (flush && mVideo && !mFrame.empty()) {
        mFrameBroken = true;  // no marker came
        FinishFrame(out);
    }
}

void PublishAssembler::Consume(int64_t /*useq*/, Entry& e, std::vector<AssembledFrame>* out) {
    if (!mVideo) {
        if (!e.media) return;
        AssembledFrame f;
        f.timestamp = e.timestamp;
        f.payload = std::move(e.payload);
        f.recovered = e.recovered;
        mCounts.redRecovered += e.recovered;
        ++mCounts.frames;
        out->push_back(std::move(f));
        return;
    }
    if (!e.media) return;  // padding with a number of its own
    // A new timestamp closes the access unit even without its marker (judged as sent).
    if (!mFrame.empty() && e.timestamp != mFrame.back().timestamp) FinishFrame(out);
    const bool marker = e.marker;
    mFrame.push_back(std::move(e));
    if (marker) FinishFrame(out);
}

void PublishAssembler::FinishFrame(std::vector<AssembledFrame>* out) {
    AssembledFrame f;
    bool ok = !mFrameBroken && !mFrame.empty();
    Bytes fu;
    bool fuOpen = false;
    for (const Entry& e : mFrame) {
        if (!ok) break;
        VideoPayload vp;
        std::string why;
        if (!ReadVideoPayload(mHevc, e.payload.data(), e.payload.size(), &vp, &why)) {
            ok = false;
            break;
        }
        f.timestamp = e.timestamp;
        if (vp.kind != VideoPayload::Kind::kFragment) {
            if (fuOpen) ok = false;
            for (Bytes& n : vp.nals) f.nals.push_back(std::move(n));
            continue;
        }
        if (vp.start) {
            if (fuOpen) ok = false;
            fu = vp.header;
            fuOpen = true;
        } else if (!fuOpen) {
            ok = false;
            break;
        }
        fu.insert(fu.end(), vp.data.begin(), vp.data.end());
        if (vp.end) {
            f.nals.push_back(std::move(fu));
            fu.clear();
            fuOpen = false;
        }
    }
    ok = ok && !fuOpen && !f.nals.empty();
    mFrame.clear();
    mFrameBroken = false;
    if (!ok) {
        ++mCounts.brokenFrames;
        mWaitKey = true;
        mKeyRequest = true;
        return;
    }
    for (const Bytes& n : f.nals) {
        const uint8_t type = n.empty() ? 0 : NalType(mHevc, n[0]);
        f.key = f.key || IsKeySlice(mHevc, type);
    }
    if (mWaitKey && !f.key) {
        ++mCounts.skippedFrames;
        mKeyRequest = true;
        return;
    }
    mWaitKey = false;
    ++mCounts.frames;
    mCounts.keyFrames += f.key;
    out->push_back(std::move(f));
}

}  // namespace edge
}  // namespace zrtc
