/*
 * Runs one 10 ms decision step around DecisionLogic. It prunes stale packets and comfort-noise
 * packets whose time has passed, then asks the logic for an operation. It turns that operation
 * into timeline updates and, when audio must be decoded, moves packets into the DecisionResult
 * through ExtractPackets. PlayoutTiming is updated in place, and so are the logic's sample memory
 * and comfort-noise state. GetDecision returns -1 when a needed packet is missing, else 0.
 */
#include "neteq/DecisionStep.h"

#include <algorithm>

#include "neteq/NetEqLog.h"

namespace webrtc_vrio {

// Whole output blocks since the stopwatch started, less ticks_less but never below zero, plus the
// fast-forward. Example: 3 ticks, ticks_less 1, 80-sample blocks and no fast-forward give 160.
// With no stopwatch the fast-forward is ignored too.
size_t DecisionStep::GeneratedNoise(const DecisionLogic& logic, const PlayoutTiming& t, int ticks_less) const {
    if (!t.generated_noise_stopwatch) return 0;
    const uint64_t ticks = t.generated_noise_stopwatch->ElapsedTicks();
    const uint64_t counted = ticks > static_cast<uint64_t>(ticks_less) ? ticks - static_cast<uint64_t>(ticks_less) : 0;
    return static_cast<size_t>(counted) * t.output_size_samples + logic.noise_fast_forward();
}

int DecisionStep::GetDecision(DecisionLogic* logic, NackTracker* nack, PlayoutTiming* t, DecisionResult* r) {
    *r = DecisionResult();
    // Late packets (behind the playout point by up to 5 s) can no longer play. Farther behind,
    // the sender's timeline jumped back: those stay, and the decision restarts the timing on them.
    const uint32_t horizon = static_cast<uint32_t>(kMaxStaleSeconds * t->fs_hz);
    // Skipped while a new codec is pending; it runs again after each comfort-noise discard so the
    // packet peeked next is not a stale one.
    auto discard_stale = [&] {
        if (!t->new_codec) mPacketBuffer->DiscardOldPackets(t->sync_end_timestamp, horizon);
    };
    discard_stale();

    // Comfort-noise packets whose time has passed during ongoing comfort noise are not played.
    const Packet* next = mPacketBuffer->PeekNextPacket();
    while (next && (logic->CngRfc3389On() || t->last_mode == kModeRfc3389Cng) &&
           mDecoderDatabase->IsComfortNoise(next->payload_type)) {
        // A comfort-noise packet is kept only if it lies after the buffer end and at or beyond the
        // noise end, counted one tick short; any other is dropped.
        const uint32_t noise_end = t->sync_end_timestamp + static_cast<uint32_t>(GeneratedNoise(*logic, *t, 1));
        if (IsNewerTimestamp(next->timestamp, t->sync_end_timestamp) && !IsNewerTimestamp(noise_end, next->timestamp))
            break;
        mPacketBuffer->DiscardNextPacket();
        discard_stale();
        next = mPacketBuffer->PeekNextPacket();
    }

    const size_t samples_left = t->future_length > t->overlap_length ? t->future_length - t->overlap_length : 0;
    if (t->last_mode == kModeAccelerateSuccess || t->last_mode == kModeAccelerateLowEnergy ||
        t->last_mode == kModePreemptiveExpandSuccess || t->last_mode == kModePreemptiveExpandLowEnergy) {
        // What the last stretch changed has since been played out.
        logic->set_sample_memory(logic->sample_memory() - static_cast<int>(samples_left + t->output_size_samples));
    }

    const size_t generated_noise = GeneratedNoise(*logic, *t, 0);
    if (mDtmfBuffer)
        r->play_dtmf = mDtmfBuffer->GetEvent(t->sync_end_timestamp + static_cast<uint32_t>(generated_noise), &r->dtmf_event);

    const SyncBufferView view{t->sync_end_timestamp, t->future_length, t->overlap_length};
    Operations op = logic->GetDecision(view, t->decoder_frame_length, next, t->last_mode, r->play_dtmf,
                                       generated_noise, &r->reset_decoder);

    // Enough audio is waiting: play it, unless the operation works on what is waiting.
    if (samples_left >= t->output_size_samples && op != kMerge && op != kAccelerate && op != kFastAccelerate &&
        op != kPreemptiveExpand) {
        r->operation = kNormal;
        return 0;
    }
    logic->ExpandDecision(op);

    // If a packet is there, it is played whatever the logic chose: comfort noise as kRfc3389Cng,
    // all else as kNormal. The logic, filter and delay manager then start over from its timestamp.
    if (t->new_codec || op == kUndefined) {
        // (Re)start of the stream timing at the next packet.
        if (r->play_dtmf && !next) {
            t->last_played_timestamp = r->dtmf_event.timestamp;
        } else {
            if (!next) {
                NETEQ_LOG(kError) << "Packet missing where it shouldn't.";
                r->operation = op;
                return -1;
            }
            t->last_played_timestamp = next->timestamp;
            const bool cng_packet = mDecoderDatabase->IsComfortNoise(next->payload_type);
            if (op == kRfc3389CngNoPacket && cng_packet) op = kRfc3389Cng;
            if (op != kRfc3389Cng) op = kNormal;
        }
        t->sync_end_timestamp = t->last_played_timestamp;
        t->new_codec = false;
        logic->SoftReset();
        mBufferLevelFilter->Reset();
        mDelayManager->Reset();
        r->timing_restarted = true;
    }

    // At 16 kHz fs_mult is 2, which gives 160, 320 and 480 samples for 10, 20 and 30 ms.
    const int fs_mult = t->fs_hz / 8000;
    const size_t ms10 = static_cast<size_t>(80 * fs_mult);
    const size_t ms20 = static_cast<size_t>(160 * fs_mult);
    const size_t ms30 = static_cast<size_t>(240 * fs_mult);
    size_t required = t->output_size_samples;
    switch (op) {
        case kExpand:
            t->last_played_timestamp = t->sync_end_timestamp;
            r->operation = op;
            return 0;
        case kRfc3389CngNoPacket:
        case kCodecInternalCng:
            r->operation = op;
            return 0;
        case kDtmf:
            t->last_played_timestamp = t->sync_end_timestamp;
            if (generated_noise > 0 && t->last_mode != kModeDtmf) {
                // Noise played in the meantime moved the timeline on.
                t->sync_end_timestamp += static_cast<uint32_t>(generated_noise);
                t->last_played_timestamp = t->sync_end_timestamp;
            }
            r->operation = op;
            return 0;
        case kAccelerate:
        case kFastAccelerate:
            // With 30 ms or more buffered, the stretch works on that audio alone, no packet is
            // taken, and the memory records the buffered amount.
            if (samples_left >= ms30) {
                logic->set_sample_memory(static_cast<int>(samples_left));
                logic->set_prev_time_scale(true);
                r->operation = op;
                return 0;
            }
            if (samples_left >= ms10 && t->decoder_frame_length >= ms30) {
                r->operation = kNormal;
                return 0;
            }
            // With little buffered and short frames, decode normally but ask for 20 ms, for
            // example 160 samples at 8 kHz.
            if (samples_left < ms20 && t->decoder_frame_length < ms30) {
                op = kNormal;
                required = ms20;
            }
            break;
        case kPreemptiveExpand:
            if (samples_left >= ms30 || (samples_left >= ms10 && t->decoder_frame_length >= ms30)) {
                logic->set_sample_memory(static_cast<int>(samples_left));
                logic->set_prev_time_scale(true);
                r->operation = op;
                return 0;
            }
            if (samples_left < ms20 && t->decoder_frame_length < ms30) required = ms20;
            break;
        case kMerge:
            required = std::max(ms10, t->merge_required_samples);
            break;
        default:
            break;
    }
    r->required_samples = required;

    const bool concealment = op == kAlternativePlc || op == kAlternativePlcIncreaseTimestamp ||
                             op == kAudioRepetition || op == kAudioRepetitionIncreaseTimestamp;
    // The fax and off concealments decode nothing, so no packet is taken for them.
    if (next && !concealment) {
        const uint32_t first_timestamp = next->timestamp;
        // A forward jump while no comfort noise is on counts as loss: a buffer end of 1000 and a
        // packet at 1320 give 320 samples lost.
        if (logic->CngOff() && IsNewerTimestamp(first_timestamp, t->sync_end_timestamp))
            r->lost_samples = first_timestamp - t->sync_end_timestamp;
        if (op != kRfc3389Cng) logic->SetCngOff();
        t->sync_end_timestamp = first_timestamp;
        if (ExtractPackets(required, *t, nack, r) != 0) {
            r->operation = op;
            return -1;
        }
    }

    // The stretch now acts on buffered plus extracted audio. An accelerate with less than 30 ms in
    // total becomes normal; at 8 kHz, 200 samples are below 240.
    if (op == kAccelerate || op == kFastAccelerate || op == kPreemptiveExpand) {
        logic->set_sample_memory(static_cast<int>(samples_left + r->extracted_samples));
        logic->set_prev_time_scale(true);
        if (op != kPreemptiveExpand && samples_left + r->extracted_samples < ms30) op = kNormal;
    }
    t->last_played_timestamp = t->sync_end_timestamp;
    r->operation = op;
    return 0;
}

// Takes packets until required_samples are covered, counted from the first timestamp to the end of
// the last packet. Two 160-sample packets at 0 and 160 give 320. Returns -1 only if the buffer is
// empty at the start.
int DecisionStep::ExtractPackets(size_t required_samples, const PlayoutTiming& t, NackTracker* nack,
                                 DecisionResult* r) {
    bool first = true;
    uint32_t first_timestamp = 0;
    uint32_t prev_timestamp = 0;
    uint16_t prev_sequence_number = 0;
    uint8_t prev_payload_type = 0;
    size_t extracted = 0;
    while (true) {
        std::optional<Packet> packet = mPacketBuffer->GetNextPacket();
        if (!packet) return first ? -1 : 0;
        if (first) {
            first_timestamp = packet->timestamp;
            if (nack) nack->UpdateLastDecodedPacket(packet->sequence_number, packet->timestamp);
            first = false;
        }
        const size_t duration = packet->frame && packet->frame->Duration() > 0 ? packet->frame->Duration()
                                                                               : t.decoder_frame_length;
        extracted = static_cast<uint32_t>(packet->timestamp - first_timestamp) + duration;
        prev_timestamp = packet->timestamp;
        prev_sequence_number = packet->sequence_number;
        prev_payload_type = packet->payload_type;
        const bool cng = mDecoderDatabase->IsComfortNoise(packet->payload_type);
        r->packets.push_back(std::move(*packet));
        if (cng) break;  // comfort noise is taken alone

        const Packet* next = mPacketBuffer->PeekNextPacket();
        // A run ends at a payload-type change or before a comfort-noise packet, so such a packet
        // is only ever taken first. An equal sequence number passes only when the timestamp moves
        // on by one decoder frame.
        if (!next || extracted >= required_samples || next->payload_type != prev_payload_type ||
            mDecoderDatabase->IsComfortNoise(next->payload_type)) {
            break;
        }
        const bool next_in_sequence = next->sequence_number == static_cast<uint16_t>(prev_sequence_number + 1);
        const bool next_frame_of_same_packet =
            next->sequence_number == prev_sequence_number &&
            next->timestamp == prev_timestamp + static_cast<uint32_t>(t.decoder_frame_length);
        if (!next_in_sequence && !next_frame_of_same_packet) break;
    }
    r->extracted_samples = extracted;
    // Packets older than the last one taken are dropped from the buffer.
    mPacketBuffer->DiscardAllOldPackets(prev_timestamp);
    return 0;
}

}  // namespace webrtc_vrio
