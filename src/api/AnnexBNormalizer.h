// Turns the player's encoded video (Annex B or 4-byte length-prefixed) into the Annex-B form the
// publish path packetises.
#pragma once

#include <cstddef>
#include <cstdint>

namespace zeqnet {

// Thread safety: none; one writer thread per connection owns its normaliser (the state of an
// H.264 stream is the connection's).
class AnnexBNormalizer {
public:
    enum class Form : int32_t { kUndecided = 0, kAnnexB = 1, kLengthPrefixed = 2 };
    enum Result : int32_t { kOk = 0, kTooSmall = -1, kBadFrame = -22 };

    // Rewrites `data` (the library's own copy of one access unit) in place into Annex B. H.264
    // streams fix their form with the first frame that decides it; HEVC frames are judged one by
    // one. Nothing is written unless the whole frame checked out: a refused frame is unchanged.
    Result Normalize(uint8_t* data, size_t size, bool hevc);
    Form H264Form() const { return mH264Form; }

    // Whether `data` starts with an Annex-B start code: two or more zero bytes, then 01.
    static bool StartsWithStartCode(const uint8_t* data, size_t size);
    // Whether `data` is a whole run of 4-byte big-endian lengths, each of 1..kMaxUnitBytes bytes,
    // ending exactly at the end.
    static bool IsLengthPrefixed(const uint8_t* data, size_t size);
    // Overwrites every length of a run that IsLengthPrefixed accepted with 00 00 00 01.
    static void ConvertLengthPrefixed(uint8_t* data, size_t size);

    // A NAL unit larger than this is not believed: encoders of this product never emit one, and a
    // garbage prefix read as a length is usually far larger.
    static constexpr uint32_t kMaxUnitBytes = 0x100000;
    // A frame must hold more than a start code: this many bytes or fewer carry no picture.
    static constexpr size_t kMinFrameBytes = 4;

private:
    Form mH264Form = Form::kUndecided;
};

}  // namespace zeqnet
