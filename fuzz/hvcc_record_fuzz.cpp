// Arbitrary HEVC decoder configuration records: split as hvcC, then every VPS, SPS and PPS of it
// merged into one record as the callers do. The merge must stay inside each unit and keep the
// record's invariants.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "bitstream/HEVCDecoderConfigurationRecord.h"
#include "bitstream/HEVCParamSets.h"
#include "bitstream/NALPacket.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 16)) return 0;
    std::vector<uint8_t> record(data, data + size);
    zeqvc::NALPacket packet;
    packet.Parse(record.empty() ? nullptr : record.data(), static_cast<int>(record.size()), zeqvc::kVideoCodecHEVC,
                 zeqvc::kStreamTypeLengthPrefixed, true);
    zeqvc::HEVCDecoderConfigurationRecord hvcc;
    for (const zeqvc::NalUnit& u : packet.units()) {
        // Each body in a buffer of its own size.
        std::vector<uint8_t> body(u.payload, u.payload + u.payload_size);
        const uint8_t* p = body.empty() ? nullptr : body.data();
        const int n = static_cast<int>(body.size());
        if (u.nal_type == zeqvc::kHevcNalVps && zeqvc::hvcc_parse_vps(&hvcc, p, n) != 0) __builtin_trap();
        if (u.nal_type == zeqvc::kHevcNalSps && zeqvc::hvcc_parse_sps(&hvcc, p, n) > 0) __builtin_trap();
        if (u.nal_type == zeqvc::kHevcNalPps && zeqvc::hvcc_parse_pps(&hvcc, p, n) != 0) __builtin_trap();
    }
    if (hvcc.numTemporalLayers > zeqvc::kHevcMaxSubLayers || hvcc.parallelismType > 3 || hvcc.chromaFormat > 3)
        __builtin_trap();
    if (hvcc.min_spatial_segmentation_idc > 4097 || hvcc.general_tier_flag > 1 || hvcc.general_profile_idc > 31)
        __builtin_trap();
    return 0;
}
