#include "neteq/NetEqImpl.h"

#include <algorithm>
#include <cstring>

#include "neteq/NetEqLog.h"
#include "neteq/PlayoutRate.h"
#include "neteq/WrapCompare.h"

namespace webrtc_vrio {

namespace {
// The decoded-samples buffer: 120 ms at 48 kHz per channel, the longest Opus packet.
constexpr size_t kMaxDecodedPerChannel = 5760;
// The synchronisation buffer: 1.08 s at any rate.
constexpr size_t kSyncBufferPerFsMult = 8640;
// At most one error line per 5 s about frames that came out short.
constexpr int64_t kShortFrameLogIntervalMs = 5000;
// Threshold (packets) of the NACK tracker: two newer packets make a number missing.
constexpr int kNackThresholdPackets = 2;

int ValidRate(int fs_hz) {
    if (IsPlayoutRate(fs_hz)) return fs_hz;
    if (fs_hz == 44100) {
        NETEQ_LOG(kError) << "Sample rate " << fs_hz << " Hz not supported. Changing to 48000 Hz.";
        return 48000;
    }
    NETEQ_LOG(kError) << "Sample rate " << fs_hz << " Hz not supported. Changing to 8000 Hz.";
    return 8000;
}
}  // namespace

std::unique_ptr<NetEq> NetEq::Create(const Config& config, std::shared_ptr<AudioDecoderFactory> decoder_factory) {
    return std::make_unique<NetEqImpl>(config, std::move(decoder_factory));
}

NetEqImpl::NetEqImpl(const NetEq::Config& config, std::shared_ptr<AudioDecoderFactory> decoder_factory)
    : mConfig(config),
      mDecoderDatabase(std::move(decoder_factory)),
      mDelayManager(config.max_packets_in_buffer, &mTickTimer),
      mDtmfBuffer(ValidRate(config.sample_rate_hz)),
      mPacketBuffer(config.max_packets_in_buffer, &mTickTimer),
      mTimestampScaler(mDecoderDatabase),
      mIntake(&mDecoderDatabase, &mPacketBuffer, &mDtmfBuffer, &mTimestampScaler),
      mDecisionStep(&mPacketBuffer, &mDecoderDatabase, &mDelayManager, &mBufferLevelFilter, &mDtmfBuffer),
      mPlayoutMode(static_cast<NetEqPlayoutMode>(config.playout_mode)) {
    NETEQ_LOG(kInfo) << "NetEq config: " << config.ToString();
    const int fs = ValidRate(config.sample_rate_hz);
    mDelayManager.SetMaximumDelay(config.max_delay_ms);
    if (config.enable_post_decode_vad) mVad.Enable();
    mRandomVector.Reset();
    mLastDecodedTimestamps.reserve(64);
    SetSampleRateAndChannels(fs, 1);
    mLastOutputSampleRateHz = mFsHz;
}

NetEqImpl::~NetEqImpl() = default;

// ---- insertion ---------------------------------------------------------------------------------

int NetEqImpl::InsertPacket(const webrtc::RTPHeader& header, rtc::ArrayView<const uint8_t> payload,
                            uint32_t receive_timestamp) {
    osal::lock_guard<osal::mutex> lock(mMutex);
    return InsertPacketInternal(header, payload, receive_timestamp);
}

int NetEqImpl::InsertPacketInternal(const webrtc::RTPHeader& header, rtc::ArrayView<const uint8_t> payload,
                                    uint32_t receive_timestamp) {
    if (mTracking) mTracking->OnPacketArrival(header);
    if (payload.empty()) {
        NETEQ_LOG(kError) << "InsertPacketInternal: payload is empty";
        return -1;
    }
    const bool new_stream = mFirstPacket || header.ssrc != mSsrc;
    if (new_stream) mTimestampScaler.Reset();
    const uint32_t internal_ts = mDecoderDatabase.IsRed(header.payloadType)
                                     ? header.timestamp
                                     : mTimestampScaler.ToInternal(header.timestamp, header.payloadType);
    if (new_stream) {
        mRtcp.Init(header.sequenceNumber);
        mPacketBuffer.Flush();
        mDtmfBuffer.Flush();
        mSsrc = header.ssrc;
        mSyncBuffer->IncreaseEndTimestamp(internal_ts - mTiming.last_played_timestamp);
        mTiming.last_played_timestamp = internal_ts;
        mPlayoutTimestampRestart = true;
        mTracking = std::make_shared<AudioPacketTracking>(header.ssrc, NowMs());
        mTracking->OnPacketArrival(header);
    }
    mRtcp.Update(header, receive_timestamp);
    if (mNack) {
        if (new_stream) mNack->Reset();
        mNack->UpdateLastReceivedPacket(header.sequenceNumber, internal_ts);
    }

    PacketIntake::Result r;
    if (mIntake.Insert(header, payload.data(), payload.size(), receive_timestamp, &r) != 0) return -1;
    if (r.flushed) mTiming.new_codec = true;
    if (mFirstPacket) {
        mFirstPacket = false;
        mTiming.new_codec = true;
    }

    // A new stream or a flush may bring another rate or channel count.
    if ((r.flushed || new_stream) && !mPacketBuffer.Empty()) {
        const Packet* next = mPacketBuffer.PeekNextPacket();
        if (const DecoderDatabase::DecoderInfo* info = mDecoderDatabase.GetDecoderInfo(next->payload_type)) {
            const int rate = PlayoutRateHz(info->SampleRateHz());
            const size_t channels = info->IsComfortNoise() ? 1 : info->Channels();
            if ((rate != mFsHz || channels != mChannels) && rate > 0 && channels > 0) {
                // Comfort noise keeps the channel count of the speech around it.
                SetSampleRateAndChannels(rate, info->IsComfortNoise() ? mChannels : channels);
            }
        }
        if (mNack) mNack->UpdateSampleRate(mFsHz);
    }

    // Delay statistics.
    const bool cng_or_dtmf = r.comfort_noise || r.dtmf;
    mDelayManager.LastDecodedWasCngOrDtmf(cng_or_dtmf);
    if (!cng_or_dtmf) {
        if (r.primary_frames_added > 0) {
            const size_t packet_length = r.primary_frames_added * mDecoderFrameLength;
            if (packet_length != mDecisionLogic->packet_length_samples()) {
                mDecisionLogic->set_packet_length_samples(packet_length);
                mDelayManager.SetPacketAudioLength(static_cast<int>(packet_length * 1000 / static_cast<size_t>(mFsHz)));
            }
        }
        const bool not_older = !IsNewerTimestamp(mTiming.last_played_timestamp, r.first_timestamp);
        if (not_older && !mTiming.new_codec) {
            if (mDelayManager.last_pack_cng_or_dtmf() == -1) {
                mDelayManager.set_last_pack_cng_or_dtmf(0);
                mDelayManager.ResetPacketIatCount();
            } else {
                mDelayManager.Update(header.sequenceNumber, r.first_timestamp, mFsHz);
            }
        }
    }
    return 0;
}

void NetEqImpl::InsertEmptyPacket(const webrtc::RTPHeader& /*header*/) {
    osal::lock_guard<osal::mutex> lock(mMutex);
    mDelayManager.RegisterEmptyPacket();
}

// ---- output ------------------------------------------------------------------------------------

int NetEqImpl::GetAudio(webrtc::AudioFrame* audio_frame, bool* muted) {
    osal::lock_guard<osal::mutex> lock(mMutex);
    bool local_muted = false;
    if (!muted) muted = &local_muted;
    if (!audio_frame) return -1;
    return GetAudioInternal(audio_frame, muted);
}

int NetEqImpl::GetAudioInternal(webrtc::AudioFrame* frame, bool* muted) {
    mTickTimer.Increment();
    mStats.IncreaseCounter(mOutputSizeSamples);
    *muted = false;
    mLastDecodedTimestamps.clear();

    if (mConfig.enable_muted_state && mExpand->Muted() && mPacketBuffer.Empty()) {
        frame->samples_per_channel_ = mOutputSizeSamples;
        frame->num_channels_ = mChannels;
        frame->sample_rate_hz_ = mFsHz;
        std::memset(frame->data_, 0, sizeof(frame->data_));
        frame->muted_ = true;
        frame->speech_type_ = webrtc::AudioFrame::kPLCCNG;
        frame->vad_activity_ = webrtc::AudioFrame::kVadPassive;
        mPlayoutTimestamp += static_cast<uint32_t>(mOutputSizeSamples);
        frame->timestamp_ = mFirstPacket ? 0
                                         : mTimestampScaler.ToExternal(mPlayoutTimestamp -
                                                                       static_cast<uint32_t>(mOutputSizeSamples));
        mStats.ExpandedNoiseSamples(mOutputSizeSamples);
        mLastOutputSampleRateHz = mFsHz;
        *muted = true;
        return 0;
    }

    // The decision and the packets it needs.
    mTiming.sync_end_timestamp = mSyncBuffer->end_timestamp();
    mTiming.future_length = mSyncBuffer->FutureLength();
    mTiming.overlap_length = mExpand->overlap_length();
    mTiming.last_mode = mLastMode;
    mTiming.decoder_frame_length = mDecoderFrameLength;
    mTiming.fs_hz = mFsHz;
    mTiming.output_size_samples = mOutputSizeSamples;
    mTiming.generated_noise_stopwatch = mGeneratedNoiseStopwatch ? &*mGeneratedNoiseStopwatch : nullptr;
    mTiming.merge_required_samples = mMerge->RequiredFutureSamples();
    DecisionResult d;
    const int decision = mDecisionStep.GetDecision(mDecisionLogic.get(), mNack.get(), &mTiming, &d);
    mSyncBuffer->set_end_timestamp(mTiming.sync_end_timestamp);
    // A restarted stream timing (a new stream, or a sender whose timeline jumped back) moves the
    // playout timestamp onto the new timeline, even when that lies "before" the old one.
    if (d.timing_restarted) mPlayoutTimestampRestart = true;
    mLastOperation = d.operation;
    auto fail_frame = [&] {
        frame->samples_per_channel_ = mOutputSizeSamples;
        frame->num_channels_ = mChannels;
        frame->sample_rate_hz_ = mFsHz;
        std::memset(frame->data_, 0, sizeof(frame->data_));
        frame->muted_ = true;
    };
    if (decision != 0) {
        mLastMode = kModeError;
        fail_frame();
        return -1;
    }
    if (d.lost_samples > 0) mStats.LostSamples(d.lost_samples);
    bool first_extracted = true;
    for (const Packet& p : d.packets) {
        if (p.waiting_time) mStats.StoreWaitingTime(static_cast<int>(p.waiting_time->ElapsedMs()));
        if (first_extracted && mTracking) mTracking->OnPacketDecoded(p.sequence_number, NowMs());
        first_extracted = false;
        if (mLastDecodedTimestamps.size() < mLastDecodedTimestamps.capacity())
            mLastDecodedTimestamps.push_back(mTimestampScaler.ToExternal(p.timestamp));
    }
    if (d.reset_decoder) {
        if (AudioDecoder* active = mDecoderDatabase.GetActiveDecoder()) active->Reset();
        mResampler.Reset();
    }

    // Decoding.
    Operations op = d.operation;
    const bool extracted = !d.packets.empty();
    size_t decoded_length = 0;
    AudioDecoder::SpeechType speech_type = AudioDecoder::kSpeech;
    const int decode_result = Decode(&d.packets, &op, &decoded_length, &speech_type);
    bool failed = false;
    if (decode_result == -2) failed = true;  // unknown payload type
    mVad.Update(mDecoded.data(), decoded_length / mChannels, mChannels, speech_type, mFsHz);
    if ((op == kRfc3389Cng || speech_type == AudioDecoder::kComfortNoise) && extracted)
        mGeneratedNoiseStopwatch.emplace(mTickTimer);

    // The operation.
    const bool stretch_allowed = mConfig.enable_accelerate;
    switch (op) {
        case kNormal:
            DoNormal(decoded_length, speech_type);
            break;
        case kMerge:
            DoMerge(decoded_length, speech_type);
            break;
        case kExpand:
            if (stretch_allowed) DoExpand();
            else DoNormal(decoded_length, speech_type);
            break;
        case kAccelerate:
        case kFastAccelerate:
            if (stretch_allowed) DoAccelerate(decoded_length, speech_type, op == kFastAccelerate && mConfig.enable_custom_accelerate);
            else DoNormal(decoded_length, speech_type);
            break;
        case kPreemptiveExpand:
            if (stretch_allowed) DoPreemptiveExpand(decoded_length, speech_type);
            else DoNormal(decoded_length, speech_type);
            break;
        case kRfc3389Cng:
        case kRfc3389CngNoPacket:
            if (stretch_allowed) DoComfortNoise();
            else DoNormal(decoded_length, speech_type);
            break;
        case kCodecInternalCng:
            if (stretch_allowed) {
                DoNormal(decoded_length, speech_type);
                mLastMode = kModeCodecInternalCng;
            } else {
                DoNormal(decoded_length, speech_type);
            }
            break;
        case kDtmf:
            if (stretch_allowed) DoDtmf(d.dtmf_event);
            else DoNormal(decoded_length, speech_type);
            break;
        case kAlternativePlc:
        case kAlternativePlcIncreaseTimestamp:
            DoAlternativePlc(op == kAlternativePlcIncreaseTimestamp);
            break;
        case kAudioRepetition:
        case kAudioRepetitionIncreaseTimestamp:
            if (stretch_allowed) DoAudioRepetition(op == kAudioRepetitionIncreaseTimestamp);
            else DoNormal(decoded_length, speech_type);
            break;
        case kUndefined:
        default:
            NETEQ_LOG(kError) << "Invalid operation kUndefined.";
            mLastMode = kModeError;
            fail_frame();
            return -1;
    }
    if (mLastMode != kModeRfc3389Cng) mComfortNoise->Reset();

    // 10 ms out of the synchronisation buffer.
    const size_t max_per_channel = webrtc::AudioFrame::kMaxDataSizeSamples / mChannels;
    size_t want = mOutputSizeSamples;
    if (want > max_per_channel) {
        NETEQ_LOG(kWarning) << "Output array is too short. " << webrtc::AudioFrame::kMaxDataSizeSamples << " < "
                            << mOutputSizeSamples << " * " << mChannels;
        want = max_per_channel;
    }
    const size_t got = mSyncBuffer->GetNextAudioInterleaved(want, frame->mutable_data());
    frame->samples_per_channel_ = got;
    frame->num_channels_ = mChannels;
    frame->sample_rate_hz_ = mFsHz;
    const size_t overlap = mExpand->overlap_length();
    if (mSyncBuffer->FutureLength() < overlap) mSyncBuffer->set_next_index(mSyncBuffer->Size() - overlap);

    if (got != mOutputSizeSamples) {
        ++mShortFrames;
        const int64_t now = NowMs();
        if (mShortFrameLogMs < 0 || now - mShortFrameLogMs >= kShortFrameLogIntervalMs) {
            NETEQ_LOG(kError) << "audio_frame->samples_per_channel_ (" << got << ") != output_size_samples_ ("
                              << mOutputSizeSamples << "), cnt:" << mShortFrames
                              << ", duration)ms:" << (mShortFrameLogMs < 0 ? 0 : now - mShortFrameLogMs);
            mShortFrames = 0;
            mShortFrameLogMs = now;
        }
        fail_frame();
        return -1;
    }

    if (d.play_dtmf && op != kDtmf) {
        if (!mDtmfToneGenerator.initialized() || mDtmfToneGenerator.event() != d.dtmf_event.event_no)
            mDtmfToneGenerator.Init(mFsHz, d.dtmf_event.event_no, d.dtmf_event.volume);
        mDtmfToneGenerator.MixInterleaved(got, mChannels, frame->mutable_data());
    }
    if (mLastMode == kModeNormal || mLastMode == kModeAccelerateFail || mLastMode == kModePreemptiveExpandFail ||
        mLastMode == kModeRfc3389Cng || mLastMode == kModeCodecInternalCng) {
        for (size_t c = 0; c < mChannels; ++c) mOffsetPtr[c] = mSyncBuffer->Channel(c);
        mBackgroundNoise->Update(mOffsetPtr.data(), mSyncBuffer->next_index());
    }
    if (op == kDtmf) mSyncBuffer->set_dtmf_index(mSyncBuffer->Size());
    const uint32_t played_end =
        mSyncBuffer->end_timestamp() - static_cast<uint32_t>(mSyncBuffer->FutureLength());
    if (mLastMode == kModeExpand) {
        mPlayoutTimestamp += static_cast<uint32_t>(mOutputSizeSamples);
    } else if (IsNewerTimestamp(played_end, mPlayoutTimestamp) || mFirstPacket || mPlayoutTimestampRestart) {
        mPlayoutTimestamp = played_end;
    }
    if (!mFirstPacket) mPlayoutTimestampRestart = false;
    // The frame's first sample on the RTP clock (the engine's samples may be of another rate).
    frame->timestamp_ = mFirstPacket ? 0
                                     : mTimestampScaler.ToExternal(mPlayoutTimestamp -
                                                                   static_cast<uint32_t>(frame->samples_per_channel_));
    if (mLastMode != kModeExpand && mLastMode != kModeRfc3389Cng && mLastMode != kModeCodecInternalCng)
        mGeneratedNoiseStopwatch.reset();

    // Speech type and voice activity.
    using AF = webrtc::AudioFrame;
    if (mLastMode == kModeRfc3389Cng || mLastMode == kModeCodecInternalCng) {
        frame->speech_type_ = AF::kCNG;
        frame->vad_activity_ = AF::kVadPassive;
    } else if (mLastMode == kModeExpand) {
        if (mExpand->Muted()) {
            frame->speech_type_ = AF::kPLCCNG;
            frame->vad_activity_ = AF::kVadPassive;
        } else {
            frame->speech_type_ = AF::kPLC;
            frame->vad_activity_ = mLastVadActivity;
        }
    } else {
        frame->speech_type_ = AF::kNormalSpeech;
        frame->vad_activity_ = AF::kVadActive;
        if (mVad.enabled() && mVad.running() && !mVad.active_speech()) frame->vad_activity_ = AF::kVadPassive;
    }
    if (!mVad.enabled()) frame->vad_activity_ = AF::kVadUnknown;
    mLastVadActivity = frame->vad_activity_;
    mLastOutputSampleRateHz = mFsHz;
    return failed ? -1 : 0;
}

int NetEqImpl::Decode(PacketList* packets, Operations* operation, size_t* decoded_length,
                      AudioDecoder::SpeechType* type) {
    *decoded_length = 0;
    *type = AudioDecoder::kSpeech;
    if (packets->empty() && *operation == kCodecInternalCng) {
        // The decoder keeps its own noise going.
        if (AudioDecoder* decoder = mDecoderDatabase.GetActiveDecoder()) {
            if (decoder->HasDecodePlc()) {
                *decoded_length = decoder->DecodePlc(1, mDecoded.data(), mDecoded.size());
                *type = AudioDecoder::kComfortNoise;
            }
        }
        return 0;
    }
    bool error = false;
    for (Packet& packet : *packets) {
        const DecoderDatabase::DecoderInfo* info = mDecoderDatabase.GetDecoderInfo(packet.payload_type);
        if (!info) {
            NETEQ_LOG(kWarning) << "Unknown payload type " << static_cast<int>(packet.payload_type);
            packets->clear();
            return -2;
        }
        if (info->IsComfortNoise()) {
            if (!packet.payload.empty()) mComfortNoise->UpdateParameters(packet.payload.data(), packet.payload.size());
            continue;
        }
        bool new_decoder = false;
        mDecoderDatabase.SetActiveDecoder(packet.payload_type, &new_decoder);
        AudioDecoder* decoder = info->GetDecoder();
        if (!decoder) {
            NETEQ_LOG(kWarning) << "Unknown payload type " << static_cast<int>(packet.payload_type);
            packets->clear();
            return -2;
        }
        if (new_decoder) {
            const int rate = PlayoutRateHz(decoder->SampleRateHz());
            if (rate != mFsHz || decoder->Channels() != mChannels) {
                if (*decoded_length > 0) break;  // a rate change cannot join audio already decoded
                SetSampleRateAndChannels(rate, decoder->Channels());
            }
        }
        PrepareResampler(*decoder, new_decoder);
        if (!packet.frame) continue;
        const bool resample = mResampler.Active();
        const size_t capacity = mDecoded.size() - *decoded_length;
        int16_t* const target = resample ? mDecoderOut.data() : mDecoded.data() + *decoded_length;
        const size_t target_capacity = resample ? mDecoderOut.size() : capacity;
        std::optional<AudioDecoder::DecodeResult> result = packet.frame->Decode(target, target_capacity);
        if (result && result->num_decoded_samples > target_capacity) result.reset();
        if (result && resample) {
            // At the engine's rate, exactly as long as the frame's timestamps say (see the resampler).
            const size_t in_per_channel = result->num_decoded_samples / mChannels;
            const int clock = info->GetFormat().clockrate_hz;
            const size_t ticks = clock > 0 && clock != decoder->SampleRateHz()
                                     ? in_per_channel * static_cast<size_t>(clock) /
                                           static_cast<size_t>(decoder->SampleRateHz())
                                     : in_per_channel;
            const size_t out_per_channel = mTimestampScaler.InternalSpan(packet.rtp_timestamp, ticks);
            const size_t written = mResampler.Process(target, in_per_channel, out_per_channel,
                                                      mDecoded.data() + *decoded_length, capacity);
            if (written != out_per_channel) result.reset();
            else result->num_decoded_samples = written * mChannels;
        }
        if (!result || result->num_decoded_samples > capacity) {
            const int code = decoder->ErrorCode();
            if (!mInDecoderErrorRun) {
                if (code != 0) NETEQ_LOG(kWarning) << "Decoder returned error code: " << code;
                else NETEQ_LOG(kWarning) << "Decoder error (no error code)";
            }
            mInDecoderErrorRun = true;
            mStats.DecoderError();
            error = true;
            break;
        }
        mInDecoderErrorRun = false;
        *type = result->speech_type;
        if (!packet.priority.is_primary()) mStats.SecondaryDecodedSamples(result->num_decoded_samples / mChannels);
        *decoded_length += result->num_decoded_samples;
        if (result->num_decoded_samples > 0) mDecoderFrameLength = result->num_decoded_samples / mChannels;
    }
    packets->clear();
    if (error) {
        // Conceal instead; the decoder's lost frame still moves the timeline on. The frame that
        // comes out is a full one and the call succeeds: a caller that retried a failed call at
        // once would run the engine faster than real time.
        *operation = kExpand;
        *decoded_length = 0;
        mSyncBuffer->IncreaseEndTimestamp(static_cast<uint32_t>(mDecoderFrameLength));
        return -1;
    }
    return 0;
}

size_t NetEqImpl::Deinterleave(size_t decoded_length, size_t offset) {
    const size_t per_channel = std::min(decoded_length / mChannels, mPlanar[0].size() - offset);
    for (size_t c = 0; c < mChannels; ++c) {
        int16_t* dst = mPlanar[c].data() + offset;
        for (size_t i = 0; i < per_channel; ++i) dst[i] = mDecoded[i * mChannels + c];
    }
    return per_channel;
}

size_t NetEqImpl::BorrowAndDeinterleave(size_t borrowed, size_t decoded_length) {
    // The newest `borrowed` samples of the synchronisation buffer go in front of the decoded audio.
    for (size_t c = 0; c < mChannels; ++c) {
        const int16_t* tail = mSyncBuffer->Channel(c) + mSyncBuffer->Size() - borrowed;
        std::copy(tail, tail + borrowed, mPlanar[c].begin());
    }
    return Deinterleave(decoded_length, borrowed);
}

void NetEqImpl::DoNormal(size_t decoded_length, AudioDecoder::SpeechType type) {
    const size_t n = Deinterleave(decoded_length, 0);
    mNormal->Process(mPlanarPtr.data(), n, mLastMode);
    mSyncBuffer->IncreaseEndTimestamp(static_cast<uint32_t>(n));
    mLastMode = type == AudioDecoder::kComfortNoise ? kModeCodecInternalCng : kModeNormal;
    if (n > 0) mExpand->Reset();
    if (!mDtmfToneGenerator.initialized() || mDtmfBuffer.Empty()) mDtmfToneGenerator.Reset();
}

void NetEqImpl::DoMerge(size_t decoded_length, AudioDecoder::SpeechType type) {
    const size_t n = Deinterleave(decoded_length, 0);
    if (n == 0 || !mExpand->active()) {
        mNormal->Process(mPlanarPtr.data(), n, mLastMode);
    } else {
        mMerge->Process(mPlanarPtr.data(), n);
    }
    mSyncBuffer->IncreaseEndTimestamp(static_cast<uint32_t>(n));
    mLastMode = type == AudioDecoder::kComfortNoise ? kModeCodecInternalCng : kModeMerge;
    mExpand->Reset();
    mDtmfToneGenerator.Reset();
}

void NetEqImpl::DoExpand() {
    const size_t overlap = mExpand->overlap_length();
    size_t guard = 0;
    while (mSyncBuffer->FutureLength() < mOutputSizeSamples + overlap && guard++ < 4) {
        // The concealment stands in for time that the next packet's timestamp will account for:
        // the end timestamp stays where the last decoded audio ended.
        if (mExpand->Process(mOutputSizeSamples) == 0) break;
    }
    mLastMode = kModeExpand;
    if (!mGeneratedNoiseStopwatch) mGeneratedNoiseStopwatch.emplace(mTickTimer);
}

void NetEqImpl::DoAccelerate(size_t decoded_length, AudioDecoder::SpeechType type, bool fast_mode) {
    const size_t need = static_cast<size_t>(240 * mFsMult);
    const size_t decoded = decoded_length / mChannels;
    const size_t borrowed = decoded < need ? std::min(need - decoded, mSyncBuffer->FutureLength()) : 0;
    const size_t n = BorrowAndDeinterleave(borrowed, decoded_length);
    const size_t length = borrowed + n;
    size_t out_length = 0, removed = 0;
    const TimeStretch::ReturnCodes rc =
        mAccelerate->Process(mPlanarPtr.data(), length, fast_mode, mStretchedPtr.data(), &out_length, &removed);
    if (out_length >= borrowed) {
        for (size_t c = 0; c < mChannels; ++c) mOffsetPtr[c] = mStretched[c].data();
        mSyncBuffer->ReplaceTail(mOffsetPtr.data(), borrowed);
        for (size_t c = 0; c < mChannels; ++c) mOffsetPtr[c] = mStretched[c].data() + borrowed;
        mSyncBuffer->PushBack(mOffsetPtr.data(), out_length - borrowed);
    } else {
        // Shorter than what was borrowed: the unplayed part shrinks, silence enters the oldest
        // history.
        mSyncBuffer->PopBack(borrowed - out_length);
        mStats.AddZeros(borrowed - out_length);
        for (size_t c = 0; c < mChannels; ++c) mOffsetPtr[c] = mStretched[c].data();
        mSyncBuffer->ReplaceTail(mOffsetPtr.data(), out_length);
    }
    mSyncBuffer->IncreaseEndTimestamp(static_cast<uint32_t>(n));
    mStats.AcceleratedSamples(removed);
    mDecisionLogic->set_sample_memory(mDecisionLogic->sample_memory() - static_cast<int>(removed));
    mLastMode = rc == TimeStretch::kSuccess            ? kModeAccelerateSuccess
                : rc == TimeStretch::kSuccessLowEnergy ? kModeAccelerateLowEnergy
                                                       : kModeAccelerateFail;
    AfterTimeStretch(type, false);
}

void NetEqImpl::DoPreemptiveExpand(size_t decoded_length, AudioDecoder::SpeechType type) {
    const size_t need = static_cast<size_t>(240 * mFsMult);
    const size_t decoded = decoded_length / mChannels;
    const size_t borrowed = decoded < need ? std::min(need - decoded, mSyncBuffer->Size()) : 0;
    const size_t future = mSyncBuffer->FutureLength();
    const size_t old_data = borrowed > future ? borrowed - future : 0;
    const size_t n = BorrowAndDeinterleave(borrowed, decoded_length);
    const size_t length = borrowed + n;
    size_t out_length = 0, added = 0;
    const TimeStretch::ReturnCodes rc =
        mPreemptiveExpand->Process(mPlanarPtr.data(), length, old_data, mStretchedPtr.data(), &out_length, &added);
    for (size_t c = 0; c < mChannels; ++c) mOffsetPtr[c] = mStretched[c].data();
    mSyncBuffer->ReplaceTail(mOffsetPtr.data(), borrowed);
    for (size_t c = 0; c < mChannels; ++c) mOffsetPtr[c] = mStretched[c].data() + borrowed;
    mSyncBuffer->PushBack(mOffsetPtr.data(), out_length - borrowed);
    mSyncBuffer->IncreaseEndTimestamp(static_cast<uint32_t>(n));
    mStats.PreemptiveExpandedSamples(added);
    mDecisionLogic->set_sample_memory(mDecisionLogic->sample_memory() + static_cast<int>(added));
    mLastMode = rc == TimeStretch::kSuccess            ? kModePreemptiveExpandSuccess
                : rc == TimeStretch::kSuccessLowEnergy ? kModePreemptiveExpandLowEnergy
                                                       : kModePreemptiveExpandFail;
    AfterTimeStretch(type, false);
}

void NetEqImpl::AfterTimeStretch(AudioDecoder::SpeechType type, bool play_dtmf) {
    if (type == AudioDecoder::kComfortNoise) mLastMode = kModeCodecInternalCng;
    if (!play_dtmf) mDtmfToneGenerator.Reset();
    mExpand->Reset();
}

void NetEqImpl::DoComfortNoise() {
    const size_t overlap = mExpand->overlap_length();
    const size_t future = mSyncBuffer->FutureLength();
    const size_t want = mOutputSizeSamples + overlap;
    const size_t n = future < want ? want - future : 0;
    const bool join = mComfortNoise->first_call() && mLastMode != kModeRfc3389Cng;
    const size_t total = n + (join ? overlap : 0);
    mComfortNoise->Generate(total, mPlanarPtr.data());
    if (join) {
        // Into the noise over the unplayed look-ahead.
        const size_t size = mSyncBuffer->Size();
        for (size_t c = 0; c < mChannels; ++c)
            dsp::CrossFade(mSyncBuffer->Channel(c) + size - overlap, mPlanar[c].data(), overlap, mPlanar[c].data());
        for (size_t c = 0; c < mChannels; ++c) mOffsetPtr[c] = mPlanar[c].data();
        mSyncBuffer->ReplaceTail(mOffsetPtr.data(), overlap);
    }
    for (size_t c = 0; c < mChannels; ++c) mOffsetPtr[c] = mPlanar[c].data() + (join ? overlap : 0);
    // The noise's duration is counted by its stopwatch, not by the end timestamp.
    mSyncBuffer->PushBack(mOffsetPtr.data(), n);
    mLastMode = kModeRfc3389Cng;
    mExpand->Reset();
}

void NetEqImpl::DoDtmf(const DtmfEvent& event) {
    if (!mDtmfToneGenerator.initialized() || mDtmfToneGenerator.event() != event.event_no)
        mDtmfToneGenerator.Init(mFsHz, event.event_no, event.volume);
    const size_t overlap = mExpand->overlap_length();
    const size_t future = mSyncBuffer->FutureLength();
    const size_t want = mOutputSizeSamples + overlap;
    const size_t n = future < want ? want - future : 0;
    mDtmfToneGenerator.Generate(n, mChannels, mPlanarPtr.data(), false);
    for (size_t c = 0; c < mChannels; ++c) mOffsetPtr[c] = mPlanar[c].data();
    mSyncBuffer->PushBack(mOffsetPtr.data(), n);
    mSyncBuffer->IncreaseEndTimestamp(static_cast<uint32_t>(n));
    mLastMode = kModeDtmf;
    mExpand->Reset();
}

void NetEqImpl::DoAlternativePlc(bool increase_timestamp) {
    size_t n = 0;
    if (AudioDecoder* decoder = mDecoderDatabase.GetActiveDecoder()) {
        if (decoder->HasDecodePlc()) n = decoder->DecodePlc(1, mDecoded.data(), mDecoded.size());
    }
    const size_t per_channel = Deinterleave(n, 0);
    mSyncBuffer->PushBack(mPlanarPtr.data(), per_channel);
    if (increase_timestamp) mSyncBuffer->IncreaseEndTimestamp(static_cast<uint32_t>(per_channel));
    mLastMode = kModeExpand;
}

void NetEqImpl::DoAudioRepetition(bool increase_timestamp) {
    if (increase_timestamp) mSyncBuffer->IncreaseEndTimestamp(static_cast<uint32_t>(mOutputSizeSamples));
    const size_t n = std::min(mOutputSizeSamples, mSyncBuffer->Size());
    for (size_t c = 0; c < mChannels; ++c) {
        const int16_t* tail = mSyncBuffer->Channel(c) + mSyncBuffer->Size() - n;
        std::copy(tail, tail + n, mPlanar[c].begin());
    }
    mSyncBuffer->PushBack(mPlanarPtr.data(), n);
    mExpand->Reset();
    mLastMode = kModeExpand;
}

// ---- rate and components -----------------------------------------------------------------------

void NetEqImpl::PrepareResampler(const AudioDecoder& decoder, bool new_decoder) {
    const int in_hz = decoder.SampleRateHz();
    if (in_hz == mFsHz) {
        if (mResampler.Active()) mResampler.Disable();
        return;
    }
    if (!mResampler.ConfiguredFor(in_hz, mFsHz, mChannels)) {
        // Made at a change of decoder or rate only: the 10 ms loop allocates nothing.
        if (mDecoderOut.size() < DecoderOutputResampler::kMaxInputPerChannel * mChannels)
            mDecoderOut.assign(DecoderOutputResampler::kMaxInputPerChannel * mChannels, 0);
        mResampler.Configure(in_hz, mFsHz, mChannels);
    } else if (new_decoder) {
        mResampler.Reset();
    }
}

void NetEqImpl::SetSampleRateAndChannels(int fs_hz, size_t channels) {
    if (!IsPlayoutRate(fs_hz)) {
        fs_hz = PlayoutRateHz(fs_hz);
        NETEQ_LOG(kInfo) << "change sample rate to " << fs_hz;
    }
    if (channels == 0) channels = 1;
    mFsHz = fs_hz;
    mFsMult = fs_hz / 8000;
    mOutputSizeSamples = static_cast<size_t>(80 * mFsMult);
    mDecoderFrameLength = static_cast<size_t>(240 * mFsMult);
    mChannels = channels;
    mVad.Init();

    const uint32_t end_timestamp = mSyncBuffer ? mSyncBuffer->end_timestamp() : 0;
    mSyncBuffer = std::make_unique<SyncBuffer>(channels, kSyncBufferPerFsMult * static_cast<size_t>(mFsMult));
    mSyncBuffer->set_end_timestamp(end_timestamp);
    mBackgroundNoise = std::make_unique<BackgroundNoise>(channels, fs_hz,
                                                         static_cast<BackgroundNoise::Mode>(
                                                             std::min(2, std::max(0, mConfig.background_noise_mode))));
    mRandomVector.Reset();
    mComfortNoise = std::make_unique<ComfortNoise>(fs_hz, channels, &mRandomVector);
    UpdatePlcComponentsLocked(fs_hz, channels);
    mAccelerate = std::make_unique<Accelerate>(fs_hz, channels, *mBackgroundNoise);
    mAccelerate->set_skip_check(mConfig.skip_accelerate_check);
    mAccelerate->SetCustomThreshold(mCustomThreshold);
    mPreemptiveExpand =
        std::make_unique<PreemptiveExpand>(fs_hz, channels, *mBackgroundNoise, mExpand->overlap_length());
    mSyncBuffer->set_next_index(mSyncBuffer->Size() - mExpand->overlap_length());

    const size_t planar = kMaxDecodedPerChannel + static_cast<size_t>(240 * mFsMult);
    if (mDecoded.size() < kMaxDecodedPerChannel * channels) mDecoded.assign(kMaxDecodedPerChannel * channels, 0);
    mPlanar.assign(channels, std::vector<int16_t>(planar, 0));
    mStretched.assign(channels, std::vector<int16_t>(planar + static_cast<size_t>(120 * mFsMult), 0));
    mPlanarPtr.resize(channels);
    mStretchedPtr.resize(channels);
    mOffsetPtr.resize(channels);
    for (size_t c = 0; c < channels; ++c) {
        mPlanarPtr[c] = mPlanar[c].data();
        mStretchedPtr[c] = mStretched[c].data();
    }
    if (!mDecisionLogic) CreateDecisionLogicLocked();
    mDecisionLogic->SetSampleRate(fs_hz, mOutputSizeSamples);
    mDtmfBuffer.SetSampleRate(fs_hz);
    mDtmfToneGenerator.Reset();
    if (mNack) mNack->UpdateSampleRate(fs_hz);
}

void NetEqImpl::UpdatePlcComponentsLocked(int fs_hz, size_t channels) {
    mExpand = std::make_unique<Expand>(mBackgroundNoise.get(), mSyncBuffer.get(), &mRandomVector, &mStats, fs_hz,
                                       channels);
    mMerge = std::make_unique<Merge>(fs_hz, channels, mExpand.get(), mSyncBuffer.get());
    mNormal = std::make_unique<Normal>(fs_hz, channels, mExpand.get(), mComfortNoise.get(), mSyncBuffer.get());
}

void NetEqImpl::UpdatePlcComponents(int fs_hz, size_t channels) {
    osal::lock_guard<osal::mutex> lock(mMutex);
    // The components work on the synchronisation buffer, which has the engine's layout.
    if (fs_hz != mFsHz || channels != mChannels) return;
    UpdatePlcComponentsLocked(fs_hz, channels);
}

void NetEqImpl::CreateDecisionLogicLocked() {
    mDecisionLogic = DecisionLogic::Create(mFsHz, mOutputSizeSamples, mPlayoutMode, &mDecoderDatabase, mPacketBuffer,
                                           &mDelayManager, &mBufferLevelFilter, &mTickTimer);
    if (!mDecisionLogic) {
        // An unknown playout mode plays normally.
        mDecisionLogic = DecisionLogic::Create(mFsHz, mOutputSizeSamples, kPlayoutOn, &mDecoderDatabase,
                                               mPacketBuffer, &mDelayManager, &mBufferLevelFilter, &mTickTimer);
    }
}

void NetEqImpl::CreateDecisionLogic() {
    osal::lock_guard<osal::mutex> lock(mMutex);
    CreateDecisionLogicLocked();
}

// ---- configuration and queries -----------------------------------------------------------------

void NetEqImpl::SetCodecs(const std::map<int, SdpAudioFormat>& codecs) {
    osal::lock_guard<osal::mutex> lock(mMutex);
    for (int pt : mDecoderDatabase.SetCodecs(codecs)) mPacketBuffer.DiscardPacketsWithPayloadType(static_cast<uint8_t>(pt));
}

int NetEqImpl::RegisterPayloadType(NetEqDecoder codec, const std::string& codec_name, uint8_t rtp_payload_type) {
    osal::lock_guard<osal::mutex> lock(mMutex);
    const int ret = mDecoderDatabase.RegisterPayload(rtp_payload_type, codec, codec_name);
    if (ret == DecoderDatabase::kCodecNotSupported) return -2;
    return ret == DecoderDatabase::kOK ? 0 : -1;
}

int NetEqImpl::RegisterExternalDecoder(AudioDecoder* decoder, NetEqDecoder codec, const std::string& codec_name,
                                       uint8_t rtp_payload_type) {
    osal::lock_guard<osal::mutex> lock(mMutex);
    if (!decoder) {
        NETEQ_LOG(kError) << "Cannot register external decoder with NULL pointer";
        return -1;
    }
    return mDecoderDatabase.InsertExternal(rtp_payload_type, codec, codec_name, decoder) == DecoderDatabase::kOK ? 0
                                                                                                                : -1;
}

bool NetEqImpl::RegisterPayloadType(int rtp_payload_type, const SdpAudioFormat& audio_format) {
    osal::lock_guard<osal::mutex> lock(mMutex);
    return mDecoderDatabase.RegisterPayload(rtp_payload_type, audio_format) == DecoderDatabase::kOK;
}

int NetEqImpl::RemovePayloadType(uint8_t rtp_payload_type) {
    osal::lock_guard<osal::mutex> lock(mMutex);
    mDecoderDatabase.Remove(rtp_payload_type);
    mPacketBuffer.DiscardPacketsWithPayloadType(rtp_payload_type);
    return 0;
}

void NetEqImpl::RemoveAllPayloadTypes() {
    osal::lock_guard<osal::mutex> lock(mMutex);
    mDecoderDatabase.RemoveAll();
}

bool NetEqImpl::SetMinimumDelay(int delay_ms) {
    osal::lock_guard<osal::mutex> lock(mMutex);
    if (delay_ms < 0 || delay_ms >= 10000) return false;
    return mDelayManager.SetMinimumDelay(delay_ms);
}

bool NetEqImpl::SetSyncDesiredDelay(int /*delay_ms*/) { return true; }

bool NetEqImpl::SetMaximumDelay(int delay_ms) {
    osal::lock_guard<osal::mutex> lock(mMutex);
    if (delay_ms < 0 || delay_ms >= 10000) return false;
    return mDelayManager.SetMaximumDelay(delay_ms);
}

int NetEqImpl::LeastRequiredDelayMs() const {
    osal::lock_guard<osal::mutex> lock(mMutex);
    return mDelayManager.least_required_delay_ms();
}

int NetEqImpl::TargetDelayMs() const {
    osal::lock_guard<osal::mutex> lock(mMutex);
    const size_t samples = (static_cast<size_t>(mDelayManager.TargetLevel()) * mDecoderFrameLength) >> 8;
    return static_cast<int>(samples / static_cast<size_t>(mFsHz / 1000));
}

int NetEqImpl::CurrentDelayMs() const {
    osal::lock_guard<osal::mutex> lock(mMutex);
    if (mFsHz == 0) return 0;
    const size_t samples = mPacketBuffer.NumSamplesInBuffer(mDecoderFrameLength) + mSyncBuffer->FutureLength();
    return static_cast<int>(samples / static_cast<size_t>(mFsHz / 1000));
}

int NetEqImpl::FilteredCurrentDelayMs() const {
    osal::lock_guard<osal::mutex> lock(mMutex);
    const size_t filtered =
        (static_cast<size_t>(std::max(0, mBufferLevelFilter.filtered_current_level())) * mDecoderFrameLength) >> 8;
    return static_cast<int>((mSyncBuffer->FutureLength() + filtered) / static_cast<size_t>(mFsHz / 1000));
}

void NetEqImpl::SetPlayoutMode(NetEqPlayoutMode mode) {
    osal::lock_guard<osal::mutex> lock(mMutex);
    if (mode == mPlayoutMode) return;
    mPlayoutMode = mode;
    CreateDecisionLogicLocked();
}

NetEqPlayoutMode NetEqImpl::PlayoutMode() const {
    osal::lock_guard<osal::mutex> lock(mMutex);
    return mPlayoutMode;
}

int NetEqImpl::NetworkStatistics(NetEqNetworkStatistics* stats) {
    osal::lock_guard<osal::mutex> lock(mMutex);
    const size_t in_buffers = mPacketBuffer.NumSamplesInBuffer(mDecoderFrameLength) + mSyncBuffer->FutureLength();
    mStats.GetNetworkStatistics(mFsHz, in_buffers, mDelayManager, mDecoderFrameLength, stats);
    return 0;
}

void NetEqImpl::GetRtcpStatistics(webrtc::RtcpStatistics* stats) {
    osal::lock_guard<osal::mutex> lock(mMutex);
    if (stats) mRtcp.GetStatistics(true, stats);
}

void NetEqImpl::GetRtcpStatisticsNoReset(webrtc::RtcpStatistics* stats) {
    osal::lock_guard<osal::mutex> lock(mMutex);
    if (stats) mRtcp.GetStatistics(false, stats);
}

void NetEqImpl::EnableVad() {
    osal::lock_guard<osal::mutex> lock(mMutex);
    mVad.Enable();
}

void NetEqImpl::DisableVad() {
    osal::lock_guard<osal::mutex> lock(mMutex);
    mVad.Disable();
}

std::optional<uint32_t> NetEqImpl::GetPlayoutTimestamp() const {
    osal::lock_guard<osal::mutex> lock(mMutex);
    if (mFirstPacket || mLastMode == kModeRfc3389Cng) return std::nullopt;
    return mTimestampScaler.ToExternal(mPlayoutTimestamp);
}

int NetEqImpl::last_output_sample_rate_hz() const {
    osal::lock_guard<osal::mutex> lock(mMutex);
    return mLastOutputSampleRateHz;
}

std::optional<CodecInst> NetEqImpl::GetDecoder(int payload_type) const {
    osal::lock_guard<osal::mutex> lock(mMutex);
    if (payload_type < 0 || payload_type > 127) return std::nullopt;
    const DecoderDatabase::DecoderInfo* info = mDecoderDatabase.GetDecoderInfo(static_cast<uint8_t>(payload_type));
    if (!info) return std::nullopt;
    CodecInst ci;
    ci.pltype = payload_type;
    std::strncpy(ci.plname, info->GetFormat().name.c_str(), sizeof(ci.plname) - 1);
    ci.plfreq = info->IsRed() ? 8000 : info->SampleRateHz();
    const AudioDecoder* decoder = info->GetDecoder();
    ci.channels = decoder ? decoder->Channels() : 1;
    return ci;
}

std::optional<SdpAudioFormat> NetEqImpl::GetDecoderFormat(int payload_type) const {
    osal::lock_guard<osal::mutex> lock(mMutex);
    if (payload_type < 0 || payload_type > 127) return std::nullopt;
    const DecoderDatabase::DecoderInfo* info = mDecoderDatabase.GetDecoderInfo(static_cast<uint8_t>(payload_type));
    if (!info) return std::nullopt;
    return info->GetFormat();
}

void NetEqImpl::FlushBuffers() {
    osal::lock_guard<osal::mutex> lock(mMutex);
    mPacketBuffer.Flush();
    mSyncBuffer->Flush();
    mSyncBuffer->set_next_index(mSyncBuffer->Size() - mExpand->overlap_length());
    mFirstPacket = true;
}

void NetEqImpl::PacketBufferStatistics(int* current_num_packets, int* max_num_packets) const {
    osal::lock_guard<osal::mutex> lock(mMutex);
    if (current_num_packets) *current_num_packets = static_cast<int>(mPacketBuffer.NumPacketsInBuffer());
    if (max_num_packets) *max_num_packets = static_cast<int>(mPacketBuffer.max_number_of_packets());
}

void NetEqImpl::EnableNack(size_t max_nack_list_size) {
    osal::lock_guard<osal::mutex> lock(mMutex);
    if (!mNack) {
        mNack = std::make_unique<NackTracker>(kNackThresholdPackets);
        mNack->UpdateSampleRate(mFsHz);
    }
    mNack->SetMaxNackListSize(max_nack_list_size);
}

void NetEqImpl::DisableNack() {
    osal::lock_guard<osal::mutex> lock(mMutex);
    mNack.reset();
}

std::vector<uint16_t> NetEqImpl::GetNackList(int64_t round_trip_time_ms) const {
    osal::lock_guard<osal::mutex> lock(mMutex);
    if (!mNack) return {};
    return mNack->GetNackList(round_trip_time_ms);
}

std::vector<uint32_t> NetEqImpl::LastDecodedTimestamps() const {
    osal::lock_guard<osal::mutex> lock(mMutex);
    return mLastDecodedTimestamps;
}

int NetEqImpl::SyncBufferSizeMs() const {
    osal::lock_guard<osal::mutex> lock(mMutex);
    return static_cast<int>(mSyncBuffer->FutureLength() / static_cast<size_t>(mFsHz / 1000));
}

void NetEqImpl::SetCustomModeCorrelationAndThreshold(int threshold_q14) {
    osal::lock_guard<osal::mutex> lock(mMutex);
    const int value = threshold_q14 == 0 ? Accelerate::kDefaultCustomThreshold : threshold_q14;
    if (value == mCustomThreshold) return;
    mCustomThreshold = value;
    mAccelerate->SetCustomThreshold(value);
}

Modes NetEqImpl::last_mode() const {
    osal::lock_guard<osal::mutex> lock(mMutex);
    return mLastMode;
}

Operations NetEqImpl::last_operation() const {
    osal::lock_guard<osal::mutex> lock(mMutex);
    return mLastOperation;
}

size_t NetEqImpl::channels() const {
    osal::lock_guard<osal::mutex> lock(mMutex);
    return mChannels;
}

size_t NetEqImpl::FutureLengthForTest() const {
    osal::lock_guard<osal::mutex> lock(mMutex);
    return mSyncBuffer->FutureLength();
}

size_t NetEqImpl::MergeShiftForTest() const {
    osal::lock_guard<osal::mutex> lock(mMutex);
    return mMerge->last_shift();
}

}  // namespace webrtc_vrio
