// The web client against the stand-in server: replies whole, without a length, cut short,
// trickling, silent, refused and oversized; downloads into files; posts byte for byte.
// Time bounds are generous: they tell "returns" from "hangs", not fast from slow.
#include "common/HttpClient.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "common/FileIo.h"
#include "common/Handle.h"
#include "common/HttpText.h"
#include "common/ServerAddresses.h"
#include "common/testing/StandInServer.h"
#include "common/testing/TestFolders.h"

namespace {

using qv::net::HttpDownloadToFile;
using qv::net::HttpError;
using qv::net::HttpFetch;
using qv::net::HttpRequest;
using qv::net::HttpResult;
using qv::net::HttpStream;
using qv::testing::ClosedPort;
using qv::testing::PatternReply;
using qv::testing::Reply;
using qv::testing::ScriptedReply;
using qv::testing::StandInServer;

std::string Pattern(uint64_t length) {
    std::string bytes(static_cast<size_t>(length), '\0');
    for (uint64_t i = 0; i < length; ++i) bytes[static_cast<size_t>(i)] = qv::testing::PatternByte(i);
    return bytes;
}

ULONGLONG Since(ULONGLONG start) {
    return GetTickCount64() - start;
}

class HttpClientTest : public ::testing::Test {
  protected:
    void SetUp() override {
        char temp[MAX_PATH];
        GetTempPathA(MAX_PATH, temp);
        folder_ = std::string(temp) + "QvHttp-" + std::to_string(GetCurrentProcessId());
        CreateDirectoryA(folder_.c_str(), nullptr);
    }
    void TearDown() override { qv::testing::RemoveTree(folder_); }

    static bool Exists(const std::string& path) {
        return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
    }

