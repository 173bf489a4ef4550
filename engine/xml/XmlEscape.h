// The five entities of the engine's XML files.
//
// Attribute values are written escaped and read back unescaped, so any byte string
// survives the trip through a file: EscapeXml("a<'b'> & \"c\"") gives
// "a&lt;&apos;b&apos;&gt; &amp; &quot;c&quot;", and UnescapeXml gives the original
// back. Line breaks and every other byte pass through unchanged.
//
// This file is part of the portable core: it does not include <windows.h>.
#pragma once

#include <string>
#include <string_view>

namespace qv::xml {

// Appends text to out with "&", the double quote, "<", ">" and "'" written as entities.
void AppendEscapedXml(std::string_view text, std::string& out);

// Returns text with the five entities replaced by their characters, in one pass
// from left to right ("&amp;lt;" gives "&lt;"). An "&" that starts no known
// entity is kept as it is.
std::string UnescapeXml(std::string_view text);

inline std::string EscapeXml(std::string_view text) {
    std::string out;
    AppendEscapedXml(text, out);
    return out;
}

}  // namespace qv::xml
