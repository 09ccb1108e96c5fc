// Arbitrary bytes through the NAL unit splitter. The first byte picks the form: bits 0-1 the codec
// (H.264, HEVC, another), bit 2 length-prefixed instead of Annex B, bit 3 a configuration record.
// Every unit must lie inside the buffer, with its parts in order, however the bytes are made.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "bitstream/NALPacket.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > (1u << 20)) return 0;
    const int codecs[] = {zeqvc::kVideoCodecH264, zeqvc::kVideoCodecHEVC, 7, zeqvc::kVideoCodecH264};
    const auto codec = static_cast<zeqvc::VideoCodecID>(codecs[data[0] & 3]);
    const auto type = (data[0] & 4) ? zeqvc::kStreamTypeLengthPrefixed : zeqvc::kStreamTypeAnnexB;
    const bool extradata = (data[0] & 8) != 0;
    // A copy in a buffer of its own size, so any read past the data is caught.
    std::vector<uint8_t> buf(data + 1, data + size);
    const uint8_t* begin = buf.data();
    const uint8_t* end = begin + buf.size();
    zeqvc::NALPacket packet;
    packet.Parse(buf.empty() ? nullptr : begin, static_cast<int>(buf.size()), codec, type, extradata);
    unsigned sum = 0;
    for (const zeqvc::NalUnit& u : packet.units()) {
        if (u.raw_size < 0 || u.size < 0 || u.payload_size < 0) __builtin_trap();
        if (u.raw_data < begin || u.raw_data + u.raw_size > end) __builtin_trap();
        if (u.data < u.raw_data || u.data + u.size > u.raw_data + u.raw_size) __builtin_trap();
        if (u.payload < u.data || u.payload + u.payload_size != u.data + u.size) __builtin_trap();
        if (u.nal_type >= 0 && u.size < packet.nal_header_length()) __builtin_trap();
        for (int i = 0; i < u.payload_size; ++i) sum += u.payload[i];  // every byte is readable
    }
    const zeqvc::ParameterSetUnits ps = zeqvc::FindParameterSets(packet);
    if (ps.sps && ps.sps->codec == zeqvc::kVideoCodecHEVC && ps.sps->nal_type != zeqvc::kHevcNalSps) __builtin_trap();
    int length = 0;
    if (zeqvc::FindStartcode(begin, end, length) > end || (length != 3 && length != 4)) __builtin_trap();
    return static_cast<int>(sum & 0);
}