    StandInServer server_;
    std::string folder_;
};

TEST(HttpUrl, ParsesHostPortAndObject) {
    struct Case {
        std::string url;
        HttpError error;
        bool secure = false;
        std::string host = "";
        uint16_t port = 0;
        std::string object = "";
    };
    const Case cases[] = {
        {"http://127.0.0.1:8080/parser/get_cs2?ID=7", HttpError::None, false, "127.0.0.1", 8080,
         "/parser/get_cs2?ID=7"},
        {"http://update.quellivarno.com", HttpError::None, false, "update.quellivarno.com", 80, "/"},
        {"HTTP://Host:81/a/b.ref", HttpError::None, false, "Host", 81, "/a/b.ref"},
        {"https://secure.example/db?v=1", HttpError::None, true, "secure.example", 443, "/db?v=1"},
        {"https://secure.example:8443/", HttpError::None, true, "secure.example", 8443, "/"},
        {"http://h:65535?x=1#part", HttpError::None, false, "h", 65535, "/?x=1"},
        {"http://h/report.php#top", HttpError::None, false, "h", 80, "/report.php"},
        {"ftp://files.example/db.ref", HttpError::UnsupportedScheme},
        {"file:///C:/Windows/win.ini", HttpError::UnsupportedScheme},
        {"", HttpError::BadUrl},
        {"update.quellivarno.com/update/info", HttpError::BadUrl},
        {"http:///update/info", HttpError::BadUrl},
        {"http://host/a b", HttpError::BadUrl},
        {"http://host/x\r\nHost: elsewhere", HttpError::BadUrl},
        {"http://host/\xE9t\xE9", HttpError::BadUrl},
        {"http://host:0/", HttpError::BadUrl},
        {"http://host:65536/", HttpError::BadUrl},
        {"http://host:99999/", HttpError::BadUrl},
        {"http://host:-1/", HttpError::BadUrl},
        {"http://host:8x/", HttpError::BadUrl},
        {"http://host:/", HttpError::BadUrl},
    };
    for (const Case& c : cases) {
        qv::net::UrlParts parts;
        parts.host = "untouched";
        ASSERT_EQ(qv::net::ParseUrl(c.url, &parts), c.error) << c.url;
        if (c.error != HttpError::None) {
            EXPECT_EQ(parts.host, "untouched") << c.url;
            continue;
        }
        EXPECT_EQ(parts.secure, c.secure) << c.url;
        EXPECT_EQ(parts.host, c.host) << c.url;
        EXPECT_EQ(parts.port, c.port) << c.url;
        EXPECT_EQ(parts.object, c.object) << c.url;
    }
}

TEST(StandInServer, RepliesInScriptedOrderAndRecordsEachRequest) {
    StandInServer server;
    server.Script("/parser/get_cs2", {Reply(200, "404"), Reply(200, "403"), Reply(200, "script")});
    const auto fetch = [&](const std::string& target) {
        HttpRequest request = HttpRequest::Get(server.Url(target), 100);
        request.agent = "StandInCheck";
        std::string body;
        const HttpResult result = HttpFetch(request, &body);
        return std::to_string(result.status) + " " + body;
    };
    std::vector<std::string> replies;
    for (int poll = 1; poll <= 4; ++poll)
        replies.push_back(fetch("/parser/get_cs2?ID=" + std::to_string(poll)));
    replies.push_back(fetch("/elsewhere"));
    server.Script("/parser/get_cs2", {Reply(200, "again")});  // a new script starts over
    replies.push_back(fetch("/parser/get_cs2?ID=5"));
    EXPECT_EQ(replies, (std::vector<std::string>{"200 404", "200 403", "200 script", "200 script",
                                                 "404 not scripted", "200 again"}));

    EXPECT_TRUE(server.WaitForRequests(6, 1000));
    EXPECT_FALSE(server.WaitForRequests(7, 100));
    const auto requests = server.Requests();
    ASSERT_EQ(requests.size(), 6u);
    EXPECT_EQ(requests[1].target, "/parser/get_cs2?ID=2");
    EXPECT_EQ(requests[1].Path(), "/parser/get_cs2");
    EXPECT_EQ(requests[4].Path(), "/elsewhere");
    EXPECT_EQ(requests[0].Header("user-agent"), "StandInCheck");
    EXPECT_EQ(requests[0].Header("No-Such-Header"), "");
}

// Fetch collects the body whatever the status; faults of the reply are errors, and the
// body is only handed over when the reply was complete.
TEST_F(HttpClientTest, FetchReadsWholeRepliesAndNamesEveryFault) {
    const std::string updateInfo = "20261212000001\r\nhttp://127.0.0.1/DataBase.ref\r\n";
    struct Case {
        const char* name;
        ScriptedReply reply;
        uint64_t limit;
        HttpError error;
        int status;
        std::string body = "";  // expected when error is None
    };
    const Case cases[] = {
        {"with length", Reply(200, updateInfo), 4096, HttpError::None, 200, updateInfo},
        {"without length", Reply(200, updateInfo).WithoutLength(), 4096, HttpError::None, 200, updateInfo},
        {"empty", Reply(200, ""), 4096, HttpError::None, 200, ""},
        {"empty without length", Reply(200, "").WithoutLength(), 4096, HttpError::None, 200, ""},
        {"not found", Reply(404, "404"), 4096, HttpError::None, 404, "404"},
        {"server error", Reply(500, "failed"), 4096, HttpError::None, 500, "failed"},
        {"trickling", Reply(200, updateInfo).Trickle(5, 10), 4096, HttpError::None, 200, updateInfo},
        {"chunked", Reply(200, updateInfo).Chunked().Trickle(7, 5), 4096, HttpError::None, 200, updateInfo},
        {"exactly the limit", PatternReply(200, 65536), 65536, HttpError::None, 200, Pattern(65536)},
        {"exactly the limit without length", PatternReply(200, 65536).WithoutLength(), 65536, HttpError::None,
         200, Pattern(65536)},
        {"cut short", Reply(200, Pattern(1000)).CutAfter(400), 4096, HttpError::Truncated, 200},
        {"cut before the body", Reply(200, Pattern(1000)).CutAfter(0), 4096, HttpError::Truncated, 200},
        {"announced over the limit", PatternReply(200, 65537), 65536, HttpError::TooLarge, 200},
        {"over the limit without length", PatternReply(200, 1 << 20).WithoutLength(), 65536,
         HttpError::TooLarge, 200},
        {"50 MB announced", PatternReply(200, 50u << 20), 65536, HttpError::TooLarge, 200},
    };
    for (const Case& c : cases) {
        server_.Script("/case", {c.reply});
        std::string body = "untouched";
        const HttpResult result = HttpFetch(HttpRequest::Get(server_.Url("/case"), c.limit), &body);
        EXPECT_EQ(result.error, c.error) << c.name << ": " << qv::net::HttpErrorText(result.error);
        EXPECT_EQ(result.status, c.status) << c.name;
        EXPECT_LE(result.received, c.limit) << c.name;
        if (c.error == HttpError::None) {
            EXPECT_EQ(body, c.body) << c.name;
            EXPECT_EQ(result.received, c.body.size()) << c.name;
            EXPECT_EQ(result.Ok(), c.status == 200) << c.name;
            const std::optional<uint64_t> announced = c.reply.announceLength && !c.reply.chunked
                                                          ? std::optional<uint64_t>(c.body.size())
                                                          : std::nullopt;
            EXPECT_EQ(result.contentLength, announced) << c.name;
        } else {
            EXPECT_EQ(body, "untouched") << c.name;
            EXPECT_FALSE(result.Ok()) << c.name;
        }
    }
    EXPECT_EQ(server_.Requests().size(), std::size(cases));
}

TEST_F(HttpClientTest, QueriesAreAnsweredByTheServerNotACache) {
    // The first reply invites any cache to keep it for an hour.
    server_.Script("/update/info", {Reply(200, "first")
                                        .WithHeader("Cache-Control: public, max-age=3600")
                                        .WithHeader("Expires: Thu, 01 Jan 2099 00:00:00 GMT"),
                                    Reply(200, "second")});
    const std::string url = server_.Url("/update/info");
    std::string first, second;
    ASSERT_EQ(HttpFetch(HttpRequest::Get(url, 100), &first).error, HttpError::None);
    ASSERT_EQ(HttpFetch(HttpRequest::Get(url, 100), &second).error, HttpError::None);
    EXPECT_EQ(first, "first");
    EXPECT_EQ(second, "second");
    EXPECT_EQ(server_.Requests().size(), 2u);
}

// Every address of the one place reaches the stand-in once it is pointed at it, with the
// query encoded and the agent named.
TEST_F(HttpClientTest, RequestsReachTheStandInThroughTheServerAddresses) {
    auto pointed = qv::testing::PointServersAt(server_);
    server_.Script("/parser/get_cs2", {Reply(200, "404")});
    HttpRequest request = HttpRequest::Get(qv::net::CurrentServers().CleanScriptUrl("a+b c&d"), 1024);
    request.agent = "Quellivarno";
    std::string body;
    ASSERT_TRUE(HttpFetch(request, &body).Ok());
    EXPECT_EQ(body, "404");
    const auto requests = server_.Requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "GET");
    EXPECT_EQ(requests[0].target, "/parser/get_cs2?ID=a%2Bb+c%26d");
    EXPECT_EQ(requests[0].Header("User-Agent"), "Quellivarno");
    EXPECT_EQ(requests[0].Header("Host"), "127.0.0.1:" + std::to_string(server_.Port()));
}

