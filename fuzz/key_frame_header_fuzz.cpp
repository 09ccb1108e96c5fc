// Arbitrary bytes as the leading part of a received key frame: the parameter sets the participant
// takes from it as the stream's sequence header. The first byte picks H.264 (even) or HEVC (odd).
// A header, when there is one, is Annex B that splits into the frame's SPS and PPS (and VPS), and
// nothing is read past the frame.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "bitstream/NALPacket.h"
#include "osal/LLog.h"
#include "receive/SubResult.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    gLLogLevelVal = LLOG_OFF;
    if (size < 1 || size > (1u << 20)) return 0;
    const bool hevc = (data[0] & 1) != 0;
    // A copy in a buffer of its own size, so any read past the frame is caught.
    std::vector<uint8_t> frame(data + 1, data + size);
    const size_t prefix = zeqmcdn::ParameterSetPrefixLength(frame.empty() ? nullptr : frame.data(), frame.size(), hevc);
    if (prefix > frame.size()) __builtin_trap();
    zeqmcdn::VideoSubResult out;
    if (!zeqmcdn::KeyFrameSequenceHeader(frame.empty() ? nullptr : frame.data(), frame.size(), hevc, &out)) {
        if (out.seqHeaderLen != 0) __builtin_trap();
        return 0;
    }
    if (out.seqHeaderLen == 0 || out.seqHeader == nullptr) __builtin_trap();
    // The header splits again into the parameter sets, and holds no more than the frame's prefix
    // with a 4-byte start code for each of at most three units.
    if (out.seqHeaderLen > prefix + 3 * 4) __builtin_trap();
    zeqvc::NALPacket again;
    again.Parse(out.seqHeader, static_cast<int>(out.seqHeaderLen), hevc ? zeqvc::kVideoCodecHEVC : zeqvc::kVideoCodecH264,
                zeqvc::kStreamTypeAnnexB, false);
    const zeqvc::ParameterSetUnits sets = zeqvc::FindParameterSets(again);
    if (!sets.sps || !sets.pps) __builtin_trap();
    return 0;
}
