#include "common/HttpText.h"

namespace qv::net {

namespace {

bool IsAsciiAlnum(unsigned char c) {
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

bool IsAsciiSpace(unsigned char c) {
    return c == ' ' || (c >= '\t' && c <= '\r');
}

bool NameFitsQuotes(const std::string& name) {
    return name.find_first_of("\"\r\n") == std::string::npos;
}

}  // namespace

std::string UrlEncode(std::string_view text) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size() * 3);
    for (char ch : text) {
        const unsigned char c = static_cast<unsigned char>(ch);
        if (IsAsciiAlnum(c)) {
            out += ch;
        } else if (IsAsciiSpace(c)) {
            out += '+';
        } else {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 0xF];
        }
    }
    return out;
}

std::string MultipartContentTypeHeader(const std::string& boundary) {
    return "Content-Type: multipart/form-data; boundary=" + boundary + "\r\n";
}

bool BuildMultipartBody(const MultipartFile& part, std::string_view content, std::string* body) {
    if (part.boundary.empty() || !NameFitsQuotes(part.boundary) || !NameFitsQuotes(part.fieldName) ||
        !NameFitsQuotes(part.fileName) || !NameFitsQuotes(part.contentType)) {
        return false;
    }
    const std::string delimiter = "\r\n--" + part.boundary;
    std::string out;
    out.reserve(content.size() + 2 * delimiter.size() + part.fieldName.size() + part.fileName.size() + 128);
    out += delimiter;
    out += "\r\nContent-Disposition: form-data; name=\"";
    out += part.fieldName;
    out += "\"; filename=\"";
    out += part.fileName;
    out += "\"\r\nContent-Type: ";
    out += part.contentType;
    out += "\r\n\r\n";
    out.append(content.data(), content.size());
    const size_t closing = out.size();
    out += delimiter;
    out += "--\r\n";
    // A reader takes the part to end at the first delimiter after the opening one: the
    // content must not hold it, also where it meets the text around it.
    if (out.find(delimiter, 1) != closing) return false;
    *body = std::move(out);
    return true;
}

}  // namespace qv::net
