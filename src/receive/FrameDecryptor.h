// How the video jitter buffer decrypts a released frame: a narrow seam for the stream decryption
// that comes with the key management. Until then frames pass through as they are.
#pragma once

#include <cstdint>
#include <string>

namespace NetBit {

// Thread safety: called from the participant worker only.
class FrameDecryptor {
public:
    virtual ~FrameDecryptor() = default;
    // Decrypts `len` bytes in place with the stream's key `key_index`: the new length (decryption
    // removes emulation-prevention bytes), or a negative code on failure.
    virtual int Decrypt(const std::string& msid, int key_index, uint8_t* data, int len) = 0;
};

// Hands every frame on unchanged.
class ClearFrameDecryptor : public FrameDecryptor {
public:
    int Decrypt(const std::string& /*msid*/, int /*key_index*/, uint8_t* /*data*/, int len) override { return len; }
};

}  // namespace NetBit
