// The walker over a scratch tree made with the wide functions: names the 8-bit
// functions cannot make or reach, a linked folder, deep trees, the stop request.
#include "common/FileWalk.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "common/Handle.h"
#include "common/testing/TestFolders.h"

namespace {

using qv::FileHandle;
using qv::testing::ReadByName;
using namespace qv::walk;

std::wstring Wide(const std::string& text) {
    return std::wstring(text.begin(), text.end());  // ASCII only
}

class FileWalk : public ::testing::Test {
  protected:
    void SetUp() override {
        char temp[MAX_PATH] = {};
        GetTempPathA(MAX_PATH, temp);
        // Short, so that the lengths below are the ones under test.
        root_ = std::string(temp) + "QvW-" + std::to_string(GetCurrentProcessId()) + "-" +
                std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()).substr(0, 8);
        qv::testing::RemoveTree(root_);
        ASSERT_TRUE(CreateDirectoryA(root_.c_str(), nullptr));
        rootW_ = L"\\\\?\\" + Wide(root_);
    }
    void TearDown() override { qv::testing::RemoveTree(root_); }

    // Makes a file (content `content`) or, with a name ending in a backslash, a folder,
    // below the root through the \\?\ form.
    void Make(const std::wstring& relative, const std::string& content = "x") {
        const std::wstring path = rootW_ + L"\\" + relative;
        if (!relative.empty() && relative.back() == L'\\') {
            ASSERT_TRUE(CreateDirectoryW(path.substr(0, path.size() - 1).c_str(), nullptr)) << GetLastError();
            return;
        }
        const FileHandle file(CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr));
        ASSERT_TRUE(file) << GetLastError();
        DWORD written = 0;
        WriteFile(file.get(), content.data(), static_cast<DWORD>(content.size()), &written, nullptr);
    }

    std::vector<WalkEntry> List(const WalkFolder& folder, const std::string& pattern = "*") {
        std::vector<WalkEntry> entries;
        FolderSearch search(folder, pattern);
        WalkEntry entry;
        while (search.Next(entry)) entries.push_back(entry);
        EXPECT_EQ(static_cast<DWORD>(entries.empty() ? ERROR_FILE_NOT_FOUND : ERROR_NO_MORE_FILES),
                  search.Error());
        return entries;
    }

    std::string root_;
    std::wstring rootW_;
};

