// The sample rates the playout engine runs at, and the one it plays a decoder's output at.
#pragma once

namespace webrtc_vrio {

// 8, 16, 32 or 48 kHz: the rates the engine's signal operations are made for.
bool IsPlayoutRate(int rate_hz);

// The rate the engine plays a decoder of `decoder_rate_hz` at: the decoder's own rate when the
// engine runs at it, else the lowest engine rate above it (44.1 kHz plays at 48 kHz, 22.05 and
// 24 kHz at 32 kHz, 11.025 and 12 kHz at 16 kHz), and 48 kHz for anything faster. The lowest rate
// that keeps the whole band costs the engine the least work; the decoder's output is resampled to
// it (DecoderOutputResampler) and the player reads PCM at it.
int PlayoutRateHz(int decoder_rate_hz);

}  // namespace webrtc_vrio
