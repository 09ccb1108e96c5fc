// The decision for fax and playout-off modes: no time-stretching; losses are repeated audio (fax)
// or the decoder's own concealment (off).
#pragma once

#include "neteq/DecisionLogic.h"

namespace webrtc_vrio {

// Thread safety: as DecisionLogic.
class DecisionLogicFax : public DecisionLogic {
public:
    using DecisionLogic::DecisionLogic;

protected:
    Operations GetDecisionSpecialized(const SyncBufferView& sync_buffer, size_t decoder_frame_length,
                                      const Packet* next_packet, Modes prev_mode, bool play_dtmf, bool* reset_decoder,
                                      size_t generated_noise_samples) override;
};

}  // namespace webrtc_vrio
