// The player's own AAC and G.722 decoders, reached through two process-wide tables of three
// functions each. The library only calls them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "osal/Mutex.h"

namespace webrtc_vrio {

using ExternalDecoderCreateFunc = void* (*)(int sample_rate_hz, int channels);
// Returns 0 on success and stores the number of output bytes (interleaved 16-bit PCM). On entry
// `*out_bytes` holds the capacity of `out` in bytes.
using ExternalDecoderDecodeFunc = int (*)(void* handle, uint8_t* payload, int payload_len, uint8_t* out,
                                          unsigned* out_bytes);
using ExternalDecoderDestroyFunc = void (*)(void* handle);

struct ExternalDecoderFuncs {
    ExternalDecoderCreateFunc create = nullptr;
    ExternalDecoderDecodeFunc decode = nullptr;
    ExternalDecoderDestroyFunc destroy = nullptr;
};

// Installed by the host before any engine starts; null functions uninstall.
void SetAacDecoderFuncs(ExternalDecoderCreateFunc create, ExternalDecoderDecodeFunc decode,
                        ExternalDecoderDestroyFunc destroy);
void SetG722DecoderFuncs(ExternalDecoderCreateFunc create, ExternalDecoderDecodeFunc decode,
                         ExternalDecoderDestroyFunc destroy);
ExternalDecoderFuncs GetAacDecoderFuncs();
ExternalDecoderFuncs GetG722DecoderFuncs();

// One handle of a host decoder and the fixed scratch its output lands in. Every output the host
// reports is checked against the scratch before a byte of it is used.
// Thread safety: none; the owning decoder serialises calls.
class ExternalDecoderHandle {
public:
    // `max_samples_per_channel` sizes the output scratch; `payload_padding` zero bytes follow
    // every payload handed to the host.
    ExternalDecoderHandle(ExternalDecoderFuncs funcs, size_t max_samples_per_channel, size_t payload_padding);
    ~ExternalDecoderHandle();
    ExternalDecoderHandle(const ExternalDecoderHandle&) = delete;
    ExternalDecoderHandle& operator=(const ExternalDecoderHandle&) = delete;

    // (Re-)creates the host handle; false when the table is missing or create fails.
    bool Create(int sample_rate_hz, size_t channels);
    void Destroy();
    bool has_handle() const { return mHandle != nullptr; }
    // Samples (all channels) copied to `decoded`, or -1: no handle, host failure, no output, or
    // an output size that is above the scratch, odd, or not whole frames of `channels`.
    int Decode(const uint8_t* payload, size_t payload_len, int16_t* decoded, size_t capacity);

private:
    ExternalDecoderFuncs mFuncs;
    void* mHandle = nullptr;
    size_t mChannels = 1;
    size_t mMaxSamplesPerChannel;
    size_t mPayloadPadding;
    std::vector<uint8_t> mPayloadScratch;
    std::vector<int16_t> mOutputScratch;
};

}  // namespace webrtc_vrio
