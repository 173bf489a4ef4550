#include "common/testing/StandInServer.h"

#include <winsock2.h>
#include <ws2tcpip.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <map>
#include <mutex>
#include <stdexcept>
#include <thread>

namespace qv::testing {

namespace {

constexpr size_t kMaxHeadLength = 64 * 1024;
constexpr uint64_t kMaxRequestBody = 64 * 1024 * 1024;
constexpr size_t kSendBlock = 64 * 1024;
// How often waiting threads look at the stop flag.
constexpr int kPollMs = 20;
// How long a closed reply waits for the client to close its side.
constexpr int kLingerMs = 2000;

bool EqualsNoCase(const std::string& a, const std::string& b) {
    return a.size() == b.size() && _stricmp(a.c_str(), b.c_str()) == 0;
}

std::string Trim(const std::string& text) {
    const size_t first = text.find_first_not_of(" \t");
    if (first == std::string::npos) return std::string();
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

const char* ReasonPhrase(int status) {
    switch (status) {
        case 200:
            return "OK";
        case 204:
            return "No Content";
        case 301:
            return "Moved Permanently";
        case 302:
            return "Found";
        case 400:
            return "Bad Request";
        case 403:
            return "Forbidden";
        case 404:
            return "Not Found";
        case 500:
            return "Internal Server Error";
        case 503:
            return "Service Unavailable";
    }
    return "Status";
}

}  // namespace

struct StandInServer::State {
    bool winsock = false;
    SOCKET listener = INVALID_SOCKET;
    uint16_t port = 0;
    std::atomic<bool> stopping{false};

    mutable std::mutex lock;
    mutable std::condition_variable changed;
    std::vector<RecordedRequest> requests;
    std::map<std::string, std::vector<ScriptedReply>> scripts;
    std::map<std::string, size_t> served;  // replies taken per path
    std::vector<SOCKET> open;

    std::thread acceptor;
    std::vector<std::thread> connections;

    ~State();
    void Accept();
    void Serve(SOCKET client);

