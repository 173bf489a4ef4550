#include "common/HttpClient.h"

#include <windows.h>
#include <wininet.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "common/Handle.h"
#include "common/InternetHandle.h"

namespace qv::net {

namespace {

// The largest block read at a time; smaller when less has arrived.
constexpr DWORD kBlockLength = 64 * 1024;

const DWORD kRequestFlags = INTERNET_FLAG_RELOAD | INTERNET_FLAG_NO_CACHE_WRITE | INTERNET_FLAG_NO_UI;

bool IsSafeUrlByte(unsigned char c) {
    return c > 0x20 && c < 0x7F;
}

bool IsLoopbackHost(const std::string& host) {
    if (_stricmp(host.c_str(), "localhost") == 0 || host == "::1" || host == "[::1]") return true;
    if (host.compare(0, 4, "127.") != 0) return false;
    for (char c : host)
        if (c != '.' && (c < '0' || c > '9')) return false;
    return true;
}

// The port as the address writes it, when it writes one: 1 to 65535 in decimal digits.
// (Some InternetCrackUrl implementations wrap or cut a port they cannot hold.)
bool PortTextIsValid(const std::string& url) {
    const size_t scheme = url.find("://");
    if (scheme == std::string::npos) return true;
    const size_t begin = scheme + 3;
    const size_t end = url.find_first_of("/?#", begin);
    std::string authority = url.substr(begin, end == std::string::npos ? std::string::npos : end - begin);
    const size_t at = authority.rfind('@');
    if (at != std::string::npos) authority.erase(0, at + 1);
    const size_t bracket = authority.rfind(']');
    const size_t colon = authority.rfind(':');
    if (colon == std::string::npos || (bracket != std::string::npos && colon < bracket)) return true;
    const std::string port = authority.substr(colon + 1);
    if (port.empty() || port.size() > 5 || port.find_first_not_of("0123456789") != std::string::npos)
        return false;
    const unsigned long value = strtoul(port.c_str(), nullptr, 10);
    return value >= 1 && value <= 65535;
}

// Reads a Content-Length text: decimal digits only, no overflow.
bool ParseLength(const char* text, uint64_t* length) {
    while (*text == ' ') ++text;
    if (*text < '0' || *text > '9') return false;
    uint64_t value = 0;
    for (; *text >= '0' && *text <= '9'; ++text) {
        const uint64_t digit = static_cast<uint64_t>(*text - '0');
        if (value > (UINT64_MAX - digit) / 10) return false;
        value = value * 10 + digit;
    }
    while (*text == ' ') ++text;
    if (*text != '\0') return false;
    *length = value;
    return true;
}

void SetTimeouts(HINTERNET handle, DWORD timeoutMs) {
    DWORD value = timeoutMs;
    InternetSetOptionA(handle, INTERNET_OPTION_CONNECT_TIMEOUT, &value, sizeof value);
    InternetSetOptionA(handle, INTERNET_OPTION_SEND_TIMEOUT, &value, sizeof value);
    InternetSetOptionA(handle, INTERNET_OPTION_RECEIVE_TIMEOUT, &value, sizeof value);
    DWORD retries = 1;
    InternetSetOptionA(handle, INTERNET_OPTION_CONNECT_RETRIES, &retries, sizeof retries);
}

// One call: its handles, its limits and its result so far.
class Transfer {
  public:
    explicit Transfer(const HttpRequest& request)
        : request_(request), start_(GetTickCount64()), stepStart_(start_) {}

    // Sends the request and reads the reply's head. False with result() filled on failure.
    bool Open();
    // Ends with BadStatus unless the status is 200; with TooLarge when the announced
    // length passes the limit.
    bool AcceptForStreaming();
    // Reads the whole body into sink. False with result() filled on failure.
    bool ReadBody(const BodySink& sink);

    HttpResult& result() { return result_; }

  private:
    bool Fail(HttpError error, DWORD systemError = 0) {
        result_.error = error;
        result_.systemError = systemError;
        return false;
    }
    // Fails with TimedOut when the step that failed waited out its time-out, with
    // otherwise for anything else. WinINet names a time-out ERROR_INTERNET_TIMEOUT; some
    // implementations pass on the socket's WSAETIMEDOUT or report the connection as
    // aborted, so a step that failed only after waiting the whole time-out counts too.
    bool FailSystem(HttpError otherwise) {
        const DWORD code = GetLastError();
        return Fail(IsTimeOut(code) ? HttpError::TimedOut : otherwise, code);
    }
    bool IsTimeOut(DWORD code) const {
        return code == ERROR_INTERNET_TIMEOUT || code == WSAETIMEDOUT || code == ERROR_TIMEOUT ||
               GetTickCount64() - stepStart_ >= request_.timeoutMs;
    }
    // Marks the start of a step that may wait up to the time-out.
    void BeginStep() { stepStart_ = GetTickCount64(); }
    // Checked before each step that may wait: the caller's stop and the deadline.
    bool MayGoOn() {
        if (request_.stop && request_.stop()) return Fail(HttpError::Cancelled);
        if (request_.deadlineMs != 0 && GetTickCount64() - start_ >= request_.deadlineMs)
            return Fail(HttpError::TimedOut);
        return true;
    }
    bool ReadHead();

