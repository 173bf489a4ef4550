#include "engine/xml/XmlEscape.h"

#include <array>

namespace qv::xml {

namespace {

struct Entity {
    char character;
    std::string_view text;  // without the leading "&"
};

constexpr std::array<Entity, 5> kEntities{{
    {'&', "amp;"},
    {'"', "quot;"},
    {'<', "lt;"},
    {'>', "gt;"},
    {'\'', "apos;"},
}};

}  // namespace

void AppendEscapedXml(std::string_view text, std::string& out) {
    out.reserve(out.size() + text.size());
    for (char c : text) {
        bool escaped = false;
        for (const Entity& entity : kEntities) {
            if (c == entity.character) {
                out.push_back('&');
                out.append(entity.text);
                escaped = true;
                break;
            }
        }
        if (!escaped) out.push_back(c);
    }
}

std::string UnescapeXml(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        const char c = text[i];
        if (c == '&') {
            const std::string_view rest = text.substr(i + 1);
            bool replaced = false;
            for (const Entity& entity : kEntities) {
                if (rest.substr(0, entity.text.size()) == entity.text) {
                    out.push_back(entity.character);
                    i += 1 + entity.text.size();
                    replaced = true;
                    break;
                }
            }
            if (replaced) continue;
        }
        out.push_back(c);
        ++i;
    }
    return out;
}

}  // namespace qv::xml
