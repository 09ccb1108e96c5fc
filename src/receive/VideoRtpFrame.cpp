#include "receive/VideoRtpFrame.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "media/StreamFrameH264RtpPacket.h"
#include "media/StreamFrameHEVCRtpPacket.h"
#include "osal/LLog.h"
#include "osal/SystemLog.h"
#include "receive/AggregationPacket.h"

namespace NetBit {

namespace {

constexpr int kH264StapA = 24;
constexpr int kH264FuA = 28;
constexpr int kH264FuB = 29;
constexpr int kH264Idr = 5;
constexpr int kH264Sps = 7;
constexpr int kHevcAp = 48;
constexpr int kHevcFu = 49;
constexpr int kHevcPaci = 50;
constexpr int kHevcIrapFirst = 16;
constexpr int kHevcIrapLast = 21;
constexpr int kHevcSps = 33;
constexpr int kHevcFirstNonVcl = 32;
constexpr uint8_t kStartCode[4] = {0, 0, 0, 1};

bool IsHevcIrap(int t) { return t >= kHevcIrapFirst && t <= kHevcIrapLast; }

// The packet's payload: header, extension and RTP padding removed, the RED primary-block byte
// skipped. False when there is none (padding only, an FEC or unknown RED block, bad bounds).
bool Payload(const StreamFrameVideoRtpPacket& p, const uint8_t** data, int* size) {
    int start = p.mHeader.HeaderLength();
    int end = p.Length();
    if (p.mHeader.mPaddingBitSeen) end -= p.mHeader.mPaddingLength;
    if (start >= end) return false;
    const uint8_t* d = p.Data();
    if (p.GetFormat() == kStreamFormatH264RtpPacket && p.mHeader.mPayloadType == StreamFrameH264RtpPacket::kRedPayloadType) {
        if (d[start] != StreamFrameH264RtpPacket::kRedPrimaryBlock) return false;
        ++start;
        if (start >= end) return false;
    }
    *data = d + start;
    *size = end - start;
    return true;
}

// A growing output buffer whose every write checks its room first.
class AnnexBWriter {
public:
    AnnexBWriter(uint8_t** buf, int* cap) : mBuf(buf), mCap(cap) {}
    bool Append(const uint8_t* data, int len) {
        if (len < 0 || !Reserve(len)) return false;
        if (len > 0) std::memcpy(*mBuf + mSize, data, static_cast<size_t>(len));
        mSize += len;
        return true;
    }
    bool StartCode() { return Append(kStartCode, 4); }
    int Size() const { return mSize; }

private:
    bool Reserve(int len) {
        const int64_t need = static_cast<int64_t>(mSize) + len;
        if (need <= *mCap) return true;
        if (need > VideoRtpFrame::kMaxFrameBytes) {
            VLOGE("buf err: len:%d, cap:%d\n", static_cast<int>(need), *mCap);
            return false;
        }
        int64_t grown = *mCap > 0 ? *mCap : 256;
        while (grown < need) grown *= 2;
        if (grown > VideoRtpFrame::kMaxFrameBytes) grown = VideoRtpFrame::kMaxFrameBytes;
        auto* p = static_cast<uint8_t*>(std::realloc(*mBuf, static_cast<size_t>(grown)));
        if (p == nullptr) return false;
        *mBuf = p;
        *mCap = static_cast<int>(grown);
        return true;
    }

