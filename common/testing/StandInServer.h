// A stand-in for the maker's web servers, for tests: a small HTTP server on 127.0.0.1 at a
// port of its own (the system picks it), running on threads inside the test program. It
// records every request (method, target, headers, body) and answers each path with the
// replies a test scripted for it, faults included. It speaks plain HTTP/1.1 with one
// request per connection ("Connection: close").
//
//   qv::testing::StandInServer server;
//   server.Script("/update/info", {Reply(200, "20261213000001\r\n" + server.Url("/db.ref"))});
//   server.Script("/db.ref", {Reply(200, bytes).Trickle(512, 20)});
//   auto pointed = qv::testing::PointServersAt(server);   // every maker's server is it now
//   ... run the code under test ...
//   ASSERT_EQ(server.Requests().size(), 2u);
//   EXPECT_EQ(server.Requests()[0].target, "/update/info");
//
// A path without a script is answered 404 with the body "not scripted". A request that is
// not HTTP (a TLS handshake, junk) is recorded with the method "" and its first bytes as
// the body, and its connection is closed. The destructor ends every connection, silent and
// trickling ones included, so no reply outlives its test.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "common/ServerAddresses.h"

namespace qv::testing {

// One scripted answer. Plain replies announce their length; the fault modes change how the
// body is delivered.
struct ScriptedReply {
    int status = 200;
    std::string body;
    uint64_t patternLength = 0;        // > 0: the body is this many PatternByte bytes instead
    std::vector<std::string> headers;  // further header lines, without "\r\n"
    bool announceLength = true;        // false: no Content-Length; closing ends the body
    bool chunked = false;              // chunked transfer (no Content-Length), one chunk a piece
    bool cutShort = false;             // send only sendOnly body bytes, then close
    uint64_t sendOnly = 0;
    size_t trickleBytes = 0;      // > 0: send the body this many bytes at a time ...
    uint32_t tricklePauseMs = 0;  // ... with this pause before each piece
    bool silent = false;          // read the request and never answer

    uint64_t BodyLength() const { return patternLength ? patternLength : body.size(); }

    // Fault modes, to chain on a reply: Reply(200, text).WithoutLength().
    ScriptedReply WithoutLength() const;
    ScriptedReply Chunked() const;
    // Announces the whole body but sends only its first `bytes` bytes, then closes (chunked:
    // closes without the last, empty chunk).
    ScriptedReply CutAfter(uint64_t bytes) const;
    ScriptedReply Trickle(size_t bytes, uint32_t pauseMs) const;
    ScriptedReply WithHeader(std::string line) const;
};

ScriptedReply Reply(int status, std::string body);
// A reply whose body is `length` bytes of PatternByte, made as it is sent.
ScriptedReply PatternReply(int status, uint64_t length);
// Reads the request and says nothing until the client gives up or the server stops.
ScriptedReply SilentReply();

// The byte at `offset` of a pattern body: not periodic at any power of two, so a lost or
// repeated block shows.
inline char PatternByte(uint64_t offset) {
    return static_cast<char>((offset * 7 + offset / 251) % 256);
}

struct RecordedRequest {
    std::string method;  // "GET", "POST"; empty when the bytes were not an HTTP request
    std::string target;  // path and query as sent
    std::string version;
    std::vector<std::pair<std::string, std::string>> headers;  // in the order received
    std::string body;

    // The value of the first header of that name (compared without regard to case), or "".
    std::string Header(const std::string& name) const;
    // The target's path, without the query.
    std::string Path() const;
};

class StandInServer {
  public:
    // Listens on 127.0.0.1 at a free port; fails the test (and throws) when it cannot.
    StandInServer();
    // Stops: open connections are ended, silent and trickling ones included.
    ~StandInServer();
    StandInServer(const StandInServer&) = delete;
    StandInServer& operator=(const StandInServer&) = delete;

    uint16_t Port() const;
    // "http://127.0.0.1:<port>" + pathAndQuery.
    std::string Url(const std::string& pathAndQuery) const;

    // Requests of `path` (compared without the query) get these replies in order; the last
    // one answers every request after them. Replaces an earlier script of the path.
    void Script(const std::string& path, std::vector<ScriptedReply> replies);

    // Every request so far, in the order they were read.
    std::vector<RecordedRequest> Requests() const;
    // Waits until at least `count` requests were read; false when timeoutMs passed first.
    bool WaitForRequests(size_t count, uint32_t timeoutMs) const;

  private:
    struct State;
    std::shared_ptr<State> state_;
};

// A port of 127.0.0.1 where nothing listens, held for this object's lifetime: connections
// to it are refused, and no other program (or server of this one) is given the port while
// a test relies on that.
class ClosedPort {
  public:
    ClosedPort();
    ~ClosedPort();
    ClosedPort(const ClosedPort&) = delete;
    ClosedPort& operator=(const ClosedPort&) = delete;

    uint16_t Port() const { return port_; }

  private:
    uintptr_t socket_;
    uint16_t port_ = 0;
};

// Points every maker's server at the stand-in until the returned guard ends.
class ServersPointedAt {
  public:
    explicit ServersPointedAt(const StandInServer& server);
    ~ServersPointedAt();
    ServersPointedAt(const ServersPointedAt&) = delete;
    ServersPointedAt& operator=(const ServersPointedAt&) = delete;

  private:
    qv::net::MakerServers previous_;
};

inline std::unique_ptr<ServersPointedAt> PointServersAt(const StandInServer& server) {
    return std::make_unique<ServersPointedAt>(server);
}

}  // namespace qv::testing
