// The texts of web requests that do not depend on the transport: query values encoded
// for an address, and the multipart form body that carries one file to a server.
//
// This file is part of the portable core: it does not include <windows.h>.
//
//   std::string url = origin + "/parser/get_cs2?ID=" + UrlEncode(logId);
//
//   MultipartFile part{boundary, "logfile", uuid + ".xml", "text/plain"};
//   std::string body;
//   if (BuildMultipartBody(part, report, &body))
//       request.headers = MultipartContentTypeHeader(boundary) + "Accept: text/*\r\n";
#pragma once

#include <string>
#include <string_view>

namespace qv::net {

// The form encoding of one query value: ASCII letters and digits stay, white space
// (blank, tab, line feed, vertical tab, form feed, carriage return) becomes "+", every
// other byte becomes "%" and two upper-case hexadecimal digits ("a.b c@d" gives
// "a%2Eb+c%40d"). Every byte is encoded, bytes above 0x7F included, so the result is
// plain ASCII that never ends a value or starts another.
std::string UrlEncode(std::string_view text);

// One file sent as a multipart form: the boundary, the form field's name, the file name
// the server is told and the part's content type.
struct MultipartFile {
    std::string boundary;
    std::string fieldName;
    std::string fileName;
    std::string contentType;
};

// The request header line that announces the form: "Content-Type: multipart/form-data;
// boundary=" + boundary + "\r\n".
std::string MultipartContentTypeHeader(const std::string& boundary);

// Builds the whole form body, exactly:
//   "\r\n--" boundary "\r\n"
//   "Content-Disposition: form-data; name=\"" field "\"; filename=\"" file "\"\r\n"
//   "Content-Type: " type "\r\n\r\n"
//   content
//   "\r\n--" boundary "--\r\n"
// Returns false and leaves body untouched when the form could not be read back as sent:
// an empty boundary, a boundary, name or content type holding a double quote, carriage
// return or line feed, or content that holds the delimiter "\r\n--" + boundary (also
// where the content meets the text before or after it).
bool BuildMultipartBody(const MultipartFile& part, std::string_view content, std::string* body);

}  // namespace qv::net