    const HttpRequest& request_;
    const ULONGLONG start_;
    ULONGLONG stepStart_;
    HttpResult result_;
    InternetHandle session_;
    InternetHandle connection_;
    InternetHandle handle_;
};

bool Transfer::Open() {
    UrlParts url;
    const HttpError parsed = ParseUrl(request_.url, &url);
    if (parsed != HttpError::None) return Fail(parsed);
    const bool post = request_.method == "POST";
    if (!post && request_.method != "GET") return Fail(HttpError::BadRequest);
    if ((!post && !request_.body.empty()) || request_.body.size() > MAXDWORD)
        return Fail(HttpError::BadRequest);
    if (!MayGoOn()) return false;

    // A proxy cannot reach this machine's own loopback address, so it gets none.
    BeginStep();
    const DWORD access = IsLoopbackHost(url.host) ? INTERNET_OPEN_TYPE_DIRECT : INTERNET_OPEN_TYPE_PRECONFIG;
    session_.reset(InternetOpenA(request_.agent.empty() ? nullptr : request_.agent.c_str(), access, nullptr,
                                 nullptr, 0));
    if (!session_) return FailSystem(HttpError::NoSession);
    SetTimeouts(session_.get(), request_.timeoutMs);

    connection_.reset(InternetConnectA(session_.get(), url.host.c_str(), url.port, nullptr, nullptr,
                                       INTERNET_SERVICE_HTTP, 0, 0));
    if (!connection_) return FailSystem(HttpError::NoSession);
    SetTimeouts(connection_.get(), request_.timeoutMs);

    const DWORD flags = kRequestFlags | (url.secure ? INTERNET_FLAG_SECURE : 0);
    handle_.reset(HttpOpenRequestA(connection_.get(), request_.method.c_str(), url.object.c_str(), nullptr,
                                   nullptr, nullptr, flags, 0));
    if (!handle_) return FailSystem(HttpError::NoSession);
    SetTimeouts(handle_.get(), request_.timeoutMs);

    const char* headers = request_.headers.empty() ? nullptr : request_.headers.c_str();
    void* body = request_.body.empty() ? nullptr : const_cast<char*>(request_.body.data());
    BeginStep();
    if (!HttpSendRequestA(handle_.get(), headers, static_cast<DWORD>(request_.headers.size()), body,
                          static_cast<DWORD>(request_.body.size()))) {
        return FailSystem(HttpError::ConnectFailed);
    }
    return ReadHead();
}

bool Transfer::ReadHead() {
    DWORD status = 0;
    DWORD size = sizeof status;
    if (!HttpQueryInfoA(handle_.get(), HTTP_QUERY_STATUS_CODE | HTTP_QUERY_FLAG_NUMBER, &status, &size,
                        nullptr))
        return FailSystem(HttpError::ConnectFailed);
    result_.status = static_cast<int>(status);

    char text[64] = {};
    size = sizeof text - 1;
    if (HttpQueryInfoA(handle_.get(), HTTP_QUERY_CONTENT_LENGTH, text, &size, nullptr)) {
        text[size < sizeof text ? size : sizeof text - 1] = '\0';
        uint64_t length = 0;
        if (!ParseLength(text, &length)) return Fail(HttpError::BadLength);
        result_.contentLength = length;
    } else if (GetLastError() == ERROR_INSUFFICIENT_BUFFER) {
        return Fail(HttpError::BadLength);
    }
    if (result_.contentLength && *result_.contentLength > request_.maxReplyBytes)
        return Fail(HttpError::TooLarge);
    return true;
}

bool Transfer::AcceptForStreaming() {
    if (result_.status != 200) return Fail(HttpError::BadStatus);
    return true;
}

bool Transfer::ReadBody(const BodySink& sink) {
    std::vector<char> block(kBlockLength);
    for (;;) {
        if (!MayGoOn()) return false;
        DWORD available = 0;
        BeginStep();
        if (!InternetQueryDataAvailable(handle_.get(), &available, 0, 0)) {
            const DWORD code = GetLastError();
            if (!IsTimeOut(code) && result_.contentLength && result_.received < *result_.contentLength)
                return Fail(HttpError::Truncated, code);
            SetLastError(code);
            return FailSystem(HttpError::ReceiveFailed);
        }
        if (available == 0) break;
        DWORD read = 0;
        BeginStep();
        if (!InternetReadFile(handle_.get(), block.data(),
                              available < kBlockLength ? available : kBlockLength, &read)) {
            return FailSystem(HttpError::ReceiveFailed);
        }
        if (read == 0) break;
        if (read > request_.maxReplyBytes - result_.received) return Fail(HttpError::TooLarge);
        if (!sink(block.data(), read)) return Fail(HttpError::SinkFailed, GetLastError());
        result_.received += read;
        if (request_.progress) request_.progress(result_.received, result_.contentLength);
    }
    if (result_.contentLength && result_.received < *result_.contentLength) return Fail(HttpError::Truncated);
    return true;
}

}  // namespace

const char* HttpErrorText(HttpError error) {
    switch (error) {
        case HttpError::None:
            return "no error";
        case HttpError::BadUrl:
            return "not a valid web address";
        case HttpError::UnsupportedScheme:
            return "not an http or https address";
        case HttpError::BadRequest:
            return "malformed request";
        case HttpError::NoSession:
            return "no Internet session";
        case HttpError::ConnectFailed:
            return "the server could not be reached";
        case HttpError::TimedOut:
            return "timed out";
        case HttpError::ReceiveFailed:
            return "the reply could not be read";
        case HttpError::BadStatus:
            return "the server did not answer 200 OK";
        case HttpError::BadLength:
            return "the reply's length is malformed";
        case HttpError::TooLarge:
            return "the reply is too large";
        case HttpError::Truncated:
            return "the reply ended early";
        case HttpError::Cancelled:
            return "cancelled";
        case HttpError::SinkFailed:
            return "the reply could not be stored";
    }
    return "unknown error";
}

HttpError ParseUrl(const std::string& url, UrlParts* parts) {
    if (url.empty() || url.size() > INTERNET_MAX_URL_LENGTH) return HttpError::BadUrl;
    for (char c : url)
        if (!IsSafeUrlByte(static_cast<unsigned char>(c))) return HttpError::BadUrl;

    // Lengths without buffers: InternetCrackUrl points into url itself, so nothing is cut.
    URL_COMPONENTSA components = {};
    components.dwStructSize = sizeof components;
    components.dwSchemeLength = 1;
    components.dwHostNameLength = 1;
    components.dwUrlPathLength = 1;
    components.dwExtraInfoLength = 1;
    if (!InternetCrackUrlA(url.c_str(), static_cast<DWORD>(url.size()), 0, &components))
        return HttpError::BadUrl;
    const std::string scheme(components.lpszScheme ? components.lpszScheme : "", components.dwSchemeLength);
    if (_stricmp(scheme.c_str(), "http") != 0 && _stricmp(scheme.c_str(), "https") != 0)
        return HttpError::UnsupportedScheme;
    if (!components.lpszHostName || components.dwHostNameLength == 0 || components.nPort == 0 ||
        !PortTextIsValid(url)) {
        return HttpError::BadUrl;
    }

    UrlParts out;
    out.secure = _stricmp(scheme.c_str(), "https") == 0;
    out.host.assign(components.lpszHostName, components.dwHostNameLength);
    out.port = components.nPort;
    if (components.lpszUrlPath) out.object.assign(components.lpszUrlPath, components.dwUrlPathLength);
    if (components.lpszExtraInfo) out.object.append(components.lpszExtraInfo, components.dwExtraInfoLength);
    out.object.erase(std::min(out.object.find('#'), out.object.size()));  // the fragment stays here
    if (out.object.empty() || out.object[0] != '/') out.object.insert(0, "/");
    *parts = std::move(out);
    return HttpError::None;
}

HttpRequest HttpRequest::Get(std::string url, uint64_t maxReplyBytes) {
    HttpRequest request;
    request.url = std::move(url);
    request.maxReplyBytes = maxReplyBytes;
    return request;
}

HttpRequest HttpRequest::Post(std::string url, std::string body, uint64_t maxReplyBytes) {
    HttpRequest request = Get(std::move(url), maxReplyBytes);
    request.method = "POST";
    request.body = std::move(body);
    return request;
}

HttpResult HttpFetch(const HttpRequest& request, std::string* body) {
    Transfer transfer(request);
    std::string collected;
    if (transfer.Open() && transfer.ReadBody([&](const char* data, size_t length) {
            collected.append(data, length);
            return true;
        })) {
        *body = std::move(collected);
    }
    return transfer.result();
}

HttpResult HttpStream(const HttpRequest& request, const BodySink& sink) {
    Transfer transfer(request);
    if (transfer.Open() && transfer.AcceptForStreaming()) transfer.ReadBody(sink);
    return transfer.result();
}

HttpResult HttpDownloadToFile(const HttpRequest& request, const std::string& path) {
    Transfer transfer(request);
    if (!transfer.Open() || !transfer.AcceptForStreaming()) return transfer.result();

    FileHandle file(
        CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) {
        transfer.result().error = HttpError::SinkFailed;
        transfer.result().systemError = GetLastError();
        return transfer.result();
    }
    bool complete = transfer.ReadBody([&](const char* data, size_t length) {
        DWORD written = 0;
        return WriteFile(file.get(), data, static_cast<DWORD>(length), &written, nullptr) &&
               written == length;
    });
    if (complete && !FlushFileBuffers(file.get())) {
        transfer.result().error = HttpError::SinkFailed;
        transfer.result().systemError = GetLastError();
        complete = false;
    }
    file.reset();
    if (!complete) DeleteFileA(path.c_str());
    return transfer.result();
}

}  // namespace qv::net
