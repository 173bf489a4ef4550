// The test of a kind-1 entry or gap segment against the bytes where it would start.
//
// A code below 0x100 must equal its byte; 0x100 takes any byte; 0x200|h takes a
// byte whose low nibble is h, 0x300|h<<4 one whose high nibble is h; 0x400 takes a
// byte of its alternatives group. Example: the codes 4D 2?0... of "4D?05A" are
// 0x04D 0x200 0x05A, which take "4D 10 5A" and "4D F0 5A" but not "4D 01 5A".
//
// This file is part of the portable core: it does not include <windows.h>.
#pragma once

#include <cstdint>

#include "PatternDatabase.h"

namespace qv::scan {

// True when the entry's codes accept the bytes at data (codeCount of them), tested
// from the last to the first.
inline bool MatchCodes(const PatternDatabase& database, const std::uint16_t* codes, const CodeEntry& entry,
                       const unsigned char* data) {
    std::uint32_t group = entry.groupStart + entry.groupCount;
    for (std::uint32_t i = entry.codeCount; i-- > 0;) {
        const std::uint16_t code = codes[i];
        const unsigned char b = data[i];
        if (code < 0x100) {
            if (code != b) return false;
            continue;
        }
        switch (code & 0xF00) {
            case kAnyByteCode:
                break;
            case kLowNibbleCode:
                if ((b & 0x0F) != (code & 0x0F)) return false;
                break;
            case kHighNibbleCode:
                if ((b & 0xF0) != (code & 0xF0)) return false;
                break;
            case kGroupCode:
                if (!database.Groups()[--group].Contains(b)) return false;
                break;
            default:
                break;
        }
    }
    return true;
}

}  // namespace qv::scan
