#include "tools/upload/HardwareXml.h"

#include <boost/format.hpp>

std::string EscapeXmlAttribute(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        switch (c) {
            case '"':
                out += "&quot;";
                break;
            case '&':
                out += "&amp;";
                break;
            case '\'':
                out += "&apos;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            default:
                out += c;
        }
    }
    return out;
}

std::string DropNonXmlCharacters(const std::string& utf8) {
    std::string out;
    out.reserve(utf8.size());
    const auto* bytes = reinterpret_cast<const unsigned char*>(utf8.data());
    const size_t size = utf8.size();
    for (size_t i = 0; i < size;) {
        const unsigned char lead = bytes[i];
        size_t length = 0;
        uint32_t code = 0, least = 0;
        if (lead < 0x80) {
            length = 1, code = lead;
        } else if ((lead & 0xE0) == 0xC0) {
            length = 2, code = lead & 0x1F, least = 0x80;
        } else if ((lead & 0xF0) == 0xE0) {
            length = 3, code = lead & 0x0F, least = 0x800;
        } else if ((lead & 0xF8) == 0xF0) {
            length = 4, code = lead & 0x07, least = 0x10000;
        } else {
            ++i;  // a continuation byte or an invalid lead byte on its own
            continue;
        }
        if (i + length > size) {
            ++i;
            continue;
        }
        bool valid = true;
        for (size_t k = 1; k < length && valid; ++k) {
            valid = (bytes[i + k] & 0xC0) == 0x80;
            code = (code << 6) | (bytes[i + k] & 0x3F);
        }
        // Overlong forms, surrogates and values above U+10FFFF are no UTF-8.
        if (!valid || code < least || (code >= 0xD800 && code <= 0xDFFF) || code > 0x10FFFF) {
            ++i;
            continue;
        }
        const bool allowed = (code >= 0x20 || code == 0x09 || code == 0x0A || code == 0x0D) &&
                             code != 0xFFFE && code != 0xFFFF;
        if (allowed) out.append(utf8, i, length);
        i += length;
    }
    return out;
}

void WriteHardwareXml(const std::vector<HardwareReportDevice>& devices, std::ostream& out) {
    out << "<?xml version='1.0' encoding='UTF-8'?>\n";
    out << "<hardware>\n";
    for (const HardwareReportDevice& device : devices) {
        out << "\t<device bus='" << EscapeXmlAttribute(DropNonXmlCharacters(device.bus)) << "' ";
        if (device.vendor != -1)
            out << boost::format("vendor='%1$04X' ") % static_cast<uint32_t>(device.vendor);
        if (device.device != -1)
            out << boost::format("device='%1$04X' ") % static_cast<uint32_t>(device.device);
        if (device.revision != -1)
            out << boost::format("revision='%1$04X' ") % static_cast<uint32_t>(device.revision);
        out << "name='" << EscapeXmlAttribute(DropNonXmlCharacters(device.name)) << "' ";
        out << "/>\n";
    }
    out << "</hardware>\n";
}
