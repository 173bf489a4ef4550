#include "common/FileIo.h"

#include <gtest/gtest.h>

#include "common/Handle.h"

namespace {

class FileIoTest : public ::testing::Test {
  protected:
    void SetUp() override {
        char temp[MAX_PATH];
        GetTempPathA(MAX_PATH, temp);
        folder_ = std::string(temp) + "QvFileIo-" + std::to_string(GetCurrentProcessId());
        CreateDirectoryA(folder_.c_str(), nullptr);
    }
    void TearDown() override {
        WIN32_FIND_DATAA found;
        qv::FindHandle find(FindFirstFileA((folder_ + "\\*").c_str(), &found));
        if (find) {
            do DeleteFileA((folder_ + "\\" + found.cFileName).c_str());
            while (FindNextFileA(find.get(), &found));
            find.reset();
        }
        RemoveDirectoryA(folder_.c_str());
    }
    int FileCount() {
        int count = 0;
        WIN32_FIND_DATAA found;
        qv::FindHandle find(FindFirstFileA((folder_ + "\\*").c_str(), &found));
        if (!find) return 0;
        do count += !(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY);
        while (FindNextFileA(find.get(), &found));
        return count;
    }
    std::string folder_;
};

}  // namespace

TEST_F(FileIoTest, BinaryAndTextRoundTrips) {
    const std::string path = folder_ + "\\data.bin";
    std::vector<uint8_t> bytes(70000);
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 13);
    ASSERT_EQ(WriteFileReplacing(path, bytes.data(), bytes.size()), ERROR_SUCCESS);
    std::vector<uint8_t> read;
    ASSERT_EQ(ReadFileBytes(path, read, bytes.size()), ERROR_SUCCESS);
    EXPECT_EQ(read, bytes);

    const std::string text = "line one\r\nline two\n\0tail";
    ASSERT_EQ(WriteTextFile(path, text), ERROR_SUCCESS);  // replaces the larger file
    std::string readText;
    ASSERT_EQ(ReadTextFile(path, readText, 1000), ERROR_SUCCESS);
    EXPECT_EQ(readText, text);

    ASSERT_EQ(WriteTextFile(path, ""), ERROR_SUCCESS);
    ASSERT_EQ(ReadTextFile(path, readText, 0), ERROR_SUCCESS);
    EXPECT_EQ(readText, "");
    EXPECT_EQ(FileCount(), 1);  // no temporary file stays behind
}

TEST_F(FileIoTest, ReadsAreBoundedAndLeaveTheOutputOnFailure) {
    const std::string path = folder_ + "\\five.txt";
    ASSERT_EQ(WriteTextFile(path, "12345"), ERROR_SUCCESS);
    std::string text = "kept";
    EXPECT_EQ(ReadTextFile(path, text, 4), static_cast<DWORD>(ERROR_FILE_TOO_LARGE));
    EXPECT_EQ(text, "kept");
    EXPECT_EQ(ReadTextFile(folder_ + "\\missing.txt", text, 100), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
    EXPECT_EQ(text, "kept");
    EXPECT_EQ(ReadTextFile(path, text, 5), ERROR_SUCCESS);
    EXPECT_EQ(text, "12345");
}

TEST_F(FileIoTest, AFailedReplaceKeepsTheOldFile) {
    const std::string path = folder_ + "\\keep.txt";
    ASSERT_EQ(WriteTextFile(path, "old content"), ERROR_SUCCESS);
    // Another process holds the file open without letting it be deleted or renamed over.
    qv::FileHandle holder(
        CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr));
    ASSERT_NE(holder.get(), INVALID_HANDLE_VALUE);
    EXPECT_NE(WriteTextFile(path, "new content"), ERROR_SUCCESS);
    holder.reset();
    std::string text;
    ASSERT_EQ(ReadTextFile(path, text, 100), ERROR_SUCCESS);
    EXPECT_EQ(text, "old content");
    EXPECT_EQ(FileCount(), 1);

    EXPECT_NE(WriteTextFile(folder_ + "\\no such folder\\x.txt", "x"), ERROR_SUCCESS);
    EXPECT_EQ(FileCount(), 1);
}

TEST_F(FileIoTest, ANewFileNeverReplacesOneThatExists) {
    const std::string path = folder_ + "\\first.txt";
    ASSERT_EQ(WriteNewFile(path, "first", 5), ERROR_SUCCESS);
    const DWORD again = WriteNewFile(path, "second", 6);
    EXPECT_TRUE(again == ERROR_ALREADY_EXISTS || again == ERROR_FILE_EXISTS) << again;
    std::string text;
    ASSERT_EQ(ReadTextFile(path, text, 100), ERROR_SUCCESS);
    EXPECT_EQ(text, "first");
    EXPECT_EQ(FileCount(), 1);  // the refused temporary file is gone too
}
