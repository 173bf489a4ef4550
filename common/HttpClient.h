// The system's one web client: GET and POST over WinINet, for the update check and the
// database download, the log analysis and the uploads. Addresses come from the one place
// of the maker's servers (common/ServerAddresses.h); query values are encoded with
// UrlEncode and form bodies built with BuildMultipartBody (common/HttpText.h).
//
// What every call does:
//   - parses the whole address with InternetCrackUrl: http and https only, a port in the
//     address is used; control characters, blanks and bytes above 0x7E are refused;
//   - opens its own session (the system's proxy settings; none for a loopback host), with
//     connect, send and receive time-outs of timeoutMs each, and asks the server, not a
//     cache (INTERNET_FLAG_RELOAD | INTERNET_FLAG_NO_CACHE_WRITE);
//   - reads the status and the Content-Length (64 bits) and refuses a reply longer than
//     the call's own limit (maxReplyBytes) before reading it, or as soon as it passes the
//     limit when no length was announced;
//   - reads in blocks; before each block it asks the stop check and watches the call's
//     deadline, so a cancel is seen within one block, or within the receive time-out when
//     the server sends nothing;
//   - checks that all announced bytes arrived (Truncated otherwise). A reply without a
//     Content-Length (ended by closing, or chunked) cannot be checked so: WinINet reports
//     a connection that ends early as the end of such a body. Callers check what they got
//     (the database opens as a sealed database, the clean script deciphers).
// Nothing here runs a thread or touches a window: run calls on a worker thread.
//
//   HttpRequest request = HttpRequest::Get(servers.UpdateInfoUrl(), kUpdateInfoLimit);
//   request.agent = product.GetProductName();
//   request.stop = [&] { return bridge->IsClosing(); };
//   std::string reply;
//   HttpResult result = HttpFetch(request, &reply);
//   if (!result.Ok()) log.Write(("update check: " + std::string(HttpErrorText(result.error))).c_str());
//
//   request = HttpRequest::Get(downloadAddress, kDatabaseLimit);
//   request.deadlineMs = 0;                                     // the user cancels instead
//   request.stop = [&] { return dialog.Cancelled() || bridge->IsClosing(); };
//   request.progress = [&](uint64_t done, std::optional<uint64_t> total) { ... };
//   result = HttpDownloadToFile(request, temporaryPath);      // complete, or no file
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace qv::net {

// Why a call failed. The system's error code behind it, when there is one, is in
// HttpResult::systemError (a WinINet or Win32 code) for the log.
enum class HttpError {
    None,
    BadUrl,             // not an address InternetCrackUrl takes, no host, or unsafe bytes
    UnsupportedScheme,  // a scheme other than http and https
    BadRequest,         // a method other than GET and POST, a body with GET, a body over 4 GiB
    NoSession,          // WinINet could not open a session, connection or request handle
    ConnectFailed,      // the request did not reach the server, or no reply head came back
    TimedOut,           // a connect, send or receive time-out, or the call's deadline passed
    ReceiveFailed,      // reading the reply body failed
    BadStatus,          // a streamed reply whose status is not 200; nothing was read
    BadLength,          // a Content-Length that is not a decimal number
    TooLarge,           // the reply is longer than the call's limit
    Truncated,          // the connection ended before all announced bytes arrived
    Cancelled,          // the stop check asked to stop
    SinkFailed,         // the receiver of the body refused it (a file that cannot be written)
};

// A short English text of the error for the log ("timed out", "the reply is too large").
const char* HttpErrorText(HttpError error);

// Connect, send and receive time-outs of a call unless it names its own.
constexpr uint32_t kDefaultTimeoutMs = 5000;
// The whole call's deadline unless it names its own (0 = none).
constexpr uint32_t kDefaultDeadlineMs = 60000;

// The parts of an address that the client connects with.
struct UrlParts {
    bool secure = false;  // https
    std::string host;
    uint16_t port = 0;   // the address's port, else 80 or 443
    std::string object;  // path and query, "/" when the address has no path
};

// Splits an address; HttpError::None and parts filled, or BadUrl or UnsupportedScheme
// and parts untouched.
HttpError ParseUrl(const std::string& url, UrlParts* parts);

// True when the caller wants the call to end (a dialog's cancel, the bridge closing).
using StopCheck = std::function<bool()>;
// Called after each block: bytes received so far and the announced length, if any.
using ProgressCallback = std::function<void(uint64_t received, std::optional<uint64_t> total)>;
// Receives the body block by block; false ends the call with SinkFailed.
using BodySink = std::function<bool(const char* data, size_t length)>;

struct HttpRequest {
    std::string method = "GET";  // "GET" or "POST"
    std::string url;
    uint64_t maxReplyBytes = 0;                // the call's named limit on the reply body
    std::string agent;                         // the User-Agent name given to the session
    std::string headers;                       // further request header lines, each ended by "\r\n"
    std::string body;                          // POST only; sent as it stands, byte for byte
    uint32_t timeoutMs = kDefaultTimeoutMs;    // connect, send and receive, each
    uint32_t deadlineMs = kDefaultDeadlineMs;  // the whole call; 0 = none
    StopCheck stop;                            // may be empty
    ProgressCallback progress;                 // may be empty

    static HttpRequest Get(std::string url, uint64_t maxReplyBytes);
    static HttpRequest Post(std::string url, std::string body, uint64_t maxReplyBytes);
};

struct HttpResult {
    HttpError error = HttpError::None;
    uint32_t systemError = 0;               // the WinINet or Win32 code behind error, else 0
    int status = 0;                         // the reply's status code; 0 when none came
    std::optional<uint64_t> contentLength;  // as announced; none without the header
    uint64_t received = 0;                  // body bytes received

    // A complete reply with status 200.
    bool Ok() const { return error == HttpError::None && status == 200; }
};

// Sends the request and collects the reply body, whatever its status (the caller reads
// result.status). body is replaced only when error is None.
HttpResult HttpFetch(const HttpRequest& request, std::string* body);

// Sends the request and passes the body to sink block by block. Only a status 200 reply
// is read; any other ends with BadStatus before sink sees a byte. A reply announced longer
// than the limit ends with TooLarge, also before sink sees a byte.
HttpResult HttpStream(const HttpRequest& request, const BodySink& sink);

// HttpStream into a file. Side effects: path is created (or replaced) only once a status
// 200 reply within the limit has begun, and it is deleted again when the call fails,
// however it fails (cancel included); on success it holds the complete body.
HttpResult HttpDownloadToFile(const HttpRequest& request, const std::string& path);

}  // namespace qv::net
