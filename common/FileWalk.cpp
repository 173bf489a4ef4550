#include "common/FileWalk.h"

#include <cstring>
#include <cwchar>
#include <memory>
#include <vector>

#include "common/AnsiText.h"
#include "common/Paths.h"

namespace qv::walk {

namespace {

constexpr char kLongPrefix[] = "\\\\?\\";
constexpr wchar_t kLongPrefixW[] = L"\\\\?\\";

// The text in the code page; `exact` false when a character has no byte of its own
// (then it is "?" in the text: "Ω" never becomes "O").
std::string ToCodePage(const std::wstring& text, bool& exact) {
    std::string bytes;
    exact = AnsiFromWideExact(text, bytes);
    return exact ? bytes : AnsiFromWide(text);
}

std::wstring FromCodePage(const std::string& text) {
    return WideFromAnsi(text);
}

bool StartsWith(const std::string& text, const char* prefix) {
    return text.compare(0, std::strlen(prefix), prefix) == 0;
}

template <typename Text>
Text Join(const Text& folder, const Text& name) {
    if (!folder.empty() && folder.back() == '\\') return folder + name;
    Text joined = folder;
    joined += '\\';
    return joined + name;
}

bool IsDeviceName(const std::wstring& name) {
    std::wstring base = name.substr(0, name.find(L'.'));
    while (!base.empty() && base.back() == L' ') base.pop_back();
    for (wchar_t& c : base)
        if (c >= L'A' && c <= L'Z') c = static_cast<wchar_t>(c - L'A' + L'a');
    for (const wchar_t* device : {L"con", L"prn", L"aux", L"nul", L"conin$", L"conout$"})
        if (base == device) return true;
    return base.size() == 4 && (base.compare(0, 3, L"com") == 0 || base.compare(0, 3, L"lpt") == 0) &&
           base[3] >= L'1' && base[3] <= L'9';
}

// The folder item in the \\?\ form (a full, normalised path); empty when it has none.
std::string LongForm(const std::string& folderItem) {
    if (StartsWith(folderItem, kLongPrefix)) return folderItem;
    char full[MAX_PATH];
    const DWORD length = GetFullPathNameA(folderItem.c_str(), MAX_PATH, full, nullptr);
    if (length == 0 || length >= MAX_PATH) return std::string();
    const std::string path(full, length);
    if (StartsWith(path, "\\\\")) return std::string(kLongPrefix) + "UNC\\" + path.substr(2);
    return kLongPrefix + path;
}

// An 8-bit file function takes at most MAX_PATH - 1 characters.
bool Fits(const std::string& item) {
    return !item.empty() && item.size() < MAX_PATH;
}

}  // namespace

bool NameOpens(const std::wstring& name) {
    for (wchar_t c : name)
        if (c < L' ' || std::wcschr(L"\"*/<>?\\|", c)) return false;
    return true;
}

bool PlainFormLoses(const std::wstring& name) {
    return !name.empty() && (name.back() == L'.' || name.back() == L' ' || IsDeviceName(name));
}

bool FindEntry(const std::wstring& path, WIN32_FIND_DATAW& found) {
    return static_cast<bool>(FindHandle(FindFirstFileW(path.c_str(), &found)));
}

std::string WalkEntry::Name() const {
    if (!item.empty()) return item.substr(item.find_last_of('\\') + 1);
    bool exact = false;
    return ToCodePage(name, exact);
}

std::string WalkEntry::DisplayPath() const {
    bool exact = false;
    std::string text = ToCodePage(path, exact);
    if (StartsWith(text, kLongPrefix)) text.erase(0, 4);
    return text;
}

WalkFolder FolderFromItem(const std::string& item) {
    WalkFolder folder{std::wstring(), item, std::string()};
    const std::wstring wide = FromCodePage(item);
    if (wide.compare(0, 4, kLongPrefixW) == 0) {
        folder.path = wide;
        return folder;
    }
    const DWORD length = GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr);
    if (length == 0) return folder;
    std::wstring full(length, L'\0');
    const DWORD written = GetFullPathNameW(wide.c_str(), length, full.data(), nullptr);
    if (written == 0 || written >= length) return folder;
    full.resize(written);
    if (full.compare(0, 2, L"\\\\") == 0)
        folder.path = std::wstring(kLongPrefixW) + L"UNC\\" + full.substr(2);
    else
        folder.path = kLongPrefixW + full;
    return folder;
}

