// Test helpers on the client's side of the media, written for the tests from the RFCs (no library
// receive code): RTP header reading, H.264/HEVC depacketising into Annex B, NACK bookkeeping, the
// RTCP a client sends, and ffmpeg's frame MD5s of a stream compared with the fixture manifest.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace zrtc {
namespace edge {
namespace test {

using Packet = std::vector<uint8_t>;

struct RtpView {
    bool marker = false;
    bool padding = false;
    uint8_t payloadType = 0;
    uint16_t seq = 0;
    uint32_t timestamp = 0;
    uint32_t ssrc = 0;
    size_t payloadOffset = 0;
    size_t payloadLen = 0;
    std::map<uint8_t, uint32_t> ext;  // one-byte extensions: id -> value
};
// False when the datagram is not a well-formed RTP packet.
bool ReadRtp(const Packet& p, RtpView* out);

// Collects one SSRC's packets by unwrapped sequence number and rebuilds the stream.
class TrackCollector {
public:
    void Add(const Packet& p, const RtpView& v);
    // Numbers between the lowest and highest seen that never arrived (16-bit), oldest first.
    std::vector<uint16_t> Missing() const;
    size_t Count() const { return mPackets.size(); }
    uint64_t Duplicates() const { return mDuplicates; }
    // Annex B of the video from the first key frame on, up to the first hole or the last complete
    // frame; *frames gets the number of access units.
    std::string AnnexB(bool hevc, int* frames) const;
    const std::map<int64_t, Packet>& Packets() const { return mPackets; }

private:
    std::map<int64_t, Packet> mPackets;  // unwrapped seq -> packet
    int64_t mLast = -1;
    uint64_t mDuplicates = 0;
};

// RTCP a client writes (RFC 4585, 5104, 3611, 3550).
Packet BuildNack(uint32_t sender, uint32_t media, const std::vector<uint16_t>& seqs);
Packet BuildPli(uint32_t sender, uint32_t media);
Packet BuildFir(uint32_t sender, uint32_t media, uint8_t seq);
Packet BuildRrtr(uint32_t sender, uint64_t ntp);
// Transport-wide feedback (draft-holmer-rmcat-transport-wide-cc-extensions-01) for `count` numbers
// from `base`: `arrivalsUs` gives each arrival time, or -1 for a packet not received. Two-bit status
// vectors and two-byte deltas throughout.
Packet BuildTransportFeedback(uint32_t sender, uint32_t media, uint16_t base, const std::vector<int64_t>& arrivalsUs,
                              uint8_t feedbackCount);

// ffmpeg's MD5 per decoded frame of an Annex-B file (empty on failure).
std::vector<std::string> FrameMd5s(const std::string& path, const char* format);
// The manifest's MD5 list of one clip.
std::vector<std::string> ManifestMd5s(const std::string& manifest, const std::string& clip);
// True when `got` appears in `loop` repeated (starting anywhere); *why explains a mismatch.
bool IsCyclicRun(const std::vector<std::string>& got, const std::vector<std::string>& loop, std::string* why);

}  // namespace test
}  // namespace edge
}  // namespace zrtc