TEST_F(HttpClientTest, PostSendsTheBodyByteForByte) {
    server_.Script("/services/postfile.php", {Reply(200, "1\n")});
    std::string content;
    for (int round = 0; round < 3; ++round)
        for (int b = 0; b < 256; ++b) content += static_cast<char>(b);
    const std::string boundary = "---------------------------7d13a23b368";
    std::string body;
    ASSERT_TRUE(qv::net::BuildMultipartBody(
        {boundary, "userfile", "C:\\x\\sample.exe", "application/octet-stream"}, content, &body));
    HttpRequest request = HttpRequest::Post(server_.Url("/services/postfile.php?section=o4"), body, 65536);
    request.agent = "Upload";
    request.headers = "Accept: text/*\r\n" + qv::net::MultipartContentTypeHeader(boundary);
    std::string reply;
    const HttpResult result = HttpFetch(request, &reply);
    ASSERT_TRUE(result.Ok()) << qv::net::HttpErrorText(result.error);
    EXPECT_EQ(reply, "1\n");

    const auto requests = server_.Requests();
    ASSERT_EQ(requests.size(), 1u);
    const qv::testing::RecordedRequest& sent = requests[0];
    EXPECT_EQ(sent.method, "POST");
    EXPECT_EQ(sent.target, "/services/postfile.php?section=o4");
    EXPECT_EQ(sent.Header("Content-Length"), std::to_string(body.size()));
    EXPECT_EQ(sent.Header("Content-Type"), "multipart/form-data; boundary=" + boundary);
    EXPECT_EQ(sent.Header("Accept"), "text/*");
    EXPECT_EQ(sent.body.size(), body.size());
    EXPECT_TRUE(sent.body == body);

    // A request the client cannot send as asked is refused before anything is sent.
    HttpRequest bodyWithGet = HttpRequest::Get(server_.Url("/x"), 10);
    bodyWithGet.body = "data";
    HttpRequest put = HttpRequest::Post(server_.Url("/x"), "data", 10);
    put.method = "PUT";
    EXPECT_EQ(HttpFetch(bodyWithGet, &reply).error, HttpError::BadRequest);
    EXPECT_EQ(HttpFetch(put, &reply).error, HttpError::BadRequest);
    EXPECT_EQ(server_.Requests().size(), 1u);
}

