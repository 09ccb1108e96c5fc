// What a remote participant learns about the tracks of its subscription, as handed to the frame
// sink: one record per track.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace zeqmcdn {

struct AudioDesc;

// Value type; the subscribe state's mutex guards the participant's copies.
struct AudioSubResult {
    bool subscribed = false;
    std::string msid;
    uint32_t ssrc = 0;
    int32_t payloadType = 0;
    int32_t codec = 0;       // 1 AAC, 2 Opus, 3 G.722
    int32_t profile = 0;     // AAC profile (1 LC, 4 HE, 28 HE v2); 0 otherwise
    int32_t clockRate = 0;   // RTP clock rate, never 0 once filled
    int32_t sampleRate = 0;  // decoded sample rate
    int32_t channels = 0;
    int64_t subscribedAtMs = 0;  // 0 when not subscribed
    bool noPacketReported = false;

    void SetSubOK(bool ok, int64_t now_ms);
    // Fills the record from a granted track: the sample rate and channel corrections of the
    // receive path, and the RTP clock rate each codec runs at (Opus 48000, AAC the signalled rate
    // before any HE-AAC doubling, G.722 8000). `rate_override` > 0 replaces the sample rate.
    void Fill(const AudioDesc& track, int32_t rate_override);
};

// Value type with an owned buffer (deep copies).
struct VideoSubResult {
    VideoSubResult() = default;
    VideoSubResult(const VideoSubResult& other);
    VideoSubResult& operator=(const VideoSubResult& other);
    virtual ~VideoSubResult();

    bool subscribed = false;
    std::string msid;
    uint32_t ssrc = 0;
    int32_t codec = 0;  // 1 H.264, 2 HEVC
    uint8_t* seqHeader = nullptr;  // Annex-B parameter sets, malloc'ed
    size_t seqHeaderLen = 0;
    int32_t width = 960;
    int32_t height = 540;
    int32_t profile = 66;
    int32_t level = 51;
    int64_t subscribedAtMs = 0;
    bool noPacketReported = false;

    void SetSubOK(bool ok, int64_t now_ms);
    // Stores 00 00 00 01 VPS 00 00 00 01 SPS 00 00 00 01 PPS (VPS only when given); nothing unless
    // SPS and PPS are both non-empty.
    void CopySpsPps(const uint8_t* vps, size_t vps_len, const uint8_t* sps, size_t sps_len, const uint8_t* pps,
                    size_t pps_len);
    // Frees the buffer and allocates `size` bytes (none for 0); false when allocation failed.
    bool Realloc(size_t size);
    // Takes width, height, profile and level from the sequence header's SPS; false, all kept, when
    // it does not decode.
    bool ReadShape();
};

// Picture size, profile and level read from parameter sets.
struct VideoShape {
    int32_t width = 0;
    int32_t height = 0;
    int32_t profile = 0;
    int32_t level = 0;
};

// Decodes the SPS of an Annex-B sequence header (`codec` 1 H.264, 2 HEVC; the VPS first for
// HEVC). False, `shape` unchanged, when no SPS decodes.
bool DescribeSequenceHeader(const uint8_t* data, size_t size, int32_t codec, VideoShape* shape);

// The length of the parameter sets (VPS, SPS, PPS, with access-unit delimiters and SEI among them)
// that lead an Annex-B key frame: up to the start code of its first other NAL unit. 0 when the
// frame does not start with a start code.
size_t ParameterSetPrefixLength(const uint8_t* frame, size_t len, bool hevc);

// The sequence header an Annex-B key frame carries: its leading VPS (HEVC), SPS and PPS stored as
// CopySpsPps does, whatever else (SEI, delimiters) leads the frame with them, so that the same
// parameter sets give the same header. False (and `out` untouched) without both SPS and PPS.
bool KeyFrameSequenceHeader(const uint8_t* frame, size_t len, bool hevc, VideoSubResult* out);

}  // namespace zeqmcdn
