// How rare each byte value is, for choosing the bytes a definition is found by.
//
// This file is part of the portable core: it does not include <windows.h>.
#pragma once

#include <cstdint>

namespace qv::scan {

// How rare each byte value is, in eighths of a bit (-8 log2 of its share), over a
// sample of programs and of text documents, weighted alike: 0x00 is the commonest
// (19), then the space and the lower-case letters; bytes above 0x80 are rare.
inline constexpr std::uint8_t kByteRarity[256] = {
    19, 45, 53, 55, 56, 53, 59, 73, 64, 62, 51, 69, 76, 74, 71, 70, 71, 75, 80, 73, 74, 79, 83, 82, 78, 81,
    82, 78, 84, 85, 84, 80, 35, 81, 63, 80, 70, 81, 84, 82, 71, 74, 78, 84, 67, 65, 55, 51, 63, 56, 64, 63,
    67, 77, 77, 76, 74, 73, 64, 76, 63, 69, 64, 86, 62, 62, 65, 57, 60, 54, 65, 66, 63, 52, 77, 73, 59, 67,
    59, 64, 63, 77, 61, 55, 59, 66, 75, 76, 62, 73, 72, 86, 85, 87, 89, 47, 81, 43, 55, 47, 51, 38, 56, 58,
    53, 42, 83, 71, 47, 53, 45, 44, 50, 82, 43, 43, 38, 53, 64, 62, 63, 61, 82, 87, 87, 85, 88, 89, 79, 88,
    85, 78, 80, 83, 88, 91, 87, 72, 93, 77, 89, 78, 94, 93, 76, 79, 93, 90, 89, 95, 90, 95, 90, 94, 95, 96,
    89, 92, 91, 75, 85, 95, 95, 95, 94, 96, 95, 96, 92, 95, 88, 95, 89, 95, 95, 95, 84, 94, 96, 96, 95, 93,
    91, 92, 88, 91, 88, 92, 94, 85, 96, 94, 79, 90, 92, 84, 88, 91, 88, 87, 88, 89, 93, 94, 93, 95, 92, 93,
    84, 90, 90, 84, 92, 91, 92, 91, 91, 93, 94, 84, 96, 96, 97, 97, 85, 95, 94, 95, 91, 95, 96, 97, 83, 86,
    95, 89, 91, 94, 91, 92, 85, 94, 92, 79, 91, 93, 89, 93, 91, 94, 95, 95, 93, 94, 90, 67};

}  // namespace qv::scan
