#include "TextRule.h"

namespace qv::tcltext {

void AnsiToUtf8(const char* text, std::size_t length, std::string& out) {
    out.reserve(out.size() + length + length / 8);
    for (std::size_t i = 0; i < length; ++i) {
        const unsigned char b = static_cast<unsigned char>(text[i]);
        if (b < 0x80) {
            out.push_back(static_cast<char>(b));
        } else {
            out.push_back(static_cast<char>(0xC0 | (b >> 6)));
            out.push_back(static_cast<char>(0x80 | (b & 0x3F)));
        }
    }
}

void Utf8ToAnsi(const char* text, std::size_t length, std::string& out) {
    out.reserve(out.size() + length);
    const unsigned char* p = reinterpret_cast<const unsigned char*>(text);
    std::size_t i = 0;
    while (i < length) {
        const unsigned char lead = p[i];
        if (lead < 0x80) {
            out.push_back(static_cast<char>(lead));
            ++i;
            continue;
        }
        // Sequence length from the lead byte; 0 marks a byte that cannot start one.
        std::size_t count = 0;
        unsigned int cp = 0;
        if ((lead & 0xE0) == 0xC0) {
            count = 2;
            cp = lead & 0x1F;
        } else if ((lead & 0xF0) == 0xE0) {
            count = 3;
            cp = lead & 0x0F;
        } else if ((lead & 0xF8) == 0xF0) {
            count = 4;
            cp = lead & 0x07;
        }
        bool whole = count != 0 && i + count <= length;
        for (std::size_t k = 1; whole && k < count; ++k) {
            if ((p[i + k] & 0xC0) != 0x80) {
                whole = false;
            } else {
                cp = (cp << 6) | (p[i + k] & 0x3F);
            }
        }
        if (!whole) {
            // Not UTF-8 at all: keep the byte as it is.
            out.push_back(static_cast<char>(lead));
            ++i;
            continue;
        }
        out.push_back(cp <= 0xFF ? static_cast<char>(cp) : '?');
        i += count;
    }
}

}  // namespace qv::tcltext
