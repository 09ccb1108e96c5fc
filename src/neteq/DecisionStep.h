// The engine's decision and packet extraction, once per produced 10 ms: drops stale packets, asks
// the decision logic for an operation, restarts the stream timing when needed, and takes out of
// the packet buffer the packets that operation will decode.
#pragma once

#include <cstddef>
#include <cstdint>

#include "neteq/BufferLevelFilter.h"
#include "neteq/DecisionLogic.h"
#include "neteq/DecoderDatabase.h"
#include "neteq/DelayManager.h"
#include "neteq/DtmfBuffer.h"
#include "neteq/NackTracker.h"
#include "neteq/Operations.h"
#include "neteq/PacketBuffer.h"
#include "neteq/TickTimer.h"

namespace webrtc_vrio {

// The engine state one decision reads and moves.
struct PlayoutTiming {
    uint32_t sync_end_timestamp = 0;     // RTP timestamp at the end of the synchronisation buffer
    size_t future_length = 0;            // unplayed samples per channel in it
    size_t overlap_length = 0;           // look-ahead that always stays unplayed
    uint32_t last_played_timestamp = 0;
    bool new_codec = false;              // set on a new stream or a flush; cleared here
    Modes last_mode = kModeNormal;
    size_t decoder_frame_length = 0;
    int fs_hz = 8000;
    size_t output_size_samples = 80;
    const TickTimer::Stopwatch* generated_noise_stopwatch = nullptr;  // runs during comfort noise
    size_t merge_required_samples = 0;   // the merge stage's need for future samples
};

struct DecisionResult {
    Operations operation = kUndefined;
    PacketList packets;            // what to decode, in order
    bool play_dtmf = false;
    DtmfEvent dtmf_event;
    bool reset_decoder = false;
    bool timing_restarted = false; // per-stream statistics restart
    uint32_t lost_samples = 0;     // the timestamp jump to the first extracted packet
    size_t extracted_samples = 0;
    size_t required_samples = 0;
};

// Thread safety: none; owned by the engine and called under its mutex.
class DecisionStep {
public:
    // Behind the playout point by up to this much, a packet is late; beyond, the timeline jumped.
    static constexpr int kMaxStaleSeconds = 5;

    DecisionStep(PacketBuffer* packet_buffer, DecoderDatabase* decoder_database, DelayManager* delay_manager,
                 BufferLevelFilter* buffer_level_filter, DtmfBuffer* dtmf_buffer)
        : mPacketBuffer(packet_buffer),
          mDecoderDatabase(decoder_database),
          mDelayManager(delay_manager),
          mBufferLevelFilter(buffer_level_filter),
          mDtmfBuffer(dtmf_buffer) {}

    // 0, or -1 when the decision needed a packet that is not there (logged).
    int GetDecision(DecisionLogic* decision_logic, NackTracker* nack, PlayoutTiming* timing, DecisionResult* result);

private:
    size_t GeneratedNoise(const DecisionLogic& logic, const PlayoutTiming& t, int ticks_less) const;
    int ExtractPackets(size_t required_samples, const PlayoutTiming& t, NackTracker* nack, DecisionResult* result);

    PacketBuffer* mPacketBuffer;
    DecoderDatabase* mDecoderDatabase;
    DelayManager* mDelayManager;
    BufferLevelFilter* mBufferLevelFilter;
    DtmfBuffer* mDtmfBuffer;
};

}  // namespace webrtc_vrio
