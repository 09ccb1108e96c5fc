// One NAL unit inside a caller's buffer, and the codec and stream-form identifiers of the splitter.
#pragma once

#include <cstdint>

namespace zeqvc {

enum VideoCodecID : int32_t {
    kVideoCodecH264 = 1,
    kVideoCodecHEVC = 4,
};

enum ZeqvcStreamType : int32_t {
    kStreamTypeAnnexB = 1,        // start codes before each unit
    kStreamTypeLengthPrefixed = 2,  // 4-byte big-endian length before each unit; for extradata avcC/hvcC
};

// H.264 NAL unit types the system looks for (ITU-T H.264 Table 7-1).
constexpr int kH264NalSps = 7;
constexpr int kH264NalPps = 8;
// HEVC NAL unit types the system looks for (ITU-T H.265 Table 7-1). HEVC types 7 and 8 are
// slices (RASL_R, RADL_N), so a unit's type means nothing without its codec.
constexpr int kHevcNalVps = 32;
constexpr int kHevcNalSps = 33;
constexpr int kHevcNalPps = 34;

// Every pointer points into the buffer given to NALPacket::Parse; nothing is copied. A unit shorter
// than its codec's NAL header keeps nal_type -1, an empty payload and no other header fields.
struct NalUnit {
    const uint8_t* raw_data = nullptr;  // the unit with its start code or length prefix
    const uint8_t* data = nullptr;      // first byte of the NAL unit header
    const uint8_t* payload = nullptr;   // first byte after the NAL unit header
    int32_t raw_size = 0;               // bytes from raw_data up to the next unit
    int32_t size = 0;                   // NAL unit bytes, header and payload
    int32_t payload_size = 0;           // size - header length (0 for a unit shorter than its header)
    int32_t nal_type = -1;              // see SetCodecAndNalType
    int32_t codec = 0;                  // the VideoCodecID
    int32_t temporal_id = 0;            // HEVC: nuh_temporal_id_plus1 - 1
    int32_t ref_idc = 0;                // H.264: nal_ref_idc (3 for units taken from avcC)
};

}  // namespace zeqvc