TEST_F(FileWalk, EveryHiddenNameGetsANameThatReachesItAgain) {
    enum class Form { Plain, LongPrefix, Short };
    struct Case {
        const char* what;
        std::wstring name;
        Form form;
    };
    const std::wstring cyrillic = L"\x041f\x0440\x0438\x0432\x0435\x0442.txt";
    // 319 characters from the drive letter to the file's last character.
    const std::wstring longFolder(200, L'f');
    const std::size_t fileLength = 319 - root_.size() - 1 - longFolder.size() - 1;
    const std::wstring longPathFile = longFolder + L"\\" + std::wstring(fileLength - 4, L'p') + L".txt";
    Make(longFolder + L"\\");
    const Case cases[] = {
        {"plain", L"plain.txt", Form::Plain},
        {"in the code page", L"\x00c9vil.exe", Form::Plain},
        {"trailing dot", L"dot.", Form::LongPrefix},
        {"trailing blank", L"blank ", Form::LongPrefix},
        {"device name", L"nul.txt", Form::LongPrefix},
        {"Cyrillic", cyrillic, Form::Short},
        {"244 characters", std::wstring(240, L'n') + L".exe", Form::Short},
        {"319-character path", longPathFile, Form::Short},
    };
    for (const Case& c : cases) Make(c.name, c.what);

    const WalkFolder folder = FolderFromItem(root_);
    EXPECT_EQ(rootW_, folder.path);
    ASSERT_LT(root_.size() + 1 + longFolder.size(), static_cast<std::size_t>(MAX_PATH))
        << "the long folder itself is reached by its long name";
    std::vector<WalkEntry> entries = List(folder);
    const auto longEntry = std::find_if(entries.begin(), entries.end(),
                                        [&](const WalkEntry& e) { return e.name == longFolder; });
    ASSERT_NE(entries.end(), longEntry);
    const std::vector<WalkEntry> inLong = List(longEntry->AsFolder());
    entries.insert(entries.end(), inLong.begin(), inLong.end());
    for (const Case& c : cases) {
        const std::wstring name = c.name.substr(c.name.find_last_of(L'\\') + 1);
        const auto found =
            std::find_if(entries.begin(), entries.end(), [&](const WalkEntry& e) { return e.name == name; });
        ASSERT_NE(entries.end(), found) << c.what << ": not listed";
        EXPECT_EQ(rootW_ + L"\\" + c.name, found->path) << c.what;
        EXPECT_EQ(std::string(c.what).size(), found->size) << c.what << ": the size the search gave";
        EXPECT_FALSE(found->IsFolder()) << c.what;
        ASSERT_TRUE(found->Reachable()) << c.what;
        EXPECT_LT(found->item.size(), static_cast<std::size_t>(MAX_PATH)) << c.what;
        EXPECT_EQ(c.what, ReadByName(found->item)) << c.what << ": " << found->item;
        const bool prefixed = found->item.compare(0, 4, "\\\\?\\") == 0;
        EXPECT_EQ(c.form == Form::LongPrefix, prefixed) << c.what << ": " << found->item;
        if (c.form == Form::Short) {
            EXPECT_FALSE(found->shortName.empty()) << c.what;
            const std::wstring shortName = found->shortName;
            EXPECT_EQ(std::string(shortName.begin(), shortName.end()),
                      found->item.substr(found->item.find_last_of('\\') + 1))
                << c.what;
        }
        if (c.form == Form::Plain) {
            EXPECT_EQ(0u, found->item.find(root_)) << c.what << ": " << found->item;
        }
    }
}

TEST_F(FileWalk, ChildItemsFollowTheirFolder) {
    // A folder reached through its long form passes it on; one reached by its short
    // name passes that on; a folder without a name has children without one.
    EXPECT_EQ("\\\\?\\c:\\x.\\a", ChildItem("\\\\?\\c:\\x.", L"a", L""));
    EXPECT_EQ("c:\\ABCDEF~1\\a.txt", ChildItem("c:\\ABCDEF~1", L"a.txt", L""));
    EXPECT_EQ("c:\\a.txt", ChildItem("c:\\", L"a.txt", L""));
    EXPECT_EQ("", ChildItem("", L"a.txt", L"A.TXT"));
    // Neither form fits: no name.
    const std::string deep = "c:\\" + std::string(250, 'd');
    EXPECT_EQ("", ChildItem(deep, std::wstring(20, L'x'), L"XXXXXX~1"));
    EXPECT_EQ(deep + "\\XX~1", ChildItem(deep, std::wstring(20, L'x'), L"XX~1"));
    // ... but the folder's short item leaves room: the path by short names.
    EXPECT_EQ("c:\\DDDDDD~1\\XXXXXX~1", ChildItem(deep, std::wstring(20, L'x'), L"XXXXXX~1", "c:\\DDDDDD~1"));
    EXPECT_EQ("c:\\DDDDDD~1\\leaf.bin", ChildItem(deep, L"leaf.bin", L"", "c:\\DDDDDD~1"));
    EXPECT_EQ("c:\\DDDDDD~1\\leaf.bin", ChildItem("", L"leaf.bin", L"", "c:\\DDDDDD~1"));
    EXPECT_EQ("", ChildItem(deep, L"dot.", L"", "c:\\DDDDDD~1"));
    // A folder's short item: short names wherever there are any.
    EXPECT_EQ("c:\\D~1\\XX~1", ChildShortItem("c:\\D~1", std::wstring(20, L'x'), L"XX~1"));
    EXPECT_EQ("c:\\D~1\\leaf.bin", ChildShortItem("c:\\D~1", L"leaf.bin", L""));
    EXPECT_EQ("", ChildShortItem("c:\\D~1", L"\x041f.txt", L""));
    // A name outside the code page without a short name reaches nothing.
    EXPECT_EQ("", ChildItem("c:\\", L"\x041f.txt", L""));
    // A name that does not open (a Linux name under Wine) is reached by its short
    // name, when that one opens; otherwise by none.
    EXPECT_EQ("c:\\d\\A_B~~Q03.TXT", ChildItem("c:\\d", L"a\"b.txt", L"A_B~~Q03.TXT"));
    EXPECT_EQ("c:\\D~1\\A_B~~Q03.TXT", ChildShortItem("c:\\D~1", L"a\"b.txt", L"A_B~~Q03.TXT"));
    EXPECT_EQ("", ChildItem("c:\\d", L"c\\d.txt", L"C\\D~~UDB.TXT"));
    EXPECT_EQ("", ChildShortItem("c:\\D~1", L"c\\d.txt", L"C\\D~~UDB.TXT"));
    EXPECT_EQ("", ChildItem("c:\\d", L"line\nfeed", L""));
    EXPECT_EQ("", ChildShortItem("c:\\D~1", L"line\nfeed", L""));
}

