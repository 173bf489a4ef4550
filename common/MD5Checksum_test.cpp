// The RFC 1321 test suite, as buffers, in pieces and as files.
#include "common/MD5Checksum.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "common/Owned.h"

#ifdef _WIN32
#include <windows.h>

#include "common/Handle.h"
#include "common/testing/TestFolders.h"
#else
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace qv {
namespace {

struct Vector {
    std::string message;
    const char* digest;
};

const Vector kRfc1321Suite[] = {
    {"", "d41d8cd98f00b204e9800998ecf8427e"},
    {"a", "0cc175b9c0f1b6a831c399e269772661"},
    {"abc", "900150983cd24fb0d6963f7d28e17f72"},
    {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
    {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
    {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "d174ab98d277d9f5a5611c2c9f419d9f"},
    {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
     "57edf4a22be3c955ac49da2e2107b67a"},
};

std::string ScratchPath(const char* name) {
#ifdef _WIN32
    char temp[260] = {};
    GetTempPathA(sizeof(temp), temp);
    return std::string(temp) + name;
#else
    // Named by the process: other runs on the machine share /tmp.
    return "/tmp/" + std::to_string(getpid()) + "-" + name;
#endif
}

void WriteFile(const std::string& path, const std::string& content) {
    const CFile file(std::fopen(path.c_str(), "wb"));
    ASSERT_TRUE(file);
    std::fwrite(content.data(), 1, content.size(), file.get());
}

TEST(MD5Checksum, Rfc1321SuiteAsBuffersPiecesAndFiles) {
    const std::string path = ScratchPath("qv-md5-suite.bin");
    for (const Vector& v : kRfc1321Suite) {
        EXPECT_EQ(v.digest, CMD5Checksum::DigestBuffer(v.message.data(), v.message.size())) << v.message;
        CMD5Checksum pieces;
        for (char c : v.message) pieces.Update(&c, 1);
        EXPECT_EQ(v.digest, pieces.Final()) << v.message;
        WriteFile(path, v.message);
        EXPECT_EQ(v.digest, CMD5Checksum::DigestFile(path.c_str())) << v.message;
    }
    std::remove(path.c_str());
}

TEST(MD5Checksum, FilesAcrossReadBlocksAndPaddingEdges) {
    const std::string path = ScratchPath("qv-md5-blocks.bin");
    // Lengths around the 56-byte padding edge and around the read block.
    for (const std::size_t length : {55u, 56u, 63u, 64u, 65u, 65535u, 65536u, 65537u, 200000u}) {
        std::string content(length, '\0');
        for (std::size_t i = 0; i < length; ++i) content[i] = static_cast<char>(i * 7 + 3);
        WriteFile(path, content);
        CMD5Checksum md5;
        for (std::size_t at = 0; at < length; at += 1000) {
            md5.Update(content.data() + at, length - at < 1000 ? length - at : 1000);
        }
        EXPECT_EQ(md5.Final(), CMD5Checksum::DigestFile(path.c_str())) << length;
    }
    std::remove(path.c_str());
}

TEST(MD5Checksum, UnreadableInputGivesTheEmptyText) {
    EXPECT_EQ("", CMD5Checksum::DigestFile(ScratchPath("qv-md5-missing.bin").c_str()));
    EXPECT_EQ("", CMD5Checksum::DigestFile(nullptr));
    EXPECT_EQ("", CMD5Checksum::DigestOpenFile(nullptr, 0));
}

// Files that never end: devices that give bytes for ever and a pipe without a
// writer. Under Wine they are links that the ctest fixture deep_scan_endless_files
// makes beside the test programs (no Windows call makes a link to a device);
// natively they are the devices themselves and a pipe made here.
struct EndlessFiles {
    std::string folder;  // empty when there are none
    std::vector<std::string> names{"zero", "urandom", "pipe"};
};

EndlessFiles FindEndlessFiles() {
    EndlessFiles found;
#ifdef _WIN32
    found.folder = qv::testing::EndlessFilesFolder();
#else
    found.folder = ScratchPath("qv-md5-endless");
    mkdir(found.folder.c_str(), 0700);
    for (const char* device : {"zero", "urandom"}) {
        const std::string link = found.folder + "/" + device;
        unlink(link.c_str());
        if (symlink((std::string("/dev/") + device).c_str(), link.c_str()) != 0) found.folder.clear();
    }
    const std::string pipe = found.folder + "/pipe";
    unlink(pipe.c_str());
    if (mkfifo(pipe.c_str(), 0600) != 0) found.folder.clear();
#endif
    return found;
}

TEST(MD5Checksum, AFileThatNeverEndsGivesTheEmptyTextAndEnds) {
    const EndlessFiles endless = FindEndlessFiles();
    if (endless.folder.empty())
        GTEST_SKIP()
            << "constraint: no links to devices (the ctest fixture deep_scan_endless_files makes them)";
    for (const std::string& name : endless.names) {
#ifdef _WIN32
        const std::string path = endless.folder + "\\" + name;
#else
        const std::string path = endless.folder + "/" + name;
#endif
        EXPECT_EQ("", CMD5Checksum::DigestFile(path.c_str())) << path;
#ifndef _WIN32
        unlink(path.c_str());
#endif
    }
#ifndef _WIN32
    rmdir(endless.folder.c_str());
#endif
}

TEST(MD5Checksum, DigestTextKeepsLeadingZeros) {
    // The digest of "jk" begins with the byte 0x05; that of "" holds the byte 0x00.
    EXPECT_EQ("051a9911de7b5bbc610b76f4eda834a0", CMD5Checksum::DigestBuffer("jk", 2));
    EXPECT_EQ("d41d8cd98f00b204e9800998ecf8427e", CMD5Checksum::DigestBuffer("", 0));
}

}  // namespace
}  // namespace qv
