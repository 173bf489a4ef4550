// The test of a kind-1 entry or gap segment against the bytes where it would start.
//
// A code below 0x100 must equal its byte; 0x100 takes any byte; 0x200|h takes a
// byte whose low nibble is h, 0x300|h<<4 one whose high nibble is h; 0x400 takes a
// byte of its alternatives group. The group codes of an entry use the entry's
// groups in pattern order; the test runs from the last code to the first, so it
// takes them from the last group back.
//
// Example: the pattern "(4D|5A)90?0(00|FF)A???" is the six codes
//
//     0x400 0x090 0x200 0x400 0x3A0 0x100      groups: (4D|5A), then (00|FF)
//
// Against the bytes 5A 90 30 FF A7 12 the test reads 12 (any byte), A7 (high
// nibble A), FF (in the last group, (00|FF)), 30 (low nibble 0), 90, and 5A (in
// the first group, (4D|5A)): a match. So is 4D 90 F0 00 AF 00. Not a match:
// 5A 90 30 5A A7 12 (5A is not in (00|FF): each group code has its own group),
// 5A 90 03 FF A7 12 (low nibble 3) and 5A 90 30 FF 7A 12 (high nibble 7); the
// last of these fails at its fifth byte, before the first four are read.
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