std::string ChildShortItem(const std::string& folderShortItem, const std::wstring& name,
                           const std::wstring& shortName) {
    if (folderShortItem.empty() || name.empty()) return std::string();
    bool exact = false;
    if (!shortName.empty()) {
        const std::string shortText = ToCodePage(shortName, exact);
        return exact && NameOpens(shortName) ? Join(folderShortItem, shortText) : std::string();
    }
    const std::string longName = ToCodePage(name, exact);
    if (!exact || PlainFormLoses(name) || !NameOpens(name)) return std::string();
    return Join(folderShortItem, longName);
}

std::string ChildItem(const std::string& folderItem, const std::wstring& name, const std::wstring& shortName,
                      const std::string& folderShortItem) {
    if (name.empty()) return std::string();
    if (folderItem.empty()) {
        const std::string item = ChildShortItem(folderShortItem, name, shortName);
        return Fits(item) ? item : std::string();
    }
    bool exact = false;
    const std::string longName = ToCodePage(name, exact);
    if (exact && NameOpens(name)) {
        std::string item;
        if (!PlainFormLoses(name) || StartsWith(folderItem, kLongPrefix)) {
            item = Join(folderItem, longName);
        } else {
            const std::string folder = LongForm(folderItem);
            if (!folder.empty()) item = Join(folder, longName);
        }
        if (Fits(item)) return item;
    }
    if (!shortName.empty() && NameOpens(shortName)) {
        const std::string shortText = ToCodePage(shortName, exact);
        if (exact) {
            const std::string item = Join(folderItem, shortText);
            if (Fits(item)) return item;
        }
    }
    if (folderShortItem.empty() || folderShortItem == folderItem) return std::string();
    const std::string item = ChildShortItem(folderShortItem, name, shortName);
    return Fits(item) ? item : std::string();
}

void FindCursor::Open(const std::wstring& search) {
    find.reset(FindFirstFileW(search.c_str(), &found));
    pending = static_cast<bool>(find);
    error = pending ? ERROR_SUCCESS : GetLastError();
}

bool FindCursor::Next() {
    for (;;) {
        if (pending) {
            pending = false;
        } else if (!find || !FindNextFileW(find.get(), &found)) {
            if (find) error = GetLastError();
            return false;
        }
        if (std::wcscmp(found.cFileName, L".") != 0 && std::wcscmp(found.cFileName, L"..") != 0) return true;
    }
}

namespace {

void Describe(const WIN32_FIND_DATAW& found, const std::wstring& folderPath, const std::string& folderItem,
              const std::string& folderShortItem, WalkEntry& entry) {
    entry.name = found.cFileName;
    entry.shortName = found.cAlternateFileName;
    // A name that does not open (a Linux name under Wine) is opened by its short name.
    const bool byShortName = !NameOpens(entry.name) && !entry.shortName.empty() && NameOpens(entry.shortName);
    entry.path = Join(folderPath, byShortName ? entry.shortName : entry.name);
    const std::string& shortBase = folderShortItem.empty() ? folderItem : folderShortItem;
    entry.item = ChildItem(folderItem, entry.name, entry.shortName, shortBase);
    entry.shortItem = ChildShortItem(shortBase, entry.name, entry.shortName);
    entry.attributes = found.dwFileAttributes;
    entry.created = found.ftCreationTime;
    entry.size = (static_cast<std::uint64_t>(found.nFileSizeHigh) << 32) | found.nFileSizeLow;
}

}  // namespace

FolderSearch::FolderSearch(const WalkFolder& folder, const std::string& pattern) : folder_(folder) {
    cursor_.Open(Join(folder_.path, FromCodePage(pattern)));
}

FolderSearch::FolderSearch(const std::string& folder, const std::string& pattern)
    : FolderSearch(FolderFromItem(folder), pattern) {}

bool FolderSearch::Next(WalkEntry& entry) {
    if (!cursor_.Next()) return false;
    Describe(cursor_.found, folder_.path, folder_.item, folder_.shortItem, entry);
    return true;
}

