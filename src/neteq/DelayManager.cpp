#include "neteq/DelayManager.h"

#include <algorithm>
#include <limits>

#include "neteq/NetEqLog.h"
#include "neteq/WrapCompare.h"

namespace webrtc_vrio {
namespace {
constexpr int64_t kOneQ30 = int64_t{1} << 30;
// Target = the inter-arrival time not exceeded with probability 95 % (1/20 left, Q30) ...
constexpr int64_t kLimitProbability = 53687091;
// ... and 99.95 % in streaming mode (1/2000 left, Q30), where latency matters less than gaps.
constexpr int64_t kLimitProbabilityStreaming = 536871;
// The forgetting factor climbs towards 32745/32768 (memory of ~1400 packets); 32748 as the aim
// makes the last step of (aim - factor) >> 2 vanish at 32745.
constexpr int kIatFactorAim = 32748;
// The streaming maximum decays after 10 minutes without a new maximum, by 2 (Q8) per packet.
constexpr uint64_t kMaxIatStreamingHoldMs = 600000;
constexpr int kCumulativeSumDrift = 2;
}  // namespace

DelayManager::DelayManager(size_t max_packets_in_buffer, const TickTimer* tick_timer)
    : mMaxPacketsInBuffer(max_packets_in_buffer),
      mIatVector(kMaxIat + 1, 0),
      mTickTimer(tick_timer),
      mPacketIatStopwatch(tick_timer->GetNewStopwatch()),
      mMaxIatStopwatch(tick_timer->GetNewStopwatch()),
      mPeakDetector(tick_timer) {
    Reset();
}

DelayManager::~DelayManager() = default;

void DelayManager::Reset() {
    mPacketLenMs = 0;
    mStreamingMode = false;
    mPeakDetector.Reset();
    // A falling start distribution (half the mass at 0, then halving): sums to exactly 1 in Q30.
    for (size_t i = 0; i < mIatVector.size(); ++i)
        mIatVector[i] = i + 1 < 31 ? (16386 >> (i + 1)) << 16 : 0;
    mIatFactor = 0;
    mBaseTargetLevel = 4;
    mTargetLevel = mBaseTargetLevel << 8;
    mPacketIatStopwatch = mTickTimer->GetNewStopwatch();
    mMaxIatStopwatch = mTickTimer->GetNewStopwatch();
    mIatCumulativeSum = 0;
    mMaxIatCumulativeSum = 0;
    mLastPackCngOrDtmf = 1;
}

int DelayManager::Update(uint16_t sequence_number, uint32_t timestamp, int sample_rate_hz) {
    if (sample_rate_hz <= 0) return -1;
    if (!mFirstPacketReceived) {
        mPacketIatStopwatch = mTickTimer->GetNewStopwatch();
        mLastSeqNo = sequence_number;
        mLastTimestamp = timestamp;
        mFirstPacketReceived = true;
        return 0;
    }

    int packet_len_ms;
    if (!IsNewerTimestamp(timestamp, mLastTimestamp) || !IsNewerSequenceNumber(sequence_number, mLastSeqNo)) {
        packet_len_ms = mPacketLenMs;
    } else {
        const int64_t ts_diff = static_cast<uint32_t>(timestamp - mLastTimestamp);
        const int64_t seq_diff = static_cast<uint16_t>(sequence_number - mLastSeqNo);
        const int64_t len = ts_diff / seq_diff * 1000 / sample_rate_hz;
        packet_len_ms = static_cast<int>(std::min<int64_t>(len, std::numeric_limits<int32_t>::max()));
    }

    if (packet_len_ms > 0) {
        const uint64_t elapsed_ms = mPacketIatStopwatch->ElapsedMs();
        int64_t iat_packets = static_cast<int64_t>(elapsed_ms / static_cast<uint64_t>(packet_len_ms));
        if (mStreamingMode) UpdateCumulativeSums(packet_len_ms, sequence_number);

        const uint16_t next_expected = static_cast<uint16_t>(mLastSeqNo + 1);
        if (IsNewerSequenceNumber(sequence_number, next_expected)) {
            // Packets went missing: the gap in time is theirs, not this packet's lateness.
            const int64_t missing = static_cast<uint16_t>(sequence_number - next_expected);
            iat_packets = std::max<int64_t>(iat_packets - missing, 0);
        } else if (!IsNewerSequenceNumber(sequence_number, mLastSeqNo)) {
            // Reordered or repeated: it is late by the distance to where it should have been.
            iat_packets += static_cast<uint16_t>(next_expected - sequence_number);
        }
        const int iat = static_cast<int>(std::min<int64_t>(iat_packets, kMaxIat));

        UpdateHistogram(iat);
        mTargetLevel = CalculateTargetLevel(iat) << 8;
        if (mStreamingMode) mTargetLevel = std::max(mTargetLevel, mMaxIatCumulativeSum);
        LimitTargetLevel();
    }

    mPacketIatStopwatch = mTickTimer->GetNewStopwatch();
    mLastSeqNo = sequence_number;
    mLastTimestamp = timestamp;
    return 0;
}

void DelayManager::UpdateCumulativeSums(int packet_len_ms, uint16_t sequence_number) {
    // How far this packet lags (Q8 packets) behind a clock running at the nominal rate, minus a
    // small drift allowance so that a clean link sums to zero.
    const int64_t elapsed_q8 = static_cast<int64_t>(mPacketIatStopwatch->ElapsedMs()) * 256 / packet_len_ms;
    const int64_t seq_step = static_cast<int16_t>(sequence_number - mLastSeqNo);
    int64_t sum = mIatCumulativeSum + elapsed_q8 - seq_step * 256 - kCumulativeSumDrift;
    sum = std::clamp<int64_t>(sum, 0, std::numeric_limits<int32_t>::max());
    mIatCumulativeSum = static_cast<int>(sum);
    if (mIatCumulativeSum > mMaxIatCumulativeSum) {
        mMaxIatCumulativeSum = mIatCumulativeSum;
        mMaxIatStopwatch = mTickTimer->GetNewStopwatch();
    }
    if (mMaxIatStopwatch->ElapsedMs() > kMaxIatStreamingHoldMs)
        mMaxIatCumulativeSum = std::max(mMaxIatCumulativeSum - kCumulativeSumDrift, 0);
}

void DelayManager::UpdateHistogram(int iat_packets) {
    // Every bin fades by the forgetting factor; the new observation gets the rest of the mass.
    // A bin (< 2^30) times the factor (< 2^15) needs 64 bits.
    int64_t sum = 0;
    for (int& bin : mIatVector) {
        bin = static_cast<int>((static_cast<int64_t>(bin) * mIatFactor) >> 15);
        sum += bin;
    }
    const int64_t added = static_cast<int64_t>(32768 - mIatFactor) << 15;
    mIatVector[iat_packets] = static_cast<int>(mIatVector[iat_packets] + added);
    sum += added;
    // Rounding leaves the sum a little off 1.0: take the difference from the first bins, never
    // more than 1/16 of a bin, so that the distribution keeps its shape.
    int64_t deficit = kOneQ30 - sum;
    for (size_t i = 0; i < mIatVector.size() && deficit != 0; ++i) {
        const int64_t room = mIatVector[i] >> 4;
        const int64_t step = std::min<int64_t>(room, deficit > 0 ? deficit : -deficit);
        if (deficit > 0) {
            mIatVector[i] = static_cast<int>(mIatVector[i] + step);
            deficit -= step;
        } else {
            mIatVector[i] = static_cast<int>(mIatVector[i] - step);
            deficit += step;
        }
    }
    mIatFactor += (kIatFactorAim - mIatFactor) >> 2;
}

int DelayManager::CalculateTargetLevel(int iat_packets) {
    const int64_t limit = mStreamingMode ? kLimitProbabilityStreaming : kLimitProbability;
    int index = 0;
    int64_t sum = kOneQ30 - mIatVector[0];
    do {
        ++index;
        sum -= mIatVector[index];
    } while (sum > limit && index < kMaxIat - 1);
    mBaseTargetLevel = index;
    int target_level = index;
    if (mPeakDetector.Update(iat_packets, target_level))
        target_level = std::max(target_level, mPeakDetector.MaxPeakHeight());
    target_level = std::max(target_level, 1);
    mTargetLevel = target_level << 8;
    return target_level;
}

void DelayManager::LimitTargetLevel() {
    mLeastRequiredDelayMs = static_cast<int>((static_cast<int64_t>(mTargetLevel) * mPacketLenMs) >> 8);
    if (mPacketLenMs > 0 && mMinimumDelayMs > 0) {
        const int minimum_q8 = static_cast<int>(static_cast<int64_t>(mMinimumDelayMs) * 256 / mPacketLenMs);
        mTargetLevel = std::max(mTargetLevel, minimum_q8);
    }
    if (mPacketLenMs > 0 && mMaximumDelayMs > 0) {
        const int maximum_q8 = static_cast<int>(static_cast<int64_t>(mMaximumDelayMs) * 256 / mPacketLenMs);
        mTargetLevel = std::min(mTargetLevel, maximum_q8);
    }
    // Never aim beyond 3/4 of the buffer (the rest absorbs bursts), never below one packet.
    const int64_t capacity_q8 = static_cast<int64_t>(3 * mMaxPacketsInBuffer / 4) * 256;
    mTargetLevel = static_cast<int>(std::min<int64_t>(mTargetLevel, capacity_q8));
    mTargetLevel = std::max(mTargetLevel, 256);
}

int DelayManager::SetPacketAudioLength(int length_ms) {
    if (length_ms < 1) {
        NETEQ_LOG(kError) << "SetPacketAudioLength: length_ms =" << length_ms;
        return -1;
    }
    mPacketLenMs = length_ms;
    mPeakDetector.SetPacketAudioLength(length_ms);
    mPacketIatStopwatch = mTickTimer->GetNewStopwatch();
    mLastPackCngOrDtmf = 1;
    return 0;
}

double DelayManager::EstimatedClockDriftPpm() const {
    int64_t sum = 0;
    for (size_t i = 0; i < mIatVector.size(); ++i) sum += static_cast<int64_t>(i) * mIatVector[i];
    bool empty = true;
    for (int bin : mIatVector) empty = empty && bin == 0;
    if (empty) return -1000000.0;
    return (static_cast<double>(sum) / static_cast<double>(kOneQ30) - 1.0) * 1000000.0;
}

bool DelayManager::PeakFound() const { return mPeakDetector.peak_found(); }

void DelayManager::ResetPacketIatCount() { mPacketIatStopwatch = mTickTimer->GetNewStopwatch(); }

void DelayManager::BufferLimits(int* lower_limit, int* higher_limit) const {
    if (!lower_limit || !higher_limit) {
        NETEQ_LOG(kError) << "BufferLimits: NULL pointers supplied as input";
        return;
    }
    // The window above the lower limit: 20 ms of audio, in Q8 packets.
    int window_20ms = 0x7FFF;
    if (mPacketLenMs > 0) window_20ms = (20 << 8) / mPacketLenMs;
    *lower_limit = (mTargetLevel * 3) / 4;
    *higher_limit = std::max(mTargetLevel, *lower_limit + window_20ms);
}

void DelayManager::LastDecodedWasCngOrDtmf(bool it_was) {
    if (it_was) {
        mLastPackCngOrDtmf = 1;
    } else if (mLastPackCngOrDtmf != 0) {
        mLastPackCngOrDtmf = -1;
    }
}

void DelayManager::RegisterEmptyPacket() { ++mLastSeqNo; }

bool DelayManager::SetMinimumDelay(int delay_ms) {
    if (delay_ms < 0) return false;
    if ((mMaximumDelayMs > 0 && delay_ms > mMaximumDelayMs) ||
        (mPacketLenMs > 0 &&
         static_cast<int64_t>(delay_ms) > static_cast<int64_t>(3 * mMaxPacketsInBuffer) * mPacketLenMs / 4)) {
        return false;
    }
    mMinimumDelayMs = delay_ms;
    return true;
}

bool DelayManager::SetMaximumDelay(int delay_ms) {
    if (delay_ms == 0) {
        mMaximumDelayMs = 0;
        return true;
    }
    if (delay_ms < 0 || delay_ms < mMinimumDelayMs || delay_ms < mPacketLenMs) return false;
    mMaximumDelayMs = delay_ms;
    return true;
}

}  // namespace webrtc_vrio