// Records the walk as lines: "visit <item>" and "leave <item>".
class Recorder : public WalkVisitor {
  public:
    explicit Recorder(const std::string& root) : root_(root) {}
    bool StopRequested() override { return stopAfter_ >= 0 && visits_ >= stopAfter_; }
    Step Visit(const WalkEntry& entry) override {
        ++visits_;
        lines.push_back("visit " + Relative(entry));
        if (!entry.Reachable()) ++unreachable;
        return entry.name == L"skipped" ? Step::Skip : Step::Enter;
    }
    void Leave(const WalkEntry& entry) override { lines.push_back("leave " + Relative(entry)); }
    void StopAfter(int visits) { stopAfter_ = visits; }

    std::vector<std::string> lines;
    int unreachable = 0;

  private:
    std::string Relative(const WalkEntry& entry) const {
        if (!entry.Reachable()) return "?";
        return entry.item.substr(0, root_.size()) == root_ ? entry.item.substr(root_.size() + 1) : entry.item;
    }
    std::string root_;
    int visits_ = 0;
    int stopAfter_ = -1;
};

TEST_F(FileWalk, TreesAreWalkedBottomUpWithoutEnteringLinks) {
    Make(L"a\\");
    Make(L"a\\inside.txt");
    Make(L"a\\skipped\\");
    Make(L"a\\skipped\\never.txt");
    Make(L"b.txt");
    Make(L"target\\");
    Make(L"target\\t.txt");
    // A link to a folder of the tree.
    const qv::testing::ScopedFolderLink link(root_ + "\\link", root_ + "\\target");
    ASSERT_TRUE(link.Made());

    Recorder recorder(root_);
    EXPECT_TRUE(WalkTree(FolderFromItem(root_), recorder, false));
    std::vector<std::string>& lines = recorder.lines;
    const auto at = [&](const std::string& line) {
        return std::find(lines.begin(), lines.end(), line) - lines.begin();
    };
    for (const char* line : {"visit a", "visit a\\inside.txt", "leave a\\inside.txt", "visit a\\skipped",
                             "leave a", "visit b.txt", "leave b.txt", "leave target\\t.txt", "leave target"})
        EXPECT_LT(at(line), static_cast<std::ptrdiff_t>(lines.size())) << line;
    EXPECT_LT(at("leave a\\inside.txt"), at("leave a"));
    EXPECT_LT(at("visit a"), at("visit a\\inside.txt"));
    EXPECT_EQ(lines.end(), std::find(lines.begin(), lines.end(), "leave a\\skipped"));
    EXPECT_EQ(lines.end(), std::find(lines.begin(), lines.end(), "visit a\\skipped\\never.txt"));
    EXPECT_LT(at("leave link"), static_cast<std::ptrdiff_t>(lines.size()));
    for (const std::string& line : lines) EXPECT_EQ(std::string::npos, line.find("link\\")) << line;
    EXPECT_EQ(0, recorder.unreachable);

    // Lower-cased folders: the folder's own item as listed, its contents below the
    // lower-cased text.
    Make(L"Upper\\");
    Make(L"Upper\\File.TXT");
    Recorder lower(root_);
    std::string lowerRoot = root_;
    CharLowerBuffA(lowerRoot.data(), static_cast<DWORD>(lowerRoot.size()));
    EXPECT_TRUE(WalkTree(FolderFromItem(root_), lower, true));
    for (const std::string& line :
         {"leave " + lowerRoot + "\\Upper", "leave " + lowerRoot + "\\upper\\File.TXT"})
        EXPECT_NE(lower.lines.end(), std::find(lower.lines.begin(), lower.lines.end(), line)) << line;

    // A stop ends the walk at once: nothing after it is visited or left.
    Recorder stopped(root_);
    stopped.StopAfter(2);
    EXPECT_FALSE(WalkTree(FolderFromItem(root_), stopped, false));
    EXPECT_EQ(2, std::count_if(stopped.lines.begin(), stopped.lines.end(),
                               [](const std::string& line) { return line.compare(0, 5, "visit") == 0; }));
}