// A download reaches its file only whole: any failure leaves no file, and a reply that is
// not a 200 never creates one.
TEST_F(HttpClientTest, DownloadsWriteTheFileOnlyWhenTheReplyIsComplete) {
    const uint64_t length = (3u << 20) + 17;
    struct Case {
        const char* name;
        ScriptedReply reply;
        HttpError error;
    };
    const Case cases[] = {
        {"whole", PatternReply(200, length), HttpError::None},
        {"without length", PatternReply(200, length).WithoutLength(), HttpError::None},
        {"cut short", PatternReply(200, length).CutAfter(length / 2), HttpError::Truncated},
        {"not found page", Reply(404, "404"), HttpError::BadStatus},
        {"right length, wrong status", PatternReply(500, length), HttpError::BadStatus},
        {"over the limit", PatternReply(200, length + 1).WithoutLength(), HttpError::TooLarge},
        {"announced over the limit", PatternReply(200, length + 1), HttpError::TooLarge},
    };
    const std::string path = folder_ + "\\DataBaseNew.tmp";
    for (const Case& c : cases) {
        server_.Script("/DataBase.ref", {c.reply});
        std::vector<std::pair<uint64_t, std::optional<uint64_t>>> progress;
        HttpRequest request = HttpRequest::Get(server_.Url("/DataBase.ref"), length);
        request.progress = [&](uint64_t done, std::optional<uint64_t> total) {
            progress.emplace_back(done, total);
        };
        const HttpResult result = HttpDownloadToFile(request, path);
        EXPECT_EQ(result.error, c.error) << c.name << ": " << qv::net::HttpErrorText(result.error);
        if (c.error != HttpError::None) {
            EXPECT_FALSE(Exists(path)) << c.name;
            continue;
        }
        std::string written;
        ASSERT_EQ(ReadTextFile(path, written, length + 1), ERROR_SUCCESS) << c.name;
        EXPECT_TRUE(written == Pattern(length)) << c.name;
        ASSERT_FALSE(progress.empty()) << c.name;
        for (size_t i = 1; i < progress.size(); ++i) EXPECT_GT(progress[i].first, progress[i - 1].first);
        EXPECT_EQ(progress.back().first, length) << c.name;
        EXPECT_EQ(progress.back().second,
                  c.reply.announceLength ? std::optional<uint64_t>(length) : std::nullopt)
            << c.name;
        DeleteFileA(path.c_str());
    }

    // A refused reply leaves a file that was there before as it was.
    ASSERT_EQ(WriteTextFile(path, "older"), ERROR_SUCCESS);
    server_.Script("/DataBase.ref", {Reply(403, "403")});
    EXPECT_EQ(HttpDownloadToFile(HttpRequest::Get(server_.Url("/DataBase.ref"), length), path).error,
              HttpError::BadStatus);
    std::string kept;
    ASSERT_EQ(ReadTextFile(path, kept, 100), ERROR_SUCCESS);
    EXPECT_EQ(kept, "older");

    // A receiver that cannot store the body ends the call.
    server_.Script("/DataBase.ref", {PatternReply(200, 100000)});
    size_t calls = 0;
    const HttpResult refused = HttpStream(HttpRequest::Get(server_.Url("/DataBase.ref"), 100000),
                                          [&](const char*, size_t) { return ++calls < 1; });
    EXPECT_EQ(refused.error, HttpError::SinkFailed);
    EXPECT_EQ(calls, 1u);
}

