// The two jitter buffers as the participant worker sees them. The buffers themselves come with
// their own folders; until a factory is installed a participant keeps statistics, NACK and
// feedback running and hands no media on.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace NetBit {
class StreamFrameVideo;
class StreamFrameVideoRtpPacket;
class StreamFrameOpusRtpPacket;
}  // namespace NetBit

namespace zeqmcdn {

class EngineServiceContext;
class AVSync;
class AVPacketsStatistcs;
class FrameSink;

class AudioJitterBufferPort;

// Told by the audio buffer's render thread when the audio has played up to the time a held video
// frame waits for. Thread safety: called on the render thread; implementations only wake their
// worker.
class AudioClockWatcher {
public:
    virtual ~AudioClockWatcher() = default;
    virtual void OnAudioPlayedTo(int64_t pts_ms) = 0;
};

// Used by the participant worker only.
class VideoJitterBufferPort {
public:
    virtual ~VideoJitterBufferPort() = default;
    // Takes ownership of the packet.
    virtual void InsertPacket(std::unique_ptr<NetBit::StreamFrameVideoRtpPacket> packet, int64_t receive_ms) = 0;
    // The next frame ready for output (owned by the caller), or null; the cache durations in ms.
    virtual std::unique_ptr<NetBit::StreamFrameVideo> PopFrame(int64_t now_ms, int64_t* audio_cache_ms,
                                                               int64_t* video_cache_ms) = 0;
    // When PopFrame may next hand over a frame, or has other work of its own, with no packet coming
    // in: `now_ms` when a frame is ready, INT64_MAX when only a packet can move it.
    virtual int64_t NextReleaseMs(int64_t now_ms) = 0;
    // The audio output time the oldest frame waits for (it leaves once the audio has played up to
    // it), INT64_MAX when it waits for no audio.
    virtual int64_t AudioTimeWaitedFor() = 0;
    virtual bool NeedKeyFrame() = 0;
    virtual void SetRtt(int64_t rtt_ms) = 0;
    // Highest unwrapped sequence number already output: NACKs for older numbers are pointless.
    virtual uint64_t HighestOutputSeq() = 0;
    virtual void SetCurMediaTime(int64_t ms) = 0;
    // With the adaptive delay on, the estimator's target goes to the audio buffer (may be null).
    virtual void CoupleAudio(AudioJitterBufferPort* /*audio*/, int64_t /*now_ms*/) {}
};

class AudioJitterBufferPort {
public:
    virtual ~AudioJitterBufferPort() = default;
    virtual void InsertPacket(std::unique_ptr<NetBit::StreamFrameOpusRtpPacket> packet, int sample_rate,
                              int channels, int64_t receive_ms, int clock_rate) = 0;
    virtual bool NackDisabled() = 0;
    virtual float NackRate() = 0;  // retries per NACK interval; 0 = none
    virtual void RecordLatencyMarker(uint32_t rtp_ts) = 0;
    virtual void Stop() = 0;
    // The track's codec id (1 AAC, 2 Opus, 3 G.722) and AAC profile, from the subscribe result.
    virtual void SetTrack(int codec, int profile) { (void)codec; (void)profile; }
    // The video jitter estimator's target: audio plays at least this late so that video can follow.
    virtual void SetMinimumPlayoutDelay(int ms) { (void)ms; }
    virtual int GetTargetDelayMs() { return 0; }
    // Tell the settings' watcher once a frame with this presentation time or a later one is played
    // (INT64_MAX: nobody waits). The latest call wins.
    virtual void WatchPlayedTo(int64_t pts_ms) { (void)pts_ms; }
};

struct JitterBufferSettings {
    uint32_t uid = 0;
    bool adaptive = true;
    int64_t targetDelayMs = -1;
    std::string msid;
    // The participant's timeline and statistics (not owned); they outlive the buffers.
    AVSync* avSync = nullptr;
    AVPacketsStatistcs* stats = nullptr;
    // Where the audio buffer's render thread delivers its frames (not owned).
    FrameSink* sink = nullptr;
    // Who hears that the audio has played up to a watched time (not owned; may be null).
    AudioClockWatcher* audioClockWatcher = nullptr;
};

// Makes the buffers of a participant's worker (at every worker start). Thread safety: Create*
// may be called from any participant worker.
class JitterBufferFactory {
public:
    virtual ~JitterBufferFactory() = default;
    virtual std::unique_ptr<VideoJitterBufferPort> CreateVideo(EngineServiceContext* ctx, const JitterBufferSettings& s) = 0;
    virtual std::unique_ptr<AudioJitterBufferPort> CreateAudio(EngineServiceContext* ctx, const JitterBufferSettings& s) = 0;
};

}  // namespace zeqmcdn