TEST_F(FileWalk, EntriesNoNameReachesAreStillListed) {
    // 40 levels of 20-character folders: past some depth even the short names pass
    // MAX_PATH. The walk goes on to the bottom through the wide paths.
    std::wstring relative;
    for (int level = 0; level < 40; ++level) {
        relative += std::wstring(20, static_cast<wchar_t>(L'a' + level % 26)) + L"\\";
        Make(relative);
    }
    Make(relative + L"bottom.txt", "bottom");
    struct Collector : Recorder {
        using Recorder::Recorder;
        std::vector<WalkEntry> hidden;
        Step Visit(const WalkEntry& entry) override {
            if (!entry.Reachable()) hidden.push_back(entry);
            return Recorder::Visit(entry);
        }
    } collector(root_);
    EXPECT_TRUE(WalkTree(FolderFromItem(root_), collector, false));
    EXPECT_EQ(41u, collector.lines.size() / 2);
    ASSERT_FALSE(collector.hidden.empty());
    const WalkEntry& bottom = collector.hidden.back();
    EXPECT_EQ(L"bottom.txt", bottom.name);
    EXPECT_EQ(rootW_ + L"\\" + relative + L"bottom.txt", bottom.path);
    EXPECT_NE(std::string::npos, bottom.DisplayPath().find("bottom.txt"));
    const FileHandle file(
        CreateFileW(bottom.path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr));
    EXPECT_TRUE(file) << "the wide path reaches it";
    // Every entry deeper than the first hidden one is hidden too.
    for (std::size_t i = 1; i < collector.hidden.size(); ++i)
        EXPECT_GT(collector.hidden[i].path.size(), collector.hidden.front().path.size());
}

}  // namespace

TEST(FileWalkNames, PlainFormLosesTrailingDotsBlanksAndDevices) {
    const struct {
        const wchar_t* name;
        bool loses;
    } cases[] = {
        {L"a.txt", false}, {L"dot.", true},     {L"blank ", true}, {L"nul.txt", true},
        {L"NUL", true},    {L"con .log", true}, {L"COM1", true},   {L"lpt9.x", true},
        {L"com0", false},  {L"console", false}, {L"conin$", true}, {L"", false},
    };
    for (const auto& c : cases) {
        const std::wstring name = c.name;
        EXPECT_EQ(c.loses, PlainFormLoses(name)) << std::string(name.begin(), name.end());
    }
}

TEST(FileWalkNames, NamesHoldingCharactersNoNameHoldsDoNotOpen) {
    // A colon is left out: a Linux name holding one opens under Wine.
    const struct {
        const wchar_t* name;
        bool opens;
    } cases[] = {
        {L"a.txt", true},   {L"a\"b.txt", false}, {L"c\\d", false},   {L"g*h", false},
        {L"q?r", false},    {L"p|ipe", false},    {L"l<t>", false},   {L"s/t", false},
        {L"tab\tx", false}, {L"\x1f", false},     {L"e:f.txt", true}, {L"\x041f.txt", true},
    };
    for (const auto& c : cases) {
        const std::wstring name = c.name;
        EXPECT_EQ(c.opens, NameOpens(name)) << static_cast<int>(&c - cases);
    }
}