    // Waits up to kPollMs for the socket to become readable; false on stop.
    bool WaitReadable(SOCKET s, int timeoutMs) const;
    // Reads some bytes; 0 when the peer closed, the read failed or the server stops.
    int ReceiveSome(SOCKET s, char* buffer, int length) const;
    bool SendAll(SOCKET s, const char* data, size_t length) const;
    // Sleeps up to ms; false when the server stops meanwhile.
    bool Pause(uint32_t ms) const;
    bool ReadRequest(SOCKET s, RecordedRequest* request) const;
    void Record(RecordedRequest request);
    ScriptedReply Choose(const std::string& path);
    void Answer(SOCKET s, const ScriptedReply& reply) const;
    void WaitForClose(SOCKET s, int limitMs) const;
};

StandInServer::State::~State() {
    stopping = true;
    {
        std::lock_guard<std::mutex> hold(lock);
        changed.notify_all();
    }
    if (acceptor.joinable()) acceptor.join();
    {
        std::lock_guard<std::mutex> hold(lock);
        for (SOCKET s : open)
            if (s != INVALID_SOCKET) shutdown(s, SD_BOTH);
    }
    for (std::thread& t : connections)
        if (t.joinable()) t.join();
    if (listener != INVALID_SOCKET) closesocket(listener);
    if (winsock) WSACleanup();
}

bool StandInServer::State::WaitReadable(SOCKET s, int timeoutMs) const {
    fd_set readable;
    FD_ZERO(&readable);
    FD_SET(s, &readable);
    timeval wait = {timeoutMs / 1000, (timeoutMs % 1000) * 1000};
    return select(0, &readable, nullptr, nullptr, &wait) > 0;
}

int StandInServer::State::ReceiveSome(SOCKET s, char* buffer, int length) const {
    while (!stopping) {
        if (!WaitReadable(s, kPollMs)) continue;
        const int got = recv(s, buffer, length, 0);
        return got > 0 ? got : 0;
    }
    return 0;
}

bool StandInServer::State::SendAll(SOCKET s, const char* data, size_t length) const {
    while (length > 0) {
        if (stopping) return false;
        const int chunk = static_cast<int>(length < kSendBlock ? length : kSendBlock);
        const int sent = send(s, data, chunk, 0);
        if (sent <= 0) return false;
        data += sent;
        length -= static_cast<size_t>(sent);
    }
    return true;
}

bool StandInServer::State::Pause(uint32_t ms) const {
    std::unique_lock<std::mutex> hold(lock);
    return !changed.wait_for(hold, std::chrono::milliseconds(ms), [this] { return stopping.load(); });
}

void StandInServer::State::Accept() {
    while (!stopping) {
        if (!WaitReadable(listener, kPollMs)) continue;
        SOCKET client = accept(listener, nullptr, nullptr);
        if (client == INVALID_SOCKET) continue;
        std::lock_guard<std::mutex> hold(lock);
        open.push_back(client);
        connections.emplace_back([this, client] { Serve(client); });
    }
}

bool StandInServer::State::ReadRequest(SOCKET s, RecordedRequest* request) const {
    std::string data;
    char buffer[4096];
    size_t headEnd = std::string::npos;
    while (headEnd == std::string::npos) {
        const int got = ReceiveSome(s, buffer, sizeof buffer);
        if (got == 0) return false;
        data.append(buffer, static_cast<size_t>(got));
        // A request line starts with an upper-case method; anything else (a TLS hello)
        // is recorded as it is and not answered.
        if (data[0] < 'A' || data[0] > 'Z') {
            request->body = data;
            return true;
        }
        headEnd = data.find("\r\n\r\n");
        if (headEnd == std::string::npos && data.size() > kMaxHeadLength) return false;
    }

    size_t lineEnd = data.find("\r\n");
    const std::string line = data.substr(0, lineEnd);
    const size_t space1 = line.find(' ');
    const size_t space2 = line.find(' ', space1 == std::string::npos ? line.size() : space1 + 1);
    if (space1 == std::string::npos || space2 == std::string::npos) {
        request->body = data;
        return true;
    }
    request->method = line.substr(0, space1);
    request->target = line.substr(space1 + 1, space2 - space1 - 1);
    request->version = line.substr(space2 + 1);

    uint64_t bodyLength = 0;
    size_t at = lineEnd + 2;
    while (at < headEnd + 2) {
        lineEnd = data.find("\r\n", at);
        const std::string header = data.substr(at, lineEnd - at);
        at = lineEnd + 2;
        const size_t colon = header.find(':');
        if (colon == std::string::npos) continue;
        std::string name = header.substr(0, colon);
        std::string value = Trim(header.substr(colon + 1));
        if (EqualsNoCase(name, "Content-Length")) bodyLength = _strtoui64(value.c_str(), nullptr, 10);
        request->headers.emplace_back(std::move(name), std::move(value));
    }
    if (bodyLength > kMaxRequestBody) return false;

    request->body = data.substr(headEnd + 4);
    while (request->body.size() < bodyLength) {
        const int got = ReceiveSome(s, buffer, sizeof buffer);
        if (got == 0) return false;
        request->body.append(buffer, static_cast<size_t>(got));
    }
    request->body.resize(static_cast<size_t>(bodyLength));
    return true;
}

void StandInServer::State::Record(RecordedRequest request) {
    std::lock_guard<std::mutex> hold(lock);
    requests.push_back(std::move(request));
    changed.notify_all();
}

ScriptedReply StandInServer::State::Choose(const std::string& path) {
    std::lock_guard<std::mutex> hold(lock);
    auto script = scripts.find(path);
    if (script == scripts.end() || script->second.empty()) return Reply(404, "not scripted");
    size_t& taken = served[path];
    const size_t index = taken < script->second.size() ? taken : script->second.size() - 1;
    ++taken;
    return script->second[index];
}

void StandInServer::State::Answer(SOCKET s, const ScriptedReply& reply) const {
    const uint64_t length = reply.BodyLength();
    std::string head = "HTTP/1.1 " + std::to_string(reply.status) + " " + ReasonPhrase(reply.status) + "\r\n";
    if (reply.chunked) {
        head += "Transfer-Encoding: chunked\r\n";
    } else if (reply.announceLength) {
        head += "Content-Length: " + std::to_string(length) + "\r\n";
    }
    head += "Connection: close\r\n";
    for (const std::string& line : reply.headers) head += line + "\r\n";
    head += "\r\n";
    if (!SendAll(s, head.data(), head.size())) return;

    const uint64_t toSend = reply.cutShort && reply.sendOnly < length ? reply.sendOnly : length;
    const size_t piece = reply.trickleBytes ? reply.trickleBytes : kSendBlock;
    std::string block;
    for (uint64_t offset = 0; offset < toSend;) {
        const size_t n = static_cast<size_t>(toSend - offset < piece ? toSend - offset : piece);
        if (reply.trickleBytes && !Pause(reply.tricklePauseMs)) return;
        block.clear();
        if (reply.patternLength) {
            block.resize(n);
            for (size_t i = 0; i < n; ++i) block[i] = PatternByte(offset + i);
        } else {
            block.assign(reply.body, static_cast<size_t>(offset), n);
        }
        if (reply.chunked) {
            char size[20];
            snprintf(size, sizeof size, "%zx\r\n", n);
            block.insert(0, size);
            block += "\r\n";
        }
        if (!SendAll(s, block.data(), block.size())) return;
        offset += n;
    }
    if (reply.chunked && toSend == length) SendAll(s, "0\r\n\r\n", 5);
}

void StandInServer::State::WaitForClose(SOCKET s, int limitMs) const {
    char scratch[512];
    for (int waited = 0; !stopping && (limitMs < 0 || waited < limitMs); waited += kPollMs) {
        if (!WaitReadable(s, kPollMs)) continue;
        if (recv(s, scratch, sizeof scratch, 0) <= 0) return;
    }
}

void StandInServer::State::Serve(SOCKET client) {
    RecordedRequest request;
    if (ReadRequest(client, &request)) {
        const bool http = !request.method.empty();
        const std::string path = request.Path();
        Record(std::move(request));
        if (http) {
            const ScriptedReply reply = Choose(path);
            if (reply.silent) {
                WaitForClose(client, -1);
            } else {
                Answer(client, reply);
            }
        }
    }
    shutdown(client, SD_SEND);
    WaitForClose(client, kLingerMs);
    std::lock_guard<std::mutex> hold(lock);
    for (SOCKET& s : open)
        if (s == client) s = INVALID_SOCKET;
    closesocket(client);
}

ScriptedReply ScriptedReply::WithoutLength() const {
    ScriptedReply copy = *this;
    copy.announceLength = false;
    return copy;
}

ScriptedReply ScriptedReply::Chunked() const {
    ScriptedReply copy = *this;
    copy.chunked = true;
    return copy;
}

ScriptedReply ScriptedReply::CutAfter(uint64_t bytes) const {
    ScriptedReply copy = *this;
    copy.cutShort = true;
    copy.sendOnly = bytes;
    return copy;
}

ScriptedReply ScriptedReply::Trickle(size_t bytes, uint32_t pauseMs) const {
    ScriptedReply copy = *this;
    copy.trickleBytes = bytes;
    copy.tricklePauseMs = pauseMs;
    return copy;
}

ScriptedReply ScriptedReply::WithHeader(std::string line) const {
    ScriptedReply copy = *this;
    copy.headers.push_back(std::move(line));
    return copy;
}

ScriptedReply Reply(int status, std::string body) {
    ScriptedReply reply;
    reply.status = status;
    reply.body = std::move(body);
    return reply;
}

ScriptedReply PatternReply(int status, uint64_t length) {
    ScriptedReply reply;
    reply.status = status;
    reply.patternLength = length;
    return reply;
}

ScriptedReply SilentReply() {
    ScriptedReply reply;
    reply.silent = true;
    return reply;
}

std::string RecordedRequest::Header(const std::string& name) const {
    for (const auto& header : headers)
        if (EqualsNoCase(header.first, name)) return header.second;
    return std::string();
}

std::string RecordedRequest::Path() const {
    return target.substr(0, target.find('?'));
}

StandInServer::StandInServer() : state_(std::make_shared<State>()) {
    State& state = *state_;
    WSADATA data;
    if (WSAStartup(MAKEWORD(2, 2), &data) != 0) throw std::runtime_error("stand-in server: no Winsock");
    state.winsock = true;
    state.listener = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = 0;
    int length = sizeof address;
    if (state.listener == INVALID_SOCKET ||
        bind(state.listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        listen(state.listener, SOMAXCONN) != 0 ||
        getsockname(state.listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        throw std::runtime_error("stand-in server: cannot listen on 127.0.0.1, error " +
                                 std::to_string(WSAGetLastError()));
    }
    state.port = ntohs(address.sin_port);
    state.acceptor = std::thread([&state] { state.Accept(); });
}

StandInServer::~StandInServer() = default;

ClosedPort::ClosedPort() : socket_(INVALID_SOCKET) {
    WSADATA data;
    if (WSAStartup(MAKEWORD(2, 2), &data) != 0) throw std::runtime_error("closed port: no Winsock");
    socket_ = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int length = sizeof address;
    // Bound and never listening: the port is this object's, and a connection is refused.
    if (socket_ == INVALID_SOCKET ||
        bind(socket_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        getsockname(socket_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        const int error = WSAGetLastError();
        if (socket_ != INVALID_SOCKET) closesocket(socket_);
        WSACleanup();
        throw std::runtime_error("closed port: cannot bind on 127.0.0.1, error " + std::to_string(error));
    }
    port_ = ntohs(address.sin_port);
}

ClosedPort::~ClosedPort() {
    closesocket(socket_);
    WSACleanup();
}

uint16_t StandInServer::Port() const {
    return state_->port;
}

std::string StandInServer::Url(const std::string& pathAndQuery) const {
    return "http://127.0.0.1:" + std::to_string(state_->port) + pathAndQuery;
}

void StandInServer::Script(const std::string& path, std::vector<ScriptedReply> replies) {
    std::lock_guard<std::mutex> hold(state_->lock);
    state_->scripts[path] = std::move(replies);
    state_->served[path] = 0;
}

std::vector<RecordedRequest> StandInServer::Requests() const {
    std::lock_guard<std::mutex> hold(state_->lock);
    return state_->requests;
}

bool StandInServer::WaitForRequests(size_t count, uint32_t timeoutMs) const {
    std::unique_lock<std::mutex> hold(state_->lock);
    return state_->changed.wait_for(hold, std::chrono::milliseconds(timeoutMs),
                                    [&] { return state_->requests.size() >= count; });
}

ServersPointedAt::ServersPointedAt(const StandInServer& server) {
    const qv::net::ServerAddress here{"127.0.0.1", server.Port()};
    qv::net::MakerServers servers;
    servers.update = servers.cleanScript = servers.logResults = servers.hardware = servers.samples =
        servers.scanResults = servers.web = here;
    previous_ = qv::net::SetCurrentServers(servers);
}

ServersPointedAt::~ServersPointedAt() {
    qv::net::SetCurrentServers(previous_);
}

}  // namespace qv::testing