namespace {

// One folder being walked. Its path is the first `pathLength` characters of the
// walk's shared path; `self` is its own entry in its parent (the root has none).
struct Level {
    FindCursor cursor;
    std::size_t pathLength = 0;
    std::string item;
    std::string shortItem;
    WalkEntry self;
};

}  // namespace

bool WalkTree(const WalkFolder& folder, WalkVisitor& visitor, bool lowerFolders) {
    std::wstring path = folder.path;  // the deepest open folder's path
    std::vector<std::unique_ptr<Level>> levels;
    const auto open = [&](const std::string& item, const std::string& shortItem, WalkEntry self) {
        auto level = std::make_unique<Level>();
        level->pathLength = path.size();
        level->item = lowerFolders ? LowerAnsi(item) : item;
        level->shortItem = lowerFolders ? LowerAnsi(shortItem) : shortItem;
        level->self = std::move(self);
        level->cursor.Open(Join(path, std::wstring(L"*")));
        levels.push_back(std::move(level));
    };
    open(folder.item, folder.shortItem, WalkEntry());
    WalkEntry entry;
    while (!levels.empty()) {
        if (visitor.StopRequested()) return false;
        Level& level = *levels.back();
        path.resize(level.pathLength);
        if (!level.cursor.Next()) {
            // The folder is done: its own entry follows its contents.
            WalkEntry self = std::move(level.self);
            self.path = path;
            levels.pop_back();
            if (levels.empty()) break;
            if (visitor.StopRequested()) return false;
            visitor.Leave(self);
            continue;
        }
        Describe(level.cursor.found, path, level.item, level.shortItem, entry);
        const WalkVisitor::Step step = visitor.Visit(entry);
        if (step == WalkVisitor::Step::Skip) continue;
        if (step == WalkVisitor::Step::Enter && entry.CanEnter()) {
            path = entry.path;
            const std::string item = entry.item, shortItem = entry.shortItem;
            entry.path.clear();  // the shared path holds it while the folder is open
            open(item, shortItem, std::move(entry));
            entry = WalkEntry();
            continue;
        }
        if (visitor.StopRequested()) return false;
        visitor.Leave(entry);
    }
    return true;
}

void WalkTree(const WalkFolder& folder, const std::function<WalkVisitor::Step(const WalkEntry&)>& visit,
              const std::function<void(const WalkEntry&)>& leave) {
    struct Functions final : WalkVisitor {
        const std::function<Step(const WalkEntry&)>& visit;
        const std::function<void(const WalkEntry&)>& leave;
        Functions(const std::function<Step(const WalkEntry&)>& v,
                  const std::function<void(const WalkEntry&)>& l)
            : visit(v), leave(l) {}
        bool StopRequested() override { return false; }
        Step Visit(const WalkEntry& entry) override { return visit(entry); }
        void Leave(const WalkEntry& entry) override {
            if (leave) leave(entry);
        }
    } functions(visit, leave);
    WalkTree(folder, functions, false);
}

namespace {

// `head` and `name` joined by "\\", without backslashes at either end.
std::string RelativeName(const std::string& head, const std::string& name) {
    std::string text = head + "\\" + name;
    const std::size_t first = text.find_first_not_of('\\');
    if (first == std::string::npos) return std::string();
    return text.substr(first, text.find_last_not_of('\\') - first + 1);
}

}  // namespace

bool CollectFiles(const WalkFolder& folder, const std::string& pattern, bool recurse,
                  const std::string& prefix, std::vector<std::string>& names) {
    std::string head = prefix;
    while (!head.empty() && head.back() == '\\') head.pop_back();
    WalkEntry entry;
    FolderSearch files(folder, pattern);
    while (files.Next(entry))
        if (!entry.IsFolder()) names.push_back(RelativeName(head, entry.Name()));
    // A search that found nothing leaves the folders to walk; one that ends before
    // its last entry ends the folder.
    if (files.Opened() && files.Error() != ERROR_NO_MORE_FILES) return false;
    if (!recurse) return true;
    bool complete = true;
    FolderSearch folders(folder, "*");
    while (folders.Next(entry))
        if (entry.CanEnter())
            complete =
                CollectFiles(entry.AsFolder(), pattern, true, RelativeName(head, entry.Name()), names) &&
                complete;
    return complete && (!folders.Opened() || folders.Error() == ERROR_NO_MORE_FILES);
}

}  // namespace qv::walk
