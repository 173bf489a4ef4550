// Message texts with numbered inserts, formatted by the system's message formatter.
#pragma once

#include <string>
#include <vector>

// Formats format with %1, %2 ... taken from inserts (%1 is the first). An insert number
// beyond the inserts given reads as the empty text, so the formatter never reads past
// them. Empty when the formatter fails.
std::string FormatMessageInserts(const std::vector<std::string>& inserts, const std::string& format);