TEST_F(HttpClientTest, CancelEndsATricklingDownloadPromptly) {
    // Uncancelled, this reply would take over an hour.
    server_.Script("/DataBase.ref", {PatternReply(200, 400000).Trickle(10, 100)});
    std::atomic<bool> cancelled{false};
    std::atomic<uint64_t> before{0};
    HttpRequest request = HttpRequest::Get(server_.Url("/DataBase.ref"), 400000);
    request.deadlineMs = 30000;  // a client that missed the cancel fails, rather than hangs
    request.stop = [&] { return cancelled.load(); };
    request.progress = [&](uint64_t done, std::optional<uint64_t>) { before = done; };
    ULONGLONG cancelledAt = 0;
    std::thread user([&] {
        for (int waited = 0; before.load() < 20 && waited < 10000; waited += 10) Sleep(10);  // under way
        cancelledAt = GetTickCount64();
        cancelled = true;
    });
    const std::string path = folder_ + "\\DataBaseNew.tmp";
    const HttpResult result = HttpDownloadToFile(request, path);
    const ULONGLONG returnedAt = GetTickCount64();
    user.join();
    EXPECT_EQ(result.error, HttpError::Cancelled);
    EXPECT_LT(returnedAt - cancelledAt, 20000u);  // well before the deadline
    EXPECT_FALSE(Exists(path));

    // A stop that is set before the call sends nothing at all.
    cancelled = true;
    std::string body;
    EXPECT_EQ(HttpFetch(request, &body).error, HttpError::Cancelled);
    EXPECT_EQ(server_.Requests().size(), 1u);
}

TEST_F(HttpClientTest, SilentAndEndlessServersEndWithinTheTimeOuts) {
    struct Case {
        const char* name;
        ScriptedReply reply;
        uint32_t timeoutMs;
        uint32_t deadlineMs;
    };
    const Case cases[] = {
        {"never answers", qv::testing::SilentReply(), 1000, 0},
        {"stops after the head", PatternReply(200, 1000).Trickle(100, 60000), 1000, 0},
        {"trickles past the deadline", PatternReply(200, 1000000).Trickle(1, 50), 5000, 1500},
    };
    for (const Case& c : cases) {
        server_.Script("/update/info", {c.reply});
        HttpRequest request = HttpRequest::Get(server_.Url("/update/info"), 1000000);
        request.timeoutMs = c.timeoutMs;
        request.deadlineMs = c.deadlineMs;
        std::string body;
        const ULONGLONG start = GetTickCount64();
        const HttpResult result = HttpFetch(request, &body);
        EXPECT_EQ(result.error, HttpError::TimedOut)
            << c.name << ": " << qv::net::HttpErrorText(result.error);
        EXPECT_LT(Since(start), 15000u) << c.name;
    }
}

