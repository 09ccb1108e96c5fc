#include "neteq/ExternalDecoderFuncs.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "neteq/NetEqLog.h"

namespace webrtc_vrio {
namespace {
// The tables are set once before use; the lock keeps a late installation from tearing a table.
osal::mutex& TableLock() {
    static osal::mutex* lock = new osal::mutex();
    return *lock;
}
ExternalDecoderFuncs gAacFuncs;
ExternalDecoderFuncs gG722Funcs;
}  // namespace

void SetAacDecoderFuncs(ExternalDecoderCreateFunc create, ExternalDecoderDecodeFunc decode,
                        ExternalDecoderDestroyFunc destroy) {
    osal::lock_guard<osal::mutex> guard(TableLock());
    gAacFuncs = ExternalDecoderFuncs{create, decode, destroy};
}

void SetG722DecoderFuncs(ExternalDecoderCreateFunc create, ExternalDecoderDecodeFunc decode,
                         ExternalDecoderDestroyFunc destroy) {
    osal::lock_guard<osal::mutex> guard(TableLock());
    gG722Funcs = ExternalDecoderFuncs{create, decode, destroy};
}

ExternalDecoderFuncs GetAacDecoderFuncs() {
    osal::lock_guard<osal::mutex> guard(TableLock());
    return gAacFuncs;
}

ExternalDecoderFuncs GetG722DecoderFuncs() {
    osal::lock_guard<osal::mutex> guard(TableLock());
    return gG722Funcs;
}

ExternalDecoderHandle::ExternalDecoderHandle(ExternalDecoderFuncs funcs, size_t max_samples_per_channel,
                                             size_t payload_padding)
    : mFuncs(funcs), mMaxSamplesPerChannel(max_samples_per_channel), mPayloadPadding(payload_padding) {}

ExternalDecoderHandle::~ExternalDecoderHandle() { Destroy(); }

bool ExternalDecoderHandle::Create(int sample_rate_hz, size_t channels) {
    Destroy();
    mChannels = channels;
    mOutputScratch.assign(mMaxSamplesPerChannel * channels, 0);
    if (!mFuncs.create || !mFuncs.decode) return false;
    mHandle = mFuncs.create(sample_rate_hz, static_cast<int>(channels));
    return mHandle != nullptr;
}

void ExternalDecoderHandle::Destroy() {
    if (mHandle && mFuncs.destroy) mFuncs.destroy(mHandle);
    mHandle = nullptr;
}

int ExternalDecoderHandle::Decode(const uint8_t* payload, size_t payload_len, int16_t* decoded, size_t capacity) {
    if (!mHandle || !decoded || (payload_len > 0 && !payload)) return -1;
    if (payload_len > static_cast<size_t>(std::numeric_limits<int>::max()) - mPayloadPadding) return -1;
    // The host gets a private copy with zero padding behind it, so a bit reader that runs a few
    // bytes ahead stays inside memory we own.
    mPayloadScratch.assign(payload_len + mPayloadPadding, 0);
    if (payload_len > 0) std::memcpy(mPayloadScratch.data(), payload, payload_len);
    const size_t scratch_bytes = mOutputScratch.size() * sizeof(int16_t);
    unsigned out_bytes = static_cast<unsigned>(scratch_bytes);
    const int ret = mFuncs.decode(mHandle, mPayloadScratch.data(), static_cast<int>(payload_len),
                                  reinterpret_cast<uint8_t*>(mOutputScratch.data()), &out_bytes);
    if (ret != 0 || out_bytes == 0) return -1;
    const size_t frame_bytes = 2 * mChannels;
    if (out_bytes > scratch_bytes || out_bytes % frame_bytes != 0) {
        NETEQ_LOG(kWarning) << "External decoder output refused: " << out_bytes << " bytes, capacity "
                            << scratch_bytes << ", channels " << mChannels;
        return -1;
    }
    // Copy whole frames only, and only what the caller has room for.
    const size_t samples = out_bytes / sizeof(int16_t);
    const size_t fit = std::min(samples, capacity - capacity % mChannels);
    std::memcpy(decoded, mOutputScratch.data(), fit * sizeof(int16_t));
    return static_cast<int>(fit);
}

}  // namespace webrtc_vrio
