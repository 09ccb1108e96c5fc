// Plays a capture of an edge session through the library's receive path in one thread on a
// simulated clock: the downlink's datagrams enter the media transport's demultiplexer at their
// capture times, the subscribe answer becomes the participant's result, and the participant's
// worker pass, the audio render pass and the player's read run when each would have woken. What
// comes out, and when, is written one line per frame.
#pragma once

#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace zrtc {
namespace replay {

struct ReplayOptions {
    // The edge's UDP port; 0 takes the destination of the capture's first datagram (the client's
    // Connect).
    uint16_t edgePort = 0;
    // After the last datagram the clock runs on this long, so that what is buffered comes out.
    int64_t tailMs = 3000;
    // The player reads everything there is this often (zrtc-play's poll).
    int64_t readEveryMs = 10;
    bool audioLines = true;
    bool keepVideo = false;  // keep the bytes of every video frame read (ReadVideo())
};

struct ReplayCounts {
    uint64_t datagrams = 0;      // UDP datagrams in the capture
    uint64_t downlink = 0;       // of them from the edge
    uint64_t videoPackets = 0;   // RTP packets of the granted video SSRC
    uint64_t audioPackets = 0;   // RTP packets of the granted audio SSRC
    uint64_t videoReleased = 0;  // frames out of the video jitter buffer
    uint64_t videoRead = 0;
    uint64_t audioReleased = 0;  // 10 ms frames out of the audio jitter buffer
    uint64_t audioRead = 0;
    uint64_t workerPasses = 0;
    uint64_t renderPasses = 0;
    int64_t spanMs = 0;  // simulated time from the first datagram to the end
};

// Thread safety: none; one Run at a time per process (the simulated clock and the receive path's
// process-wide state are shared).
class ReplaySession {
public:
    explicit ReplaySession(const ReplayOptions& options) : mOptions(options) {}

    // Plays the capture in `data`; writes the frame lines and a summary to `out` (may be null).
    // False with *error set when the capture is refused or holds no subscribe answer.
    bool Run(const uint8_t* data, size_t size, std::FILE* out, std::string* error);

    const ReplayCounts& Counts() const { return mCounts; }
    // The video frames read, in order (with keepVideo).
    const std::vector<std::vector<uint8_t>>& ReadVideo() const { return mReadVideo; }

    // Bookkeeping of one frame, by RTP timestamp (video) or presentation time (audio).
    struct FrameTimes {
        int64_t firstUs = -1;  // arrival of its first and last packet
        int64_t lastUs = -1;
        int packets = 0;
        int64_t releaseMs = -1;
        int64_t readMs = -1;
        int64_t pts = 0;
        int64_t dts = 0;
        int size = 0;
        int flags = 0;
    };

private:
    ReplayOptions mOptions;
    ReplayCounts mCounts;
    std::vector<std::vector<uint8_t>> mReadVideo;
};

}  // namespace replay
}  // namespace zrtc
