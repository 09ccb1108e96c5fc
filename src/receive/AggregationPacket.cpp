#include "receive/AggregationPacket.h"

#include <cstdio>

namespace NetBit {

namespace {

// NAL types from which on a type names an RTP payload structure: H.264 24..31 (STAP, MTAP, FU and
// undefined, RFC 6184 table 1), HEVC 48..63 (AP, FU, PACI and reserved, RFC 7798 4.4). None of them
// may sit inside an aggregation packet.
constexpr int kH264FirstPayloadStructure = 24;
constexpr int kHevcFirstPayloadStructure = 48;
constexpr int kSizeFieldLen = 2;

int NalType(const uint8_t* unit, bool hevc) { return hevc ? (unit[0] >> 1) & 0x3f : unit[0] & 0x1f; }

}  // namespace

AggregationPacket::AggregationPacket(const uint8_t* payload, int size, Codec codec)
    : mPayload(payload),
      mSize(size),
      mHeaderLen(codec == Codec::kHevc ? 2 : 1),
      mNalHeaderLen(codec == Codec::kHevc ? 2 : 1),
      mFirstNested(codec == Codec::kHevc ? kHevcFirstPayloadStructure : kH264FirstPayloadStructure),
      mPos(mHeaderLen) {
    Check();
}

void AggregationPacket::Refuse(Fault fault, int unit, int a, int b) {
    mFault = fault;
    switch (fault) {
        case Fault::kShort: snprintf(mWhy, sizeof mWhy, "payload of %d byte(s) is shorter than its header", a); break;
        case Fault::kNoUnit: snprintf(mWhy, sizeof mWhy, "no unit after the payload header"); break;
        case Fault::kSizeCutShort:
            snprintf(mWhy, sizeof mWhy, "size field of unit %d cut short (%d byte left)", unit, a);
            break;
        case Fault::kZeroSize: snprintf(mWhy, sizeof mWhy, "unit %d has size 0", unit); break;
        case Fault::kUnitShorterThanHeader:
            snprintf(mWhy, sizeof mWhy, "unit %d of %d byte(s) is shorter than a NAL unit header", unit, a);
            break;
        case Fault::kPastEnd:
            snprintf(mWhy, sizeof mWhy, "unit %d of %d bytes runs past the payload (%d left)", unit, a, b);
            break;
        case Fault::kNested: snprintf(mWhy, sizeof mWhy, "unit %d is of type %d, a payload structure", unit, a); break;
        case Fault::kNone: break;
    }
}

void AggregationPacket::Check() {
    if (mPayload == nullptr || mSize < mHeaderLen) return Refuse(Fault::kShort, 0, mSize, 0);
    if (mSize == mHeaderLen) return Refuse(Fault::kNoUnit, 0, 0, 0);
    const bool hevc = mHeaderLen == 2;
    int units = 0;
    for (int pos = mHeaderLen; pos < mSize;) {
        const int unit = units + 1;
        const int left = mSize - pos;
        if (left < kSizeFieldLen) return Refuse(Fault::kSizeCutShort, unit, left, 0);
        const int size = (mPayload[pos] << 8) | mPayload[pos + 1];
        pos += kSizeFieldLen;
        if (size == 0) return Refuse(Fault::kZeroSize, unit, 0, 0);
        if (size > mSize - pos) return Refuse(Fault::kPastEnd, unit, size, mSize - pos);
        if (size < mNalHeaderLen) return Refuse(Fault::kUnitShorterThanHeader, unit, size, 0);
        const int type = NalType(mPayload + pos, hevc);
        if (type >= mFirstNested) return Refuse(Fault::kNested, unit, type, 0);
        pos += size;
        units = unit;
    }
    mUnits = units;
}

bool AggregationPacket::Next(const uint8_t** unit, int* size) {
    if (mFault != Fault::kNone || mPos >= mSize) return false;
    const int n = (mPayload[mPos] << 8) | mPayload[mPos + 1];
    *unit = mPayload + mPos + kSizeFieldLen;
    *size = n;
    mPos += kSizeFieldLen + n;
    return true;
}

}  // namespace NetBit