TEST(FileWalkNames, AnEntrysNameIsTheLastNameOfItsItem) {
    const struct {
        const char* item;
        std::wstring name;
        const char* expected;
    } cases[] = {
        {"c:\\dir\\plain.txt", L"plain.txt", "plain.txt"},
        {"\\\\?\\c:\\dir\\dot.", L"dot.", "dot."},
        {"c:\\dir\\PRIVET~1.TXT", L"\x041f\x0440\x0438\x0432\x0435\x0442.txt", "PRIVET~1.TXT"},
        // No 8-bit name reaches it: its long name as the 8-bit search gives it.
        {"", L"\x041f.txt", "?.txt"},
    };
    for (const auto& c : cases) {
        WalkEntry entry;
        entry.item = c.item;
        entry.name = c.name;
        EXPECT_EQ(c.expected, entry.Name()) << c.item;
    }
}

TEST_F(FileWalk, OneEntryIsFoundByItsPath) {
    Make(L"Mixed Case.txt");
    WIN32_FIND_DATAW found{};
    ASSERT_TRUE(FindEntry(rootW_ + L"\\mixed case.TXT", found));
    EXPECT_EQ(std::wstring(L"Mixed Case.txt"), found.cFileName);
    EXPECT_FALSE(FindEntry(rootW_ + L"\\missing.txt", found));
}

// The files of a folder come before those of its folders, whatever the listing
// order; folders that match the pattern are no files; a link is never entered.
TEST_F(FileWalk, FilesAreCollectedFolderByFolder) {
    Make(L"z.txt");
    Make(L"skip.log");
    Make(L"dir.txt\\");
    Make(L"a\\");
    Make(L"a\\a.txt");
    Make(L"a\\deeper\\");
    Make(L"a\\deeper\\d.txt");
    Make(L"target\\");
    Make(L"target\\t.txt");
    // A link to a folder of the tree: its target's file must not come twice.
    const qv::testing::ScopedFolderLink link(root_ + "\\link", root_ + "\\target");
    ASSERT_TRUE(link.Made());

    const struct {
        const char* what;
        const char* pattern;
        bool recurse;
        const char* prefix;
        std::vector<std::string> expected;  // the first the folder's own, the rest in any order
    } cases[] = {
        {"flat", "*.txt", false, "", {"z.txt"}},
        {"flat behind a prefix", "*.txt", false, "pre\\", {"pre\\z.txt"}},
        {"recursive",
         "*.txt",
         true,
         "\\pre\\",
         {"pre\\z.txt", "pre\\a\\a.txt", "pre\\a\\deeper\\d.txt", "pre\\target\\t.txt"}},
        {"nothing matches at the top", "d.*", true, "", {"a\\deeper\\d.txt"}},
    };
    for (const auto& c : cases) {
        std::vector<std::string> names{"kept"};
        EXPECT_TRUE(CollectFiles(FolderFromItem(root_), c.pattern, c.recurse, c.prefix, names)) << c.what;
        ASSERT_EQ(c.expected.size() + 1, names.size()) << c.what;
        EXPECT_EQ("kept", names[0]) << c.what;
        EXPECT_EQ(c.expected[0], names[1]) << c.what;
        std::vector<std::string> rest(names.begin() + 1, names.end()), expected = c.expected;
        std::sort(rest.begin(), rest.end());
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(expected, rest) << c.what;
        // Within a folder's tree, a folder's files come before its folders' files.
        const auto at = [&](const std::string& tail) {
            for (std::size_t i = 0; i < names.size(); ++i)
                if (names[i].size() >= tail.size() &&
                    names[i].compare(names[i].size() - tail.size(), tail.size(), tail) == 0)
                    return i;
            return names.size();
        };
        if (c.recurse && at("a.txt") < names.size()) {
            EXPECT_LT(at("a\\a.txt"), at("d.txt")) << c.what;
        }
    }
}
