// The hardware report of this machine and the form poster that sends it.
//
//   mem::memorystream report;
//   WriteHardwareXml(Hardware::DeviceList(), report);
//   std::stringstream reply;
//   PostMultipartStream(servers.HardwareReportUrl(), NewReportFileName(), "logfile", report, reply, stop);
#pragma once

#include <functional>
#include <iosfwd>
#include <string>

#include "tools/hardware/Device.h"

// The reply to a form post is read up to this many bytes; a longer one fails the post.
constexpr size_t kMaxFormReplyBytes = 64 * 1024;

// Writes the hardware report of the devices, in list order. Names are converted from the
// ANSI code page to UTF-8, as the document declares.
void WriteHardwareXml(const Hardware::DeviceList& devices, std::ostream& out);

// A fresh UUID in its string form (lower-case hexadecimal with hyphens) + ".xml".
std::string NewReportFileName();

// Posts the whole content of in as a multipart form: one file field fieldName with the
// file name fileName, content type text/plain, a boundary of 27 dashes and the current
// time in upper-case hexadecimal. The user agent is "PosterAgent". Each line of the
// reply is written to out, followed by "\n". True when the request was sent and a
// complete reply of at most kMaxFormReplyBytes read (whatever its status); false on any
// failure, when the address has no host or path, or when stop asked to end.
bool PostMultipartStream(const std::string& url, const std::string& fileName, const std::string& fieldName,
                         std::istream& in, std::ostream& out, const std::function<bool()>& stop = {});
