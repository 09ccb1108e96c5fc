// Sample aspect ratios of aspect_ratio_idc 1..16, the same in H.264 (Table E-1) and H.265 (Table E-1).
#pragma once

namespace zeqvc {

constexpr int kExtendedSar = 255;
constexpr int kSarTableSize = 17;
constexpr int kSarTable[kSarTableSize][2] = {
    {0, 1},  {1, 1},   {12, 11}, {10, 11}, {16, 11}, {40, 33}, {24, 11}, {20, 11}, {32, 11},
    {80, 33}, {18, 11}, {15, 11}, {64, 33}, {160, 99}, {4, 3},  {3, 2},   {2, 1}};

}  // namespace zeqvc
