#include "bitstream/NALPacket.h"

#include <cstring>

#include "bitstream/BitstreamDiagnostics.h"

namespace zeqvc {

namespace {

uint32_t ReadBe32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 |
           static_cast<uint32_t>(p[2]) << 8 | p[3];
}

int ReadBe16(const uint8_t* p) { return p[0] << 8 | p[1]; }

// True when one of the four bytes of `w` is zero (the classic word test: only a zero byte borrows
// into its own top bit).
bool HasZeroByte(uint32_t w) { return ((w - 0x01010101u) & ~w & 0x80808080u) != 0; }

}  // namespace

const uint8_t* FindStartcode(const uint8_t* from, const uint8_t* end, int& start_code_length) {
    start_code_length = 3;
    if (from == nullptr || end - from < 3) return end;
    const uint8_t* p = from;
    const uint8_t* const last = end - 2;  // a code must begin before here to fit
    while (p < last) {
        // A word without a zero byte cannot hold the first byte of a start code. The word is read
        // only once aligned and with more than six bytes left, so the scan never reads past `end`.
        if ((reinterpret_cast<uintptr_t>(p) & 3) == 0 && end - p > 6) {
            uint32_t word;
            std::memcpy(&word, p, sizeof(word));
            if (!HasZeroByte(word)) {
                p += 4;
                continue;
            }
        }
        if (p[0] == 0 && p[1] == 0 && p[2] == 1) {
            if (p > from && p[-1] == 0) {
                start_code_length = 4;
                return p - 1;
            }
            return p;
        }
        ++p;
    }
    return end;
}

int NALPacket::SetCodecAndNalType(NalUnit& unit, int codec) {
    unit.codec = codec;
    const int header_length = codec == kVideoCodecHEVC ? 2 : 1;
    if (unit.size < header_length) {
        // Too short to hold its own header: recorded, but nothing is read from it.
        unit.nal_type = -1;
        unit.payload = unit.data + unit.size;
        unit.payload_size = 0;
        return header_length;
    }
    const uint8_t* h = unit.data;
    if (codec == kVideoCodecHEVC) {
        unit.nal_type = (h[0] >> 1) & 0x3F;
        unit.temporal_id = (h[1] & 7) - 1;
    } else if (codec == kVideoCodecH264) {
        unit.ref_idc = (h[0] >> 5) & 3;
        unit.nal_type = h[0] & 0x1F;
    } else {
        unit.nal_type = h[0];
    }
    unit.payload = unit.data + header_length;
    unit.payload_size = unit.size - header_length;
    return header_length;
}

int NALPacket::Parse(const uint8_t* data, int size, VideoCodecID codec, ZeqvcStreamType type, bool is_extradata) {
    mNalUnits.clear();
    if (data == nullptr || size <= 4) {
        bs_print("invalid param. data %p size %d\n", static_cast<const void*>(data), size);
        return kInvalidParam;
    }
    mCodec = codec;
    mIsExtradata = is_extradata;
    mNalHeaderLength = codec == kVideoCodecHEVC ? 2 : 1;
    if (type == kStreamTypeAnnexB) {
        SplitAnnexB(data, size);
        return kOk;
    }
    if (type != kStreamTypeLengthPrefixed) {
        bs_print("invalid param. type %d\n", static_cast<int>(type));
        return kInvalidType;
    }
    if (!is_extradata) {
        SplitLengthPrefixed(data, size);
        return kOk;
    }
    if (codec == kVideoCodecH264) return SplitAvcC(data, size);
    if (codec == kVideoCodecHEVC) return SplitHvcC(data, size);
    return kUnknownExtradata;
}

void NALPacket::SplitAnnexB(const uint8_t* data, int size) {
    const uint8_t* const end = data + size;
    int length = 3;
    const uint8_t* pos = FindStartcode(data, end, length);
    while (pos < end) {
        // Past the start code: its zero bytes and the 01 that ends it.
        const uint8_t* p = pos;
        while (p < end && *p == 0) ++p;
        if (p >= end || ++p >= end) return;
        int next_length = 3;
        const uint8_t* next = FindStartcode(p, end, next_length);
        NalUnit unit;
        unit.raw_data = pos;
        unit.raw_size = static_cast<int32_t>(next - pos);
        unit.data = pos + length;
        unit.size = static_cast<int32_t>(next - unit.data);
        SetCodecAndNalType(unit, mCodec);
        mNalUnits.push_back(unit);
        pos = next;
        length = next_length;
    }
}

void NALPacket::SplitLengthPrefixed(const uint8_t* data, int size) {
    int offset = 0;
    // A prefix needs four bytes, and its length is compared unsigned with what follows it, so
    // neither a short tail nor a huge length can lead outside the buffer.
    while (size - offset >= 4) {
        const uint32_t n = ReadBe32(data + offset);
        const uint32_t left = static_cast<uint32_t>(size - offset - 4);
        if (n > left) return;  // a truncated last unit is dropped
        NalUnit unit;
        unit.raw_data = data + offset;
        unit.raw_size = static_cast<int32_t>(n) + 4;
        unit.data = unit.raw_data + 4;
        unit.size = static_cast<int32_t>(n);
        SetCodecAndNalType(unit, mCodec);
        mNalUnits.push_back(unit);
        offset += unit.raw_size;
    }
}

