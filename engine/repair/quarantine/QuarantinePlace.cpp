#include "engine/repair/quarantine/QuarantinePlace.h"

#include <cstring>
#include <vector>

#include "common/AnsiText.h"
#include "common/FileWalk.h"

namespace qv::engine {

namespace {

bool StartsWith(const std::string& text, const char* prefix) {
    return text.compare(0, std::strlen(prefix), prefix) == 0;
}

bool IsDevicePath(const std::string& path) {
    for (const char* prefix : {"\\\\?\\", "\\\\.\\", "//?/", "//./", "\\??\\"})
        if (StartsWith(path, prefix)) return true;
    return false;
}

}  // namespace

bool SameNameNoCase(const std::wstring& a, const std::wstring& b) {
    return CompareStringOrdinal(a.c_str(), static_cast<int>(a.size()), b.c_str(), static_cast<int>(b.size()),
                                TRUE) == CSTR_EQUAL;
}

size_t PathRootLength(const std::wstring& path) {
    if (path.size() >= 3 && iswalpha(path[0]) && path[1] == L':' && path[2] == L'\\') return 3;
    if (path.size() > 2 && path[0] == L'\\' && path[1] == L'\\') {
        const size_t server = path.find(L'\\', 2);
        if (server == std::wstring::npos || server == 2) return 0;
        const size_t share = path.find(L'\\', server + 1);
        if (share == server + 1) return 0;
        return share == std::wstring::npos ? path.size() : share + 1;
    }
    return 0;
}

bool NormaliseQuarantinePath(const std::string& path, std::string& normalised, std::string& why) {
    if (path.empty()) {
        why = "no path was given";
        return false;
    }
    if (IsDevicePath(path)) {
        why = "device paths are not followed";
        return false;
    }
    const std::wstring wide = WideFromAnsi(path);
    std::vector<wchar_t> buffer(MAX_PATH * 2);
    DWORD length = GetFullPathNameW(wide.c_str(), static_cast<DWORD>(buffer.size()), buffer.data(), nullptr);
    if (length == 0 || length >= buffer.size()) {
        why = "the path is longer than the engine reaches";
        return false;
    }
    std::wstring full(buffer.data(), length);
    length = GetLongPathNameW(full.c_str(), buffer.data(), static_cast<DWORD>(buffer.size()));
    if (length > 0 && length < buffer.size()) full.assign(buffer.data(), length);
    const size_t root = PathRootLength(full);
    while (full.size() > root && root > 0 && full.back() == L'\\') full.pop_back();
    if (root == 0 || IsDevicePath(AnsiFromWide(full))) {
        why = "the path names no place on a drive or share";
        return false;
    }
    std::string ansi;
    if (!AnsiFromWideExact(full, ansi)) {
        why = "its long name has characters the 8-bit text cannot carry";
        return false;
    }
    if (IsTooLongPath(ansi)) {
        why = "the path is longer than the engine reaches";
        return false;
    }
    normalised = std::move(ansi);
    return true;
}

bool IsNormalisedPath(const std::string& path) {
    std::string normalised, why;
    return PathRootLength(WideFromAnsi(path)) > 0 && NormaliseQuarantinePath(path, normalised, why) &&
           normalised == path;
}

namespace {

// The characters no name holds (beside the control characters).
constexpr wchar_t kNotInNames[] = L"<>:\"/\\|?*";

// The names of a full path below its root ("C:\a\b" gives a and b).
std::vector<std::wstring> NamesOf(const std::wstring& path) {
    std::vector<std::wstring> names;
    size_t at = PathRootLength(path);
    while (at < path.size()) {
        size_t end = path.find(L'\\', at);
        if (end == std::wstring::npos) end = path.size();
        names.push_back(path.substr(at, end - at));
        at = end + 1;
    }
    if (!path.empty() && path.back() == L'\\' && path.size() > PathRootLength(path)) names.emplace_back();
    return names;
}

bool IsDriveRooted(const std::wstring& path) {
    return PathRootLength(path) == 3;
}

// The entry a name finds in an existing folder (its long and short names); false when
// there is none.
bool FindEntry(const std::wstring& path, WIN32_FIND_DATAW& found) {
    return walk::FindEntry(ExtendedPath(path), found);
}

// The path with the long name of each of its names that exists (a short name, or a
// name in another letter case, is found by the search), or its short name when the
// long one does not open (walk::NameOpens: a Linux name under Wine); the names past
// the first that does not exist stay as they are.
std::wstring ExpandLongNames(const std::wstring& path) {
    const size_t root = PathRootLength(path);
    std::wstring expanded = path.substr(0, root);
    bool exists = true;
    for (const std::wstring& name : NamesOf(path)) {
        if (expanded.size() > root) expanded += L'\\';
        WIN32_FIND_DATAW found;
        // Past MAX_PATH only short names need looking up (a long name is as the scan
        // listed it): each look-up there costs the whole depth again.
        const bool lookUp = expanded.size() + name.size() < MAX_PATH || name.find(L'~') != std::wstring::npos;
        if (exists && lookUp && name.find_first_of(L"*?") == std::wstring::npos &&
            FindEntry(expanded + name, found) &&
            (SameNameNoCase(found.cFileName, name) || SameNameNoCase(found.cAlternateFileName, name))) {
            const bool byShortName = !walk::NameOpens(found.cFileName) && found.cAlternateFileName[0] &&
                                     walk::NameOpens(found.cAlternateFileName);
            expanded += byShortName ? found.cAlternateFileName : found.cFileName;
        } else {
            exists = false;
            expanded += name;
        }
    }
    return expanded;
}

// A short name as the file system makes one: up to eight characters, a "~", and up
// to three after a dot, none of them a blank or a character a short name cannot hold.
bool IsShortNameText(const std::string& name) {
    const size_t dot = name.find('.');
    const size_t base = dot == std::string::npos ? name.size() : dot;
    const size_t extension = dot == std::string::npos ? 0 : name.size() - dot - 1;
    if (base == 0 || base > 8 || extension > 3 || (dot != std::string::npos && extension == 0) ||
        name.find('~') == std::string::npos || name.find('.', base + 1) != std::string::npos)
        return false;
    for (unsigned char c : name)
        if (c <= ' ' || c >= 0x7F || std::strchr("\"*+,/:;<=>?[\\]|", c)) return false;
    return true;
}

// The name the record keeps for a full long path: the walker's name for it
// (common/FileWalk.h), built name by name from the path's root as a walk of the root
// builds its items, so the quarantine names an object as the scan does: each name as
// it is while the 8-bit text carries it and the path stays below MAX_PATH (in the
// "\\?\" form from a name the plain form loses), else its short name, else the
// path by short names wherever there are any; empty when none of them reaches it.
std::string ReachingName(const std::wstring& path) {
    const size_t root = PathRootLength(path);
    std::string item;
    if (!AnsiFromWideExact(path.substr(0, root), item)) return std::string();
    std::string shortItem = item;
    std::wstring entry = path.substr(0, root);
    for (const std::wstring& name : NamesOf(path)) {
        if (entry.size() > root) entry += L'\\';
        entry += name;
        WIN32_FIND_DATAW found;
        const std::wstring shortName = FindEntry(entry, found) ? found.cAlternateFileName : L"";
        std::string next = walk::ChildItem(item, name, shortName, shortItem);
        shortItem = walk::ChildShortItem(shortItem, name, shortName);
        item = std::move(next);
        if (item.empty() && shortItem.empty()) break;  // nothing deeper reaches it either
    }
    return item;
}

}  // namespace

std::wstring ExtendedPath(const std::wstring& path) {
    if (IsDriveRooted(path)) return L"\\\\?\\" + path;
    if (PathRootLength(path) > 0) return L"\\\\?\\UNC\\" + path.substr(2);
    return path;
}

bool IsNormalisedWidePath(const std::wstring& path) {
    const size_t root = PathRootLength(path);
    if (root == 0 || path.size() > 32000) return false;
    std::vector<std::wstring> names = NamesOf(path);
    if (names.empty()) return false;
    if (!IsDriveRooted(path)) {
        // The server and share are names too ("\\.\" and "\\?\" are none).
        const size_t server = path.find(L'\\', 2);
        names.push_back(path.substr(2, server - 2));
        names.push_back(path.substr(server + 1, root - server - 2));
    }
    for (const std::wstring& name : names) {
        if (name.empty() || name == L"." || name == L".." ||
            name.find_first_of(kNotInNames) != std::wstring::npos)
            return false;
        for (wchar_t c : name)
            if (c < L' ') return false;
    }
    return true;
}

bool IsLocationOf(const std::string& location, const std::wstring& path) {
    if (!IsNormalisedWidePath(path)) return false;
    std::wstring wide = WideFromAnsi(location);
    if (wide.compare(0, 8, L"\\\\?\\UNC\\") == 0) {
        if (IsDriveRooted(path)) return false;
        wide = L"\\\\" + wide.substr(8);
    } else if (wide.compare(0, 4, L"\\\\?\\") == 0) {
        if (!IsDriveRooted(path)) return false;
        wide.erase(0, 4);
    }
    if (wide == path) return true;
    const size_t root = PathRootLength(path);
    if (PathRootLength(wide) != root || !SameNameNoCase(wide.substr(0, root), path.substr(0, root)))
        return false;
    const std::vector<std::wstring> given = NamesOf(wide), names = NamesOf(path);
    if (given.size() != names.size()) return false;
    for (size_t i = 0; i < names.size(); ++i) {
        std::string part;
        if (given[i] != names[i] && !(AnsiFromWideExact(given[i], part) && IsShortNameText(part)))
            return false;
    }
    return true;
}

bool ResolveQuarantinePlace(const std::string& given, QuarantinePlace& place, std::string& why) {
    if (given.empty()) {
        why = "no path was given";
        return false;
    }
    const bool extended = StartsWith(given, "\\\\?\\");
    std::wstring full;
    if (extended) {
        // Only the forms the scan reports: a full, normalised path on a drive
        // ("\\?\X:\") or a share ("\\?\UNC\server\share\").
        full = WideFromAnsi(given.substr(4));
        if (full.compare(0, 4, L"UNC\\") == 0) full = L"\\\\" + full.substr(4);
        if (PathRootLength(full) == 0 || !IsNormalisedWidePath(full)) {
            why = "device paths are not followed";
            return false;
        }
    } else {
        if (IsDevicePath(given)) {
            why = "device paths are not followed";
            return false;
        }
        std::vector<wchar_t> buffer(MAX_PATH);
        const DWORD length = GetFullPathNameW(WideFromAnsi(given).c_str(), MAX_PATH, buffer.data(), nullptr);
        if (length >= MAX_PATH) {
            why = "the path is longer than the engine reaches";
            return false;
        }
        full.assign(buffer.data(), length);
        const size_t root = PathRootLength(full);
        while (full.size() > root && root > 0 && full.back() == L'\\') full.pop_back();
        if (root == 0 || IsDevicePath(AnsiFromWide(full))) {
            why = "the path names no place on a drive or share";
            return false;
        }
    }
    // A path past MAX_PATH is taken only in the "\\?\" form, as the scan reports an
    // entry deeper than any 8-bit name below MAX_PATH reaches.
    if (!extended && IsTooLongPath(given)) {
        why = "the path is longer than the engine reaches";
        return false;
    }
    full = ExpandLongNames(full);
    if (!IsNormalisedWidePath(full)) {
        why = "the path names no file or folder of its own";
        return false;
    }
    bool lost = false;
    for (const std::wstring& name : NamesOf(full)) lost = lost || walk::PlainFormLoses(name);
    std::string location = ReachingName(full);
    if (extended && !lost && !location.empty()) {
        // The plain form of the same text reaches it: that is its name.
        why = "device paths are not followed";
        return false;
    }
    // Deeper than any 8-bit name below MAX_PATH reaches: the "\\?\" form of its
    // exact path is its name.
    if (location.empty() && extended && !AnsiFromWideExact(ExtendedPath(full), location)) location.clear();
    if (location.empty() || !IsLocationOf(location, full)) {
        why = "no 8-bit name below MAX_PATH reaches it";
        return false;
    }
    place.path = std::move(full);
    place.location = std::move(location);
    return true;
}

bool SplitPlacePath(const std::wstring& path, std::wstring& folder, std::wstring& name) {
    const size_t root = PathRootLength(path);
    const size_t slash = path.rfind(L'\\');
    if (root == 0 || slash == std::wstring::npos || slash + 1 >= path.size() || slash + 1 < root)
        return false;
    folder = path.substr(0, slash + 1 == root ? root : slash);
    name = path.substr(slash + 1);
    return true;
}

bool CreateFolderPath(const std::wstring& path) {
    const DWORD attributes = GetFileAttributesW(ExtendedPath(path).c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES) return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    std::wstring parent, name;
    if (!SplitPlacePath(path, parent, name) || !CreateFolderPath(parent)) return false;
    if (CreateDirectoryW(ExtendedPath(path).c_str(), nullptr)) return true;
    const DWORD made = GetFileAttributesW(ExtendedPath(path).c_str());
    return made != INVALID_FILE_ATTRIBUTES && (made & FILE_ATTRIBUTE_DIRECTORY);
}

}  // namespace qv::engine
