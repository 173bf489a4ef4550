#include "common/HttpText.h"

#include <gtest/gtest.h>

namespace {

using qv::net::BuildMultipartBody;
using qv::net::MultipartFile;
using qv::net::UrlEncode;

TEST(UrlEncode, KeepsOnlyLettersAndDigits) {
    struct Case {
        std::string text;
        std::string encoded;
    };
    const Case cases[] = {
        {"", ""},
        {"abcXYZ0189", "abcXYZ0189"},
        {"a b", "a+b"},
        {"\t\n\v\f\r", "+++++"},
        {"a.b-c_d~e", "a%2Eb%2Dc%5Fd%7Ee"},
        {"user+tag@mail.example", "user%2Btag%40mail%2Eexample"},
        {"C:\\Program Files\\x.exe", "C%3A%5CProgram+Files%5Cx%2Eexe"},
        {"&=?#%/", "%26%3D%3F%23%25%2F"},
        {"\x80\xE9\xFF", "%80%E9%FF"},
        {std::string("a\0b", 3), "a%00b"},
        {"\x1F\x7F", "%1F%7F"},
    };
    for (const Case& c : cases) EXPECT_EQ(UrlEncode(c.text), c.encoded) << c.text;
}

TEST(MultipartBody, IsExactlyTheFormTheServersRead) {
    const MultipartFile hardware{"---------------------------5F0A1B2C", "logfile", "0a1b-2c.xml",
                                 "text/plain"};
    std::string body;
    ASSERT_TRUE(BuildMultipartBody(hardware, "<hardware>\n</hardware>\n", &body));
    EXPECT_EQ(body,
              "\r\n-----------------------------5F0A1B2C\r\n"
              "Content-Disposition: form-data; name=\"logfile\"; filename=\"0a1b-2c.xml\"\r\n"
              "Content-Type: text/plain\r\n\r\n"
              "<hardware>\n</hardware>\n"
              "\r\n-----------------------------5F0A1B2C--\r\n");

    const std::string fixed = "---------------------------7d13a23b368";
    EXPECT_EQ(qv::net::MultipartContentTypeHeader(fixed),
              "Content-Type: multipart/form-data; boundary=---------------------------7d13a23b368\r\n");
    const std::string bytes("MZ\0\x01\r\n\xFF", 7);
    ASSERT_TRUE(BuildMultipartBody({fixed, "userfile", "C:\\Windows\\a b.exe", "application/octet-stream"},
                                   bytes, &body));
    EXPECT_EQ(body,
              "\r\n-----------------------------7d13a23b368\r\n"
              "Content-Disposition: form-data; name=\"userfile\"; filename=\"C:\\Windows\\a b.exe\"\r\n"
              "Content-Type: application/octet-stream\r\n\r\n" +
                  bytes + "\r\n-----------------------------7d13a23b368--\r\n");

    ASSERT_TRUE(BuildMultipartBody({fixed, "reportfile", "r.txt", "application/octet-stream"}, "", &body));
    EXPECT_NE(body.find("\r\n\r\n\r\n--" + fixed + "--\r\n"), std::string::npos);  // empty content
}

TEST(MultipartBody, RefusesWhatTheServerWouldReadOtherwise) {
    const std::string b = "BOUNDARY";
    struct Case {
        const char* why;
        MultipartFile part;
        std::string content;
        bool builds;
    };
    const Case cases[] = {
        {"plain content", {b, "f", "n", "t"}, "data", true},
        {"a lone dash line", {b, "f", "n", "t"}, "\r\n--OTHER\r\n", true},
        {"content ending in CR", {b, "f", "n", "t"}, "x\r", true},
        {"empty boundary", {"", "f", "n", "t"}, "data", false},
        {"quote in field", {b, "f\"x", "n", "t"}, "data", false},
        {"quote in file name", {b, "f", "a\"b", "t"}, "data", false},
        {"line feed in file name", {b, "f", "a\nb", "t"}, "data", false},
        {"carriage return in type", {b, "f", "n", "t\r"}, "data", false},
        {"line break in boundary", {"A\r\nB", "f", "n", "t"}, "data", false},
        {"delimiter inside", {b, "f", "n", "t"}, "x\r\n--BOUNDARY--\r\ny", false},
        {"delimiter at the start", {b, "f", "n", "t"}, "--BOUNDARY\r\n", false},
        {"delimiter at the end", {b, "f", "n", "t"}, "x\r\n--BOUNDARY", false},
    };
    for (const Case& c : cases) {
        std::string body = "untouched";
        EXPECT_EQ(BuildMultipartBody(c.part, c.content, &body), c.builds) << c.why;
        if (!c.builds) {
            EXPECT_EQ(body, "untouched") << c.why;
        }
    }
}

}  // namespace
