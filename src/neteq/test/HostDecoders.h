// Stand-ins for the player's decoder functions, built on independent libraries: G.722 on spandsp,
// AAC on libavcodec. They follow the host function table's contract exactly.
#pragma once

#include <cstdint>
#include <vector>

namespace neteq_test {

void* SpandspG722Create(int sample_rate_hz, int channels);
int SpandspG722Decode(void* handle, uint8_t* payload, int payload_len, uint8_t* out, unsigned* out_bytes);
void SpandspG722Destroy(void* handle);

// AAC-LC (or HE-AAC when created at half rate) from raw access units; the decoder is configured
// with the AudioSpecificConfig for the rate and channels it is created with.
void* AvcodecAacCreate(int sample_rate_hz, int channels);
int AvcodecAacDecode(void* handle, uint8_t* payload, int payload_len, uint8_t* out, unsigned* out_bytes);
void AvcodecAacDestroy(void* handle);

// The AudioSpecificConfig of AAC-LC at `rate` with `channels`.
void AacLcConfig(int rate, int channels, uint8_t config[2]);

// AAC-LC access units (one per 1024 samples per channel) of interleaved `pcm`, made by libavcodec's
// encoder, with the encoder's AudioSpecificConfig.
struct AacStream {
    std::vector<std::vector<uint8_t>> packets;
    std::vector<uint8_t> config;
};
AacStream AacEncode(const std::vector<int16_t>& pcm, int rate, int channels);

}  // namespace neteq_test
