// An access unit or decoder configuration record split into NAL units without copying.
//
// Annex B (start codes), length-prefixed (4-byte big-endian lengths) and the avcC / hvcC decoder
// configuration records (ISO/IEC 14496-15) are understood. Every unit lies inside the caller's
// buffer, which must outlive the packet. Thread safety: none; one packet belongs to one thread.
#pragma once

#include <cstdint>
#include <vector>

#include "bitstream/NalUnit.h"

namespace zeqvc {

// Returns the first position in [from, end) where a start code begins and its length: 00 00 01
// preceded by a zero byte (not at `from`) is reported as the 4-byte code one byte earlier. With no
// start code: `end`, length 3.
const uint8_t* FindStartcode(const uint8_t* from, const uint8_t* end, int& start_code_length);

class NALPacket {
public:
    // Results of Parse.
    static constexpr int kOk = 0;
    static constexpr int kInvalidParam = -1;      // no data, size <= 4, or avcC/hvcC too short
    static constexpr int kInvalidType = -2;       // unknown stream type, or avcC SPS / hvcC array overrun
    static constexpr int kPpsOverrun = -3;        // avcC PPS overrun
    static constexpr int kUnknownExtradata = -4;  // configuration record of a codec other than H.264/HEVC

    // Splits `data` (kept by pointer) into units; earlier units are cleared. Units found before an
    // error stay in units().
    int Parse(const uint8_t* data, int size, VideoCodecID codec, ZeqvcStreamType type, bool is_extradata);

    VideoCodecID codec() const { return mCodec; }
    bool is_extradata() const { return mIsExtradata; }
    int nal_header_length() const { return mNalHeaderLength; }
    const std::vector<NalUnit>& units() const { return mNalUnits; }

    // Fills the header fields of `unit` from its first bytes for `codec`: H.264 nal_ref_idc and
    // type, HEVC type and temporal id, other codecs the whole first byte. Returns the header length.
    // A unit shorter than the header is left unclassified (type -1, empty payload).
    static int SetCodecAndNalType(NalUnit& unit, int codec);

private:
    void SplitAnnexB(const uint8_t* data, int size);
    void SplitLengthPrefixed(const uint8_t* data, int size);
    int SplitAvcC(const uint8_t* data, int size);
    int SplitHvcC(const uint8_t* data, int size);
    // Records a configuration-record unit of `size` bytes at `data` with the type its array gives.
    void AddRecordUnit(const uint8_t* data, int size, int nal_type, int ref_idc);

    VideoCodecID mCodec = kVideoCodecH264;
    bool mIsExtradata = false;
    int mNalHeaderLength = 1;
    std::vector<NalUnit> mNalUnits;
};

// The last VPS, SPS and PPS of a split packet, as the callers hand them to the parameter-set
// parsers. Units are matched by codec: types 7/8 for H.264, 32/33/34 for HEVC.
struct ParameterSetUnits {
    const NalUnit* vps = nullptr;
    const NalUnit* sps = nullptr;
    const NalUnit* pps = nullptr;
};
ParameterSetUnits FindParameterSets(const NALPacket& packet);

}  // namespace zeqvc
