// NetBit::AggregationPacket: the NAL units of one aggregation packet, read from its RTP payload.
//
// H.264 STAP-A (RFC 6184, 5.7.1) and HEVC AP (RFC 7798, 4.4.2) share one layout after their
// payload header (1 byte for H.264, 2 for HEVC): aggregation units, each a 16-bit size and the NAL
// unit (its own header included). This system's HEVC streams are negotiated without decoding order
// numbers (sprop-max-don-diff 0), so no unit carries a DONL or DOND field.
//
//    0                   1                   2                   3
//    0 1 2 3 4 5 6 7 8 9 0 1 2 3 4 5 6 7 8 9 0 1 2 3 4 5 6 7 8 9 0 1
//   +-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+
//   |   PayloadHdr (Type=48)        |         NALU 1 Size           |
//   +-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+
//   |          NALU 1 HDR           |                               |
//   +-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+         NALU 1 Data           |
//   |                   . . .                                       |
//   +               +-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+
//   |  . . .        |         NALU 2 Size           |  NALU 2 HDR   |
//   +-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+
//   |  NALU 2 HDR   |                                               |
//   +-+-+-+-+-+-+-+-+              NALU 2 Data                      |
//   |                   . . .                                       |
//   +-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+
//   (HEVC AP; a STAP-A has a 1-byte STAP-A NAL header in place of PayloadHdr.)
//
// The whole packet is checked before any unit is handed out, so a packet is taken whole or refused
// whole: a receiver that wrote the units before a bad size would hand the decoder a picture with a
// hole it cannot see. Refused: a payload that holds no unit, a size field cut short, a unit of size
// 0 or shorter than its NAL header, a unit running past the payload, a nested aggregation or
// fragmentation unit. One unit alone is taken: RFC 7798 asks senders for two or more, but a single
// unit is unambiguous and refusing it would only lose a good picture.
#pragma once

#include <cstdint>

namespace NetBit {

// Thread safety: none; a value on the caller's stack over a payload the caller keeps alive.
class AggregationPacket {
public:
    enum class Codec { kH264, kHevc };
    enum class Fault { kNone, kShort, kNoUnit, kSizeCutShort, kZeroSize, kUnitShorterThanHeader, kPastEnd, kNested };

    // `payload` starts at the payload header (RTP header, extension, RED byte and padding removed).
    AggregationPacket(const uint8_t* payload, int size, Codec codec);

    Fault GetFault() const { return mFault; }
    bool Ok() const { return mFault == Fault::kNone; }
    // Why the packet was refused, for the log ("" when it was not).
    const char* Why() const { return mWhy; }
    int UnitCount() const { return mUnits; }
    // The next unit (its NAL header first); false after the last one, and always on a refused packet.
    bool Next(const uint8_t** unit, int* size);

private:
    void Check();
    void Refuse(Fault fault, int unit, int a, int b);

    const uint8_t* mPayload;
    int mSize;
    int mHeaderLen;     // the payload header: 1 (STAP-A) or 2 (AP)
    int mNalHeaderLen;  // a NAL unit header: 1 (H.264) or 2 (HEVC)
    int mFirstNested;   // the lowest NAL type that is a payload structure, not a NAL unit
    Fault mFault = Fault::kNone;
    int mUnits = 0;
    int mPos;
    char mWhy[96] = "";
};

}  // namespace NetBit
