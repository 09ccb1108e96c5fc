#include "neteq/NetEqDecoder.h"

namespace webrtc_vrio {

std::optional<SdpAudioFormat> NetEqDecoderToSdpAudioFormat(NetEqDecoder nd) {
    switch (nd) {
        case NetEqDecoder::kDecoderPCMu: return SdpAudioFormat("pcmu", 8000, 1);
        case NetEqDecoder::kDecoderPCMa: return SdpAudioFormat("pcma", 8000, 1);
        case NetEqDecoder::kDecoderPCMu_2ch: return SdpAudioFormat("pcmu", 8000, 2);
        case NetEqDecoder::kDecoderPCMa_2ch: return SdpAudioFormat("pcma", 8000, 2);
        case NetEqDecoder::kDecoderPCM16B: return SdpAudioFormat("l16", 8000, 1);
        case NetEqDecoder::kDecoderPCM16Bwb: return SdpAudioFormat("l16", 16000, 1);
        case NetEqDecoder::kDecoderPCM16Bswb32kHz: return SdpAudioFormat("l16", 32000, 1);
        case NetEqDecoder::kDecoderPCM16Bswb48kHz: return SdpAudioFormat("l16", 48000, 1);
        case NetEqDecoder::kDecoderPCM16B_2ch: return SdpAudioFormat("l16", 8000, 2);
        case NetEqDecoder::kDecoderPCM16Bwb_2ch: return SdpAudioFormat("l16", 16000, 2);
        case NetEqDecoder::kDecoderPCM16Bswb32kHz_2ch: return SdpAudioFormat("l16", 32000, 2);
        case NetEqDecoder::kDecoderPCM16Bswb48kHz_2ch: return SdpAudioFormat("l16", 48000, 2);
        case NetEqDecoder::kDecoderPCM16B_5ch: return SdpAudioFormat("l16", 8000, 5);
        case NetEqDecoder::kDecoderG722: return SdpAudioFormat("g722", 16000, 1);
        case NetEqDecoder::kDecoderG722_2ch: return SdpAudioFormat("g722", 16000, 2);
        case NetEqDecoder::kDecoderRED: return SdpAudioFormat("red", 8000, 1);
        case NetEqDecoder::kDecoderAVT: return SdpAudioFormat("telephone-event", 8000, 1);
        case NetEqDecoder::kDecoderAVT16kHz: return SdpAudioFormat("telephone-event", 16000, 1);
        case NetEqDecoder::kDecoderAVT32kHz: return SdpAudioFormat("telephone-event", 32000, 1);
        case NetEqDecoder::kDecoderAVT48kHz: return SdpAudioFormat("telephone-event", 48000, 1);
        case NetEqDecoder::kDecoderCNGnb: return SdpAudioFormat("cn", 8000, 1);
        case NetEqDecoder::kDecoderCNGwb: return SdpAudioFormat("cn", 16000, 1);
        case NetEqDecoder::kDecoderCNGswb32kHz: return SdpAudioFormat("cn", 32000, 1);
        case NetEqDecoder::kDecoderCNGswb48kHz: return SdpAudioFormat("cn", 48000, 1);
        case NetEqDecoder::kDecoderOpus: return SdpAudioFormat("opus", 48000, 1);
        case NetEqDecoder::kDecoderOpus16k: return SdpAudioFormat("opus", 16000, 1);
        case NetEqDecoder::kDecoderOpus_2ch: return SdpAudioFormat("opus", 48000, 2, {{"stereo", "1"}});
        case NetEqDecoder::kDecoderAac44k: return SdpAudioFormat("aac", 44100, 1);
        case NetEqDecoder::kDecoderAac44k_2ch: return SdpAudioFormat("aac", 44100, 2);
        case NetEqDecoder::kDecoderAac48k: return SdpAudioFormat("aac", 48000, 1);
        case NetEqDecoder::kDecoderAac48k_2ch: return SdpAudioFormat("aac", 48000, 2);
        default: return std::nullopt;
    }
}

}  // namespace webrtc_vrio