void NALPacket::AddRecordUnit(const uint8_t* data, int size, int nal_type, int ref_idc) {
    NalUnit unit;
    unit.raw_data = unit.data = data;
    unit.raw_size = unit.size = size;
    unit.codec = mCodec;
    if (size >= mNalHeaderLength) {
        unit.nal_type = nal_type;
        unit.ref_idc = ref_idc;
        unit.payload = data + mNalHeaderLength;
        unit.payload_size = size - mNalHeaderLength;
    } else {
        unit.payload = data + size;
    }
    mNalUnits.push_back(unit);
}

/*
 * avcC (ISO/IEC 14496-15 AVCDecoderConfigurationRecord), as far as the splitter reads it:
 *
 *   0: configurationVersion (1)   1: profile   2: compatibility   3: level
 *   4: 111111 lengthSizeMinusOne(2)   5: 111 numOfSequenceParameterSets(5)
 *   then per SPS: length(16) SPS bytes;  numOfPictureParameterSets(8);  per PPS: length(16) PPS bytes
 */
int NALPacket::SplitAvcC(const uint8_t* data, int size) {
    if (data[0] != 1) {
        bs_print("not avcc. try annexb.");
        SplitAnnexB(data, size);
        return kOk;
    }
    if (size <= 6) {
        bs_print("avcC %d too short.\n", size);
        return kInvalidParam;
    }
    int offset = 6;
    const int sps_count = data[5] & 0x1F;
    for (int i = 0; i < sps_count; ++i) {
        // Every length is read only once its two bytes are known to be there.
        if (size - offset < 2 || ReadBe16(data + offset) > size - offset - 2) {
            bs_print("avcC SPS %d runs past the record\n", i);
            return kInvalidType;
        }
        const int length = ReadBe16(data + offset);
        AddRecordUnit(data + offset + 2, length, kH264NalSps, 3);
        offset += 2 + length;
    }
    if (size - offset < 1) {
        bs_print("avcC has no PPS count\n");
        return kPpsOverrun;
    }
    const int pps_count = data[offset++];
    for (int i = 0; i < pps_count; ++i) {
        if (size - offset < 2 || ReadBe16(data + offset) > size - offset - 2) {
            bs_print("avcC PPS %d runs past the record\n", i);
            return kPpsOverrun;
        }
        const int length = ReadBe16(data + offset);
        AddRecordUnit(data + offset + 2, length, kH264NalPps, 3);
        offset += 2 + length;
    }
    return kOk;
}

/*
 * hvcC (ISO/IEC 14496-15 HEVCDecoderConfigurationRecord): 22 bytes of profile, level and format
 * fields, then
 *
 *   22: numOfArrays(8)
 *   per array: array_completeness(1) reserved(1) NAL_unit_type(6)  numNalus(16)
 *              per unit: nalUnitLength(16) unit bytes
 */
int NALPacket::SplitHvcC(const uint8_t* data, int size) {
    if (size < 4 || (data[0] == 0 && data[1] == 0 && data[2] < 2)) {
        bs_print("not avcc. try annexb.");
        SplitAnnexB(data, size);
        return kOk;
    }
    if (size < 23) {
        bs_print("hvcC %d too short.\n", size);
        return kInvalidParam;
    }
    const int arrays = data[22];
    int offset = 23;
    for (int a = 0; a < arrays; ++a) {
        if (size - offset < 3) {
            bs_print("hvcC array %d runs past the record\n", a);
            return kInvalidType;
        }
        const int nal_type = data[offset] & 0x3F;
        const int count = ReadBe16(data + offset + 1);
        offset += 3;
        for (int i = 0; i < count; ++i) {
            if (size - offset < 2 || ReadBe16(data + offset) > size - offset - 2) {
                bs_print("hvcC array %d unit %d runs past the record\n", a, i);
                return kInvalidType;
            }
            const int length = ReadBe16(data + offset);
            AddRecordUnit(data + offset + 2, length, nal_type, 0);
            offset += 2 + length;
        }
    }
    return kOk;
}

ParameterSetUnits FindParameterSets(const NALPacket& packet) {
    ParameterSetUnits found;
    for (const NalUnit& unit : packet.units()) {
        if (unit.codec == kVideoCodecH264) {
            if (unit.nal_type == kH264NalSps) found.sps = &unit;
            if (unit.nal_type == kH264NalPps) found.pps = &unit;
        } else if (unit.codec == kVideoCodecHEVC) {
            if (unit.nal_type == kHevcNalVps) found.vps = &unit;
            if (unit.nal_type == kHevcNalSps) found.sps = &unit;
            if (unit.nal_type == kHevcNalPps) found.pps = &unit;
        }
    }
    return found;
}

}  // namespace zeqvc