TEST_F(HttpClientTest, UnreachableAndTlsServersFailCleanly) {
    const ClosedPort closed;
    const uint16_t closedPort = closed.Port();
    std::string body;
    ULONGLONG start = GetTickCount64();
    HttpResult result = HttpFetch(
        HttpRequest::Get("http://127.0.0.1:" + std::to_string(closedPort) + "/update/info", 100), &body);
    EXPECT_EQ(result.error, HttpError::ConnectFailed) << qv::net::HttpErrorText(result.error);
    EXPECT_NE(result.systemError, 0u);
    EXPECT_LT(Since(start), 15000u);

    // https is spoken as https: the plain stand-in hears a handshake, not a request.
    start = GetTickCount64();
    result = HttpFetch(HttpRequest::Get("https://127.0.0.1:" + std::to_string(server_.Port()) + "/db", 100),
                       &body);
    EXPECT_EQ(result.error, HttpError::ConnectFailed) << qv::net::HttpErrorText(result.error);
    EXPECT_LT(Since(start), 15000u);
    const auto heard = server_.Requests();
    ASSERT_FALSE(heard.empty());
    for (const auto& request : heard) {
        EXPECT_EQ(request.method, "") << request.target;
        EXPECT_EQ(request.body.substr(0, 1), "\x16");  // a TLS handshake record
    }

    EXPECT_EQ(HttpFetch(HttpRequest::Get("ftp://127.0.0.1/db", 100), &body).error,
              HttpError::UnsupportedScheme);
}

// A proxy, named by the user's settings or by the environment (Wine's WinINet reads
// http_proxy), cannot reach this machine's loopback address: requests to it go there
// directly, so tests against the stand-in never depend on the machine's proxy.
TEST_F(HttpClientTest, LoopbackRequestsPassAnyProxyBy) {
    StandInServer proxy;
    proxy.Script("/", {Reply(200, "from the proxy")});
    const std::string proxyAddress = "127.0.0.1:" + std::to_string(proxy.Port());
    server_.Script("/update/info", {Reply(200, "direct")});
    const std::string byNumber = server_.Url("/update/info");
    const std::string byName = "http://localhost:" + std::to_string(server_.Port()) + "/update/info";

    // The current user's settings, in a scratch key that stands for HKEY_CURRENT_USER.
    const std::string scratchName = "Software\\QvHttpProxy-" + std::to_string(GetCurrentProcessId());
    qv::RegKey scratch;
    ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, scratchName.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                              scratch.Receive(), nullptr),
              ERROR_SUCCESS);
    qv::RegKey settings;
    ASSERT_EQ(
        RegCreateKeyExA(scratch.get(), "Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings", 0,
                        nullptr, 0, KEY_ALL_ACCESS, nullptr, settings.Receive(), nullptr),
        ERROR_SUCCESS);
    const DWORD enabled = 1;
    RegSetValueExA(settings.get(), "ProxyEnable", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&enabled),
                   sizeof enabled);
    RegSetValueExA(settings.get(), "ProxyServer", 0, REG_SZ,
                   reinterpret_cast<const BYTE*>(proxyAddress.c_str()),
                   static_cast<DWORD>(proxyAddress.size() + 1));
    settings.reset();

    std::vector<std::string> replies;
    for (const bool fromSettings : {true, false}) {
        if (fromSettings)
            ASSERT_EQ(RegOverridePredefKey(HKEY_CURRENT_USER, scratch.get()), ERROR_SUCCESS);
        else
            _putenv(("http_proxy=http://" + proxyAddress).c_str());
        for (const std::string& url : {byNumber, byName}) {
            std::string body;
            const HttpResult result = HttpFetch(HttpRequest::Get(url, 100), &body);
            EXPECT_TRUE(result.Ok()) << url << ": " << qv::net::HttpErrorText(result.error);
            replies.push_back(body);
        }
        if (fromSettings)
            RegOverridePredefKey(HKEY_CURRENT_USER, nullptr);
        else
            _putenv("http_proxy=");
    }
    RegDeleteTreeA(scratch.get(), nullptr);
    scratch.reset();
    RegDeleteKeyA(HKEY_CURRENT_USER, scratchName.c_str());

    EXPECT_EQ(replies, std::vector<std::string>(4, "direct"));
    EXPECT_TRUE(proxy.Requests().empty());
}

}  // namespace