    uint8_t** mBuf;
    int* mCap;
    int mSize = 0;
};

void HexDump(const uint8_t* data, int len) {
    printf("-----------------begin-------------------\n");
    for (int i = 0; i < len; ++i) {
        printf("%02x ", data[i]);
        if (i % 16 == 15) printf("\n");
    }
    printf("\n------------------end-------------------\n");
}

// Logs a refused aggregation packet; the caller leaves out all of it and marks the picture damaged.
void RefuseAggregation(const StreamFrameVideoRtpPacket& p, const AggregationPacket& ap, int32_t* flags) {
    VLOGE("aggregation packet refused, seq %u ts %u: %s\n", static_cast<unsigned>(p.mHeader.mSequenceNumber),
          static_cast<unsigned>(p.mHeader.mOriginTs), ap.Why());
    *flags |= StreamFrameVideo::kFlagCorrupted;
}

// Writes the units of an HEVC aggregation packet, each behind a start code, under the rules of a
// single NAL unit packet (a unit of another layer or with temporal id 0 is left out). False only
// when the output cannot grow.
bool ConvertHevcAp(const StreamFrameVideoRtpPacket& p, const uint8_t* d, int n, AnnexBWriter* w, int32_t* flags) {
    AggregationPacket ap(d, n, AggregationPacket::Codec::kHevc);
    if (!ap.Ok()) {
        RefuseAggregation(p, ap, flags);
        return true;
    }
    const uint8_t* u = nullptr;
    int size = 0;
    while (ap.Next(&u, &size)) {
        const int unit = (u[0] >> 1) & 0x3f;
        if ((u[0] & 1) != 0 || (u[1] >> 3) != 0) {
            printf("Not support 3d nal type %d offset %d\n", unit, static_cast<int>(u - p.Data()));
            continue;
        }
        if ((u[1] & 7) == 0) {
            VLOGW("Illegal temporal ID in RTP/HEVC packet naltype %d offset %d\n", unit, static_cast<int>(u - p.Data()));
            continue;
        }
        if (!w->StartCode() || !w->Append(u, size)) return false;
        if (IsHevcIrap(unit)) *flags |= StreamFrameVideo::kFlagKey;
        if (unit == kHevcSps) *flags |= StreamFrameVideo::kFlagSps;
    }
    return true;
}

// The first video coding unit's NAL type in this packet, or -1 when it holds none.
int FirstVclTypeH264(const StreamFrameVideoRtpPacket& p) {
    const uint8_t* d = nullptr;
    int n = 0;
    if (!Payload(p, &d, &n)) return -1;
    const int t = d[0] & 0x1f;
    if (t == kH264StapA) {
        for (int i = 1; i + 2 < n;) {
            const int size = (d[i] << 8) | d[i + 1];
            if (size == 0 || i + 2 + size > n) break;
            const int unit = d[i + 2] & 0x1f;
            if (unit >= 1 && unit <= kH264Idr) return unit;
            i += 2 + size;
        }
        return -1;
    }
    if (t == kH264FuA) {
        if (n < 2 || (d[1] & 0x80) == 0) return -1;  // only a unit's first fragment names it
        const int unit = d[1] & 0x1f;
        return (unit >= 1 && unit <= kH264Idr) ? unit : -1;
    }
    return (t >= 1 && t <= kH264Idr) ? t : -1;
}

int FirstVclTypeHevc(const StreamFrameVideoRtpPacket& p) {
    const uint8_t* d = nullptr;
    int n = 0;
    if (!Payload(p, &d, &n) || n < 2) return -1;
    const int t = (d[0] >> 1) & 0x3f;
    if (t == kHevcAp) {
        for (int i = 2; i + 3 < n;) {
            const int size = (d[i] << 8) | d[i + 1];
            if (size < 2 || i + 2 + size > n) break;
            const int unit = (d[i + 2] >> 1) & 0x3f;
            if (unit < kHevcFirstNonVcl) return unit;
            i += 2 + size;
        }
        return -1;
    }
    if (t == kHevcFu) {
        if (n < 3 || (d[2] & 0x80) == 0) return -1;
        const int unit = d[2] & 0x3f;
        return unit < kHevcFirstNonVcl ? unit : -1;
    }
    return t < kHevcFirstNonVcl ? t : -1;
}

}  // namespace

VideoRtpFrame::VideoRtpFrame(uint64_t unwrapped_ts, int64_t first_arrival_ms, int64_t max_buffer_delay_ms)
    : mFirstArrivalMs(first_arrival_ms), mUnwrappedTs(unwrapped_ts), mMaxBufferDelayMs(max_buffer_delay_ms) {}

bool VideoRtpFrame::IsFragment(const StreamFrameVideoRtpPacket& p) const {
    return (mStreamFormat == kStreamFormatH264RtpPacket && p.mPacketType == kH264FuA) ||
           (mStreamFormat == kStreamFormatHEVCRtpPacket && p.mPacketType == kHevcFu);
}

bool VideoRtpFrame::InsertOneRtpPacket(std::unique_ptr<StreamFrameVideoRtpPacket> packet) {
    if (!packet) return false;
    const int format = packet->GetFormat();
    if (mStreamFormat == 0 && (format == kStreamFormatH264RtpPacket || format == kStreamFormatHEVCRtpPacket))
        mStreamFormat = format;
    if (format != mStreamFormat) {
        VLOGE("failed to insert rtp packet, rtpStreamFormat %d rtpPktForamt %d\n", mStreamFormat, format);
        return false;
    }
    const RTPHeader& h = packet->mHeader;
    if (h.mHaveCts) mCts = h.mCts;
    if (h.mHaveKeyIndex) mKeyIndex = h.mKeyIndex;
    if (h.mHaveGlobalDelay) mGlobalDelay = static_cast<int32_t>(h.mGlobalDelay);
    const uint64_t seq = packet->mUnwraperSeq;
    if (packet->mFec) {
        VLOGD("fec. only record max fec seq nr\n");
        if (seq > mMaxFecSeq) mMaxFecSeq = seq;
        return false;
    }
    if (mMaxSeq != 0 && seq > mMaxSeq) {
        VLOGE("error input rtp pkt, maxSeqNumber %llu fullSeqNr %llu rtp seq %d\n", static_cast<unsigned long long>(mMaxSeq),
              static_cast<unsigned long long>(seq), h.mSequenceNumber);
    }
    // Packets mostly arrive in order: look for the place from the newest end.
    auto it = mPackets.end();
    while (it != mPackets.begin() && (*(it - 1))->mUnwraperSeq > seq) --it;
    if (it != mPackets.begin() && (*(it - 1))->mUnwraperSeq == seq) return false;
    mTotalCapacity += packet->Length() + kPacketSlack;
    mPackets.insert(it, std::move(packet));
    if (seq > mMaxDataSeq) mMaxDataSeq = seq;
    CheckFrameDecodable();
    return true;
}

void VideoRtpFrame::SetMinSeqNumber(uint64_t n) {
    if (n < mMinSeq) return;
    mMinSeq = n;
    CheckFrameDecodable();
}

void VideoRtpFrame::CheckSeqNumber() {
    mSeqComplete = mDataComplete && mMinSeq != 0 && mMinSeq + 1 == mPackets.front()->mUnwraperSeq;
}

void VideoRtpFrame::CheckFrameDecodable() {
    if (mPackets.empty()) return;
    const StreamFrameVideoRtpPacket& newest = *mPackets.back();
    if (mMaxSeq == 0) {
        if (!newest.mHeader.mMarkerBit) return;
        if (IsFragment(newest) && !newest.mSliceEndFlag) {
            VLOGE("error input rtp pkt, sliceEndflag checkout failed.\n");
            return;
        }
        mMaxSeq = newest.mUnwraperSeq;
    }
    const StreamFrameVideoRtpPacket& oldest = *mPackets.front();
    if (IsFragment(oldest) && !oldest.mSliceStartFlag) return;
    for (size_t i = 1; i < mPackets.size(); ++i) {
        if (mPackets[i]->mUnwraperSeq != mPackets[i - 1]->mUnwraperSeq + 1) return;
    }
    mDataComplete = true;
    CheckSeqNumber();
}

bool VideoRtpFrame::IsKey() const {
    const bool hevc = mStreamFormat == kStreamFormatHEVCRtpPacket;
    for (const auto& p : mPackets) {
        const int t = hevc ? FirstVclTypeHevc(*p) : FirstVclTypeH264(*p);
        if (t < 0) continue;
        return hevc ? IsHevcIrap(t) : t == kH264Idr;
    }
    return false;
}

int VideoRtpFrame::ConvertH264(uint8_t** out, int* capacity, int32_t* flags) const {
    AnnexBWriter w(out, capacity);
    for (const auto& p : mPackets) {
        const uint8_t* d = nullptr;
        int n = 0;
        if (!Payload(*p, &d, &n)) continue;
        const int t = d[0] & 0x1f;
        if (t == kH264StapA) {
            AggregationPacket ap(d, n, AggregationPacket::Codec::kH264);
            if (!ap.Ok()) {
                if (ap.GetFault() == AggregationPacket::Fault::kZeroSize) osal::SysLogAssert("ConvertH264", __LINE__);
                RefuseAggregation(*p, ap, flags);
                continue;
            }
            const uint8_t* u = nullptr;
            int size = 0;
            while (ap.Next(&u, &size)) {
                if (!w.StartCode() || !w.Append(u, size)) return 0;
                const int unit = u[0] & 0x1f;
                if (unit == kH264Sps) *flags |= StreamFrameVideo::kFlagSps;
                if (unit == kH264Idr) *flags |= StreamFrameVideo::kFlagKey;
            }
            continue;
        }
        if (t == kH264FuB) {
            VLOGW("fu-b not supported\n");
            continue;
        }
        if (t > kH264StapA && t != kH264FuA) continue;  // refused when the packet was classified
        int unit = t;
        if (t == kH264FuA) {
            if (n < 3) continue;
            unit = d[1] & 0x1f;
            if (d[1] & 0x80) {
                const uint8_t header = static_cast<uint8_t>((d[0] & 0xe0) | unit);
                if (!w.StartCode() || !w.Append(&header, 1)) return 0;
            }
            if (!w.Append(d + 2, n - 2)) return 0;
        } else if (!w.StartCode() || !w.Append(d, n)) {
            return 0;
        }
        if (unit == kH264Idr) *flags |= StreamFrameVideo::kFlagKey;
        if (unit == kH264Sps) *flags |= StreamFrameVideo::kFlagSps;
    }
    return w.Size();
}

int VideoRtpFrame::ConvertHEVC(uint8_t** out, int* capacity, int32_t* flags) const {
    AnnexBWriter w(out, capacity);
    for (const auto& p : mPackets) {
        const uint8_t* d = nullptr;
        int n = 0;
        if (!Payload(*p, &d, &n) || n < 2) continue;
        const int t = (d[0] >> 1) & 0x3f;
        const int layer = ((d[0] & 1) << 5) | (d[1] >> 3);
        const int tid = d[1] & 7;
        if (layer != 0) {
            printf("Not support 3d nal type %d offset %d\n", t, p->mHeader.HeaderLength());
            HexDump(p->Data(), p->Length());
            continue;
        }
        if (tid == 0) {
            VLOGW("Illegal temporal ID in RTP/HEVC packet naltype %d offset %d\n", t, p->mHeader.HeaderLength());
            continue;
        }
        if (t > kHevcPaci) {
            VLOGE("Unsupported (HEVC) NAL type (%d)\n", t);
            return 0;
        }
        if (t == kHevcAp) {
            if (!ConvertHevcAp(*p, d, n, &w, flags)) return 0;
            continue;
        }
        if (t == kHevcPaci) {
            VLOGE("Not support TSCI packet\n");
            return 0;
        }
        int unit = t;
        if (t == kHevcFu) {
            if (n < 3) continue;
            unit = d[2] & 0x3f;
            if (d[2] & 0x80) {
                const uint8_t header[2] = {static_cast<uint8_t>((d[0] & 0x81) | (unit << 1)), d[1]};
                if (!w.StartCode() || !w.Append(header, 2)) return 0;
            }
            if (!w.Append(d + 3, n - 3)) return 0;
        } else if (!w.StartCode() || !w.Append(d, n)) {
            return 0;
        }
        if (IsHevcIrap(unit)) *flags |= StreamFrameVideo::kFlagKey;
        if (unit == kHevcSps) *flags |= StreamFrameVideo::kFlagSps;
    }
    return w.Size();
}

std::unique_ptr<StreamFrameVideo> VideoRtpFrame::ConvertFrame(bool* damaged) const {
    if (damaged != nullptr) *damaged = false;
    if (mStreamFormat != kStreamFormatH264RtpPacket && mStreamFormat != kStreamFormatHEVCRtpPacket) return nullptr;
    int capacity = static_cast<int>(mTotalCapacity > kMaxFrameBytes ? kMaxFrameBytes : mTotalCapacity);
    if (capacity < 1) capacity = 1;
    auto* buf = static_cast<uint8_t*>(std::malloc(static_cast<size_t>(capacity)));
    if (buf == nullptr) return nullptr;
    int32_t flags = 0;
    const bool h264 = mStreamFormat == kStreamFormatH264RtpPacket;
    const int len = h264 ? ConvertH264(&buf, &capacity, &flags) : ConvertHEVC(&buf, &capacity, &flags);
    if (damaged != nullptr) *damaged = (flags & StreamFrameVideo::kFlagCorrupted) != 0;
    if (len <= 4) {
        std::free(buf);
        return nullptr;
    }
    std::unique_ptr<StreamFrameVideo> frame;
    if (h264) {
        frame = std::make_unique<StreamFrameH264>();
    } else {
        frame = std::make_unique<StreamFrameHEVC>();
    }
    frame->AdoptBits(buf, len);
    frame->mFlags = flags;
    frame->mGlobalDelay = mGlobalDelay;
    frame->mExtendedPts = mPresentationMs;
    return frame;
}

}  // namespace NetBit
