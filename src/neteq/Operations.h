// What the decision logic asks the engine to do for the next 10 ms (`Operations`), and what the
// last executed operation turned out to be (`Modes`).
#pragma once

namespace webrtc_vrio {

enum Operations {
    kNormal = 0,
    kMerge = 1,
    kExpand = 2,
    kAccelerate = 3,
    kFastAccelerate = 4,
    kPreemptiveExpand = 5,
    kRfc3389Cng = 6,
    kRfc3389CngNoPacket = 7,
    kCodecInternalCng = 8,
    kDtmf = 9,
    kAlternativePlc = 10,
    kAlternativePlcIncreaseTimestamp = 11,
    kAudioRepetition = 12,
    kAudioRepetitionIncreaseTimestamp = 13,
    kUndefined = -1
};

enum Modes {
    kModeNormal = 0,
    kModeExpand = 1,
    kModeMerge = 2,
    kModeAccelerateSuccess = 3,
    kModeAccelerateLowEnergy = 4,
    kModeAccelerateFail = 5,
    kModePreemptiveExpandSuccess = 6,
    kModePreemptiveExpandLowEnergy = 7,
    kModePreemptiveExpandFail = 8,
    kModeRfc3389Cng = 9,
    kModeCodecInternalCng = 10,
    kModeDtmf = 11,
    kModeError = 12,
    kModeUndefined = -1
};

}  // namespace webrtc_vrio
