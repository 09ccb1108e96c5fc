// The decision for normal and streaming playout: time-stretch towards the target level, conceal
// losses, merge after concealment, follow comfort noise.
#pragma once

#include "neteq/DecisionLogic.h"

namespace webrtc_vrio {

// Thread safety: as DecisionLogic.
class DecisionLogicNormal : public DecisionLogic {
public:
    using DecisionLogic::DecisionLogic;

    // After this many expansions in a row the decoder is reset and normal decoding tried again.
    static constexpr int kReinitAfterExpands = 100;
    // An expansion keeps going towards an early packet for at most this many in a row.
    static constexpr int kMaxWaitForPacket = 10;

protected:
    Operations GetDecisionSpecialized(const SyncBufferView& sync_buffer, size_t decoder_frame_length,
                                      const Packet* next_packet, Modes prev_mode, bool play_dtmf, bool* reset_decoder,
                                      size_t generated_noise_samples) override;

    virtual Operations CngOperation(Modes prev_mode, uint32_t target_timestamp, uint32_t available_timestamp,
                                    size_t generated_noise_samples);
    virtual Operations NoPacket(bool play_dtmf);
    virtual Operations ExpectedPacketAvailable(Modes prev_mode, bool play_dtmf);
    virtual Operations FuturePacketAvailable(const SyncBufferView& sync_buffer, size_t decoder_frame_length,
                                             Modes prev_mode, uint32_t target_timestamp, uint32_t available_timestamp,
                                             bool play_dtmf, size_t generated_noise_samples);
};

}  // namespace webrtc_vrio
