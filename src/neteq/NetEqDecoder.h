// The decoder identifiers of RegisterPayloadType and the format each stands for.
#pragma once

#include <optional>

#include "neteq/SdpAudioFormat.h"

namespace webrtc_vrio {

enum class NetEqDecoder {
    kDecoderPCMu = 0, kDecoderPCMa = 1, kDecoderPCMu_2ch = 2, kDecoderPCMa_2ch = 3,
    kDecoderILBC = 4, kDecoderISAC = 5, kDecoderISACswb = 6,
    kDecoderPCM16B = 7, kDecoderPCM16Bwb = 8, kDecoderPCM16Bswb32kHz = 9, kDecoderPCM16Bswb48kHz = 10,
    kDecoderPCM16B_2ch = 11, kDecoderPCM16Bwb_2ch = 12, kDecoderPCM16Bswb32kHz_2ch = 13,
    kDecoderPCM16Bswb48kHz_2ch = 14, kDecoderPCM16B_5ch = 15,
    kDecoderG722 = 16, kDecoderG722_2ch = 17, kDecoderRED = 18,
    kDecoderAVT = 19, kDecoderAVT16kHz = 20, kDecoderAVT32kHz = 21, kDecoderAVT48kHz = 22,
    kDecoderCNGnb = 23, kDecoderCNGwb = 24, kDecoderCNGswb32kHz = 25, kDecoderCNGswb48kHz = 26,
    kDecoderArbitrary = 27, kDecoderOpus = 28, kDecoderOpus16k = 29, kDecoderOpus_2ch = 30,
    kDecoderAac44k = 31, kDecoderAac44k_2ch = 32, kDecoderAac48k = 33, kDecoderAac48k_2ch = 34,
};

// The format of a supported identifier; empty for 4, 5, 6, 27 and anything above 34.
std::optional<SdpAudioFormat> NetEqDecoderToSdpAudioFormat(NetEqDecoder nd);

}  // namespace webrtc_vrio
