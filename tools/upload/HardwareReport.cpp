#include "tools/upload/HardwareReport.h"

#include <rpc.h>

#include <ctime>
#include <istream>
#include <ostream>
#include <vector>

#include <boost/format.hpp>

#include "common/AnsiText.h"
#include "common/HttpClient.h"
#include "common/HttpText.h"
#include "tools/upload/HardwareXml.h"

namespace {

// The system's ANSI text as UTF-8; bytes the code page cannot map become U+FFFD.
std::string AnsiToUtf8(const std::string& text) {
    return qv::Utf8FromWide(qv::WideFromAnsi(text));
}

// The host and the object of an address, as the poster sees them: whatever precedes
// "://" is dropped, the host runs to the first "/". False without a host or a "/".
bool HasHostAndPath(const std::string& url) {
    const size_t scheme = url.find("://");
    const std::string rest = scheme == std::string::npos ? url : url.substr(scheme + 3);
    const size_t slash = rest.find('/');
    return slash != std::string::npos && slash > 0;
}

}  // namespace

void WriteHardwareXml(const Hardware::DeviceList& devices, std::ostream& out) {
    std::vector<HardwareReportDevice> lines;
    for (const auto& device : devices.Devices())
        lines.push_back({device->GetBusName(), device->GetVendorId(), device->GetDeviceId(),
                         device->GetRevision(), AnsiToUtf8(device->GetName())});
    WriteHardwareXml(lines, out);
}

std::string NewReportFileName() {
    UUID uuid;
    UuidCreate(&uuid);
    RPC_CSTR text = nullptr;
    std::string name;
    if (UuidToStringA(&uuid, &text) == RPC_S_OK && text) {
        name = reinterpret_cast<const char*>(text);
        RpcStringFreeA(&text);
    }
    return name + ".xml";
}

bool PostMultipartStream(const std::string& url, const std::string& fileName, const std::string& fieldName,
                         std::istream& in, std::ostream& out, const std::function<bool()>& stop) {
    if (!HasHostAndPath(url)) return false;
    try {
        // The content: its length found at its end, then as many bytes as could be read.
        in.seekg(0, std::ios_base::end);
        const std::streamoff length = in.tellg();
        if (length < 0) return false;
        in.seekg(0, std::ios_base::beg);
        std::string content(static_cast<size_t>(length), '\0');
        in.read(content.data(), length);
        content.resize(static_cast<size_t>(in.gcount()));

        const std::string boundary = (boost::format("---------------------------%1$X") %
                                      static_cast<unsigned long long>(std::time(nullptr)))
                                         .str();
        std::string body;
        if (!qv::net::BuildMultipartBody({boundary, fieldName, fileName, "text/plain"}, content, &body))
            return false;

        qv::net::HttpRequest request = qv::net::HttpRequest::Post(url, std::move(body), kMaxFormReplyBytes);
        request.agent = "PosterAgent";
        request.headers = qv::net::MultipartContentTypeHeader(boundary) + "Accept: text/*\r\n";
        request.stop = stop;
        std::string reply;
        if (qv::net::HttpFetch(request, &reply).error != qv::net::HttpError::None) return false;

        size_t start = 0;
        while (start < reply.size()) {
            size_t end = reply.find('\n', start);
            if (end == std::string::npos) end = reply.size();
            std::string line = reply.substr(start, end - start);
            if (!line.empty() && line.back() == '\r') line.pop_back();
            out << line << "\n";
            start = end + 1;
        }
        return true;
    } catch (const std::exception&) {
        return false;
    }
}
