#include "service/FindingsLedger.h"

#include <sddl.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <utility>

#include "common/AnsiText.h"
#include "common/Handle.h"
#include "service/ServiceData.h"

namespace qv::service {

namespace {

// Upper- or lower-case of the ASCII letters only: an ordinal folding that no code page
// or language changes. Two spellings of a name that differ in the case of another
// letter are two keys, so a removal by the other spelling is refused.
std::string Cased(const std::string& text, bool upper) {
    std::string cased = text;
    for (char& c : cased) {
        if (upper && c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
        if (!upper && c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return cased;
}

// A full path on a drive ("C:\...", also as "\\?\C:\..."), nothing else: no share,
// device or relative path.
bool IsDrivePath(std::string path) {
    if (path.rfind("\\\\?\\", 0) == 0) path.erase(0, 4);
    return path.size() >= 3 && std::isalpha(static_cast<unsigned char>(path[0])) && path[1] == ':' &&
           path[2] == '\\' && path.find(':', 2) == std::string::npos && path.find('\0') == std::string::npos;
}

// Holds every folder above `path` (a drive path), from the top down, through handles
// that share no delete access (the links themselves, never what they point to): none
// of them can be renamed or removed while they are open. False when one cannot be held.
bool HoldFoldersAbove(std::string path, std::vector<FileHandle>& folders) {
    const std::size_t top = path.rfind("\\\\?\\", 0) == 0 ? 4 + 3 : 3;  // past "C:\"
    while (path.size() > top && path.back() == '\\') path.pop_back();
    std::vector<std::string> above;
    for (std::size_t end = path.find_last_of('\\'); end != std::string::npos && end >= top;
         end = end == 0 ? std::string::npos : path.find_last_of('\\', end - 1))
        above.push_back(path.substr(0, end));
    for (auto folder = above.rbegin(); folder != above.rend(); ++folder) {
        FileHandle handle(CreateFileW(WideFromAnsi(*folder).c_str(), FILE_LIST_DIRECTORY,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                      FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
        if (!handle) return false;
        folders.push_back(std::move(handle));
    }
    return true;
}

// What the file or folder at `path` is: its volume serial and file id, and for a file
// its size and last write time. Empty when it cannot be opened (or, with `keep`, when
// a folder above it cannot be held).
std::string FileIdentity(const std::string& path, HeldObject* keep = nullptr) {
    if (!IsDrivePath(path)) return std::string();
    std::vector<FileHandle> folders;
    if (keep && !HoldFoldersAbove(path, folders)) return std::string();
    FileHandle file(CreateFileW(WideFromAnsi(path).c_str(), FILE_READ_ATTRIBUTES,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    BY_HANDLE_FILE_INFORMATION info{};
    if (!file || !GetFileInformationByHandle(file.get(), &info)) return std::string();
    char text[128];
    if (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
        std::snprintf(text, sizeof text, "folder %08lx %08lx%08lx", info.dwVolumeSerialNumber,
                      info.nFileIndexHigh, info.nFileIndexLow);
    else
        std::snprintf(text, sizeof text, "file %08lx %08lx%08lx %08lx%08lx %08lx%08lx",
                      info.dwVolumeSerialNumber, info.nFileIndexHigh, info.nFileIndexLow, info.nFileSizeHigh,
                      info.nFileSizeLow, info.ftLastWriteTime.dwHighDateTime,
                      info.ftLastWriteTime.dwLowDateTime);
    if (keep) {
        keep->folders = std::move(folders);
        keep->object = std::move(file);
    }
    return text;
}

// Only the volume and id part of an identity (a file whose lines are edited changes).
std::string IdOnly(const std::string& identity) {
    std::size_t end = identity.find(' ');
    if (end != std::string::npos) end = identity.find(' ', end + 1);
    if (end != std::string::npos) end = identity.find(' ', end + 1);
    return identity.substr(0, end);
}

struct RemovalShape {
    const char* name;
    std::size_t minWords, maxWords;  // the command word included
    enum Object { kFile, kFileId, kKey, kCookieName, kAsGiven } object;
};

constexpr RemovalShape kRemovals[] = {
    {"QuarantineFile", 2, 3, RemovalShape::kFile},
    {"QuarantineLineInFile", 4, 5, RemovalShape::kFileId},
    {"QuarantineFireFoxCookie", 3, 3, RemovalShape::kFileId},
    {"RegKeyQuarantine", 2, 3, RemovalShape::kKey},
    {"RegValueQuarantine", 5, 6, RemovalShape::kKey},
    {"QuarantineCookie", 2, 2, RemovalShape::kCookieName},
    {"DeRegisterLsp", 2, 3, RemovalShape::kAsGiven},
};

std::string Escape(const std::string& text) {
    std::string out;
    for (const char c : text) {
        if (c == '%' || c == '\t' || c == '\n' || c == '\r') {
            char code[4];
            std::snprintf(code, sizeof code, "%%%02X", static_cast<unsigned char>(c));
            out += code;
        } else {
            out += c;
        }
    }
    return out;
}

std::string Unescape(const std::string& text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size()) {
            out += static_cast<char>(std::strtoul(text.substr(i + 1, 2).c_str(), nullptr, 16));
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

// One user's findings: key -> identity, in the order they were found.
struct UserFindings {
    bool loaded = false;
    std::unordered_map<std::string, std::string> identities;
    std::deque<std::string> order;  // may hold keys since forgotten or found again
    std::string pending;            // lines not yet appended to the file
    std::size_t fileLines = 0;      // lines the file holds
};

class Ledger {
  public:
    void Record(const std::string& user, const RemovalTarget& target) {
        if (user.empty() || !target.known || target.identity.empty()) return;
        if (target.key.size() + target.identity.size() > kMaxFindingText) return;
        std::lock_guard<std::mutex> hold(lock_);
        UserFindings& findings = Load(user);
        Put(findings, target.key, target.identity);
        findings.pending += "+\t" + Escape(target.key) + "\t" + Escape(target.identity) + "\n";
        ++findings.fileLines;
        if (findings.pending.size() >= 64 * 1024) Flush(user, findings);
    }

    bool Find(const std::string& user, const std::string& key, std::string& identity) {
        std::lock_guard<std::mutex> hold(lock_);
        UserFindings& findings = Load(user);
        const auto found = findings.identities.find(key);
        if (found == findings.identities.end()) return false;
        identity = found->second;
        return true;
    }

    void Forget(const std::string& user, const std::string& key) {
        std::lock_guard<std::mutex> hold(lock_);
        UserFindings& findings = Load(user);
        if (!findings.identities.erase(key)) return;
        findings.pending += "-\t" + Escape(key) + "\n";
        ++findings.fileLines;
        Flush(user, findings);
    }

    void FlushAll() {
        std::lock_guard<std::mutex> hold(lock_);
        for (auto& [user, findings] : users_) Flush(user, findings);
    }

  private:
    static std::string FileOf(const std::string& user) { return FindingsFolder() + "\\" + user + ".txt"; }

    static void Put(UserFindings& findings, const std::string& key, const std::string& identity) {
        if (findings.identities.insert_or_assign(key, identity).second) findings.order.push_back(key);
        while (findings.identities.size() > kMaxFindingsPerUser && !findings.order.empty()) {
            findings.identities.erase(findings.order.front());
            findings.order.pop_front();
        }
        // Keys forgotten meanwhile stay in the order until they come to its front.
        if (findings.order.size() > 2 * kMaxFindingsPerUser) {
            std::deque<std::string> kept;
            for (const std::string& k : findings.order)
                if (findings.identities.count(k)) kept.push_back(k);
            findings.order.swap(kept);
        }
    }

    UserFindings& Load(const std::string& user) {
        UserFindings& findings = users_[user];
        if (findings.loaded) return findings;
        findings.loaded = true;
        FileHandle file(CreateFileA(FileOf(user).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
        LARGE_INTEGER size{};
        // A file larger than its bound can hold was not written by this service: it is
        // read as far as the bound goes.
        constexpr LONGLONG kMaxFile = LONGLONG(4) * kMaxFindingsPerUser * (kMaxFindingText + 8);
        if (!file || !GetFileSizeEx(file.get(), &size)) return findings;
        std::string text(static_cast<std::size_t>(std::min(size.QuadPart, kMaxFile)), '\0');
        DWORD read = 0;
        if (!text.empty() &&
            !ReadFile(file.get(), text.data(), static_cast<DWORD>(text.size()), &read, nullptr))
            return findings;
        text.resize(read);
        std::size_t start = 0;
        while (start < text.size()) {
            std::size_t end = text.find('\n', start);
            if (end == std::string::npos) break;  // a line cut short is no line
            const std::string line = text.substr(start, end - start);
            start = end + 1;
            ++findings.fileLines;
            if (line.size() < 2 || line[1] != '\t') continue;
            const std::size_t tab = line.find('\t', 2);
            if (line[0] == '+' && tab != std::string::npos)
                Put(findings, Unescape(line.substr(2, tab - 2)), Unescape(line.substr(tab + 1)));
            else if (line[0] == '-')
                findings.identities.erase(Unescape(line.substr(2)));
        }
        return findings;
    }

    // Appends what is pending, or writes the whole file anew (a temporary file renamed
    // over it) once it holds far more lines than findings.
    void Flush(const std::string& user, UserFindings& findings) {
        if (findings.pending.empty()) return;
        const std::string folder = FindingsFolder();
        if (folder.empty()) return;
        CreateDirectoryA(folder.c_str(), nullptr);
        const std::string path = FileOf(user);
        if (findings.fileLines > 2 * findings.identities.size() + 1000) {
            std::string whole;
            for (const std::string& key : findings.order) {
                const auto found = findings.identities.find(key);
                if (found != findings.identities.end())
                    whole += "+\t" + Escape(key) + "\t" + Escape(found->second) + "\n";
            }
            const std::string temporary = path + ".new";
            if (WriteWhole(temporary, whole, CREATE_ALWAYS) &&
                MoveFileExA(temporary.c_str(), path.c_str(),
                            MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
                findings.fileLines = findings.identities.size();
                findings.pending.clear();
            }
            return;
        }
        if (WriteWhole(path, findings.pending, OPEN_ALWAYS)) findings.pending.clear();
    }

    static bool WriteWhole(const std::string& path, const std::string& text, DWORD disposition) {
        FileHandle file(CreateFileA(path.c_str(),
                                    disposition == OPEN_ALWAYS ? FILE_APPEND_DATA : GENERIC_WRITE, 0, nullptr,
                                    disposition, FILE_ATTRIBUTE_NORMAL, nullptr));
        if (!file) return false;
        DWORD written = 0;
        return WriteFile(file.get(), text.data(), static_cast<DWORD>(text.size()), &written, nullptr) &&
               written == text.size() && FlushFileBuffers(file.get());
    }

    std::mutex lock_;
    std::map<std::string, UserFindings> users_;
};

Ledger& TheLedger() {
    static Ledger ledger;
    return ledger;
}

}  // namespace

std::string CanonicalRegistryKey(const std::string& name) {
    static const struct {
        const char* shortName;
        const char* fullName;
    } kRoots[] = {
        {"HKLM", "HKEY_LOCAL_MACHINE"}, {"HKCU", "HKEY_CURRENT_USER"},   {"HKCR", "HKEY_CLASSES_ROOT"},
        {"HKU", "HKEY_USERS"},          {"HKCC", "HKEY_CURRENT_CONFIG"},
    };
    std::vector<std::string> parts;
    std::string part;
    for (const char c : name + "\\") {
        if (c == '\\') {
            if (!part.empty()) parts.push_back(Cased(part, true));
            part.clear();
        } else if (c == '\0') {
            return std::string();
        } else {
            part += c;
        }
    }
    if (parts.empty()) return std::string();
    bool rooted = false;
    for (const auto& root : kRoots)
        if (parts[0] == root.shortName || parts[0] == root.fullName) {
            parts[0] = root.fullName;
            rooted = true;
        }
    if (!rooted) return std::string();
    std::string canonical = parts[0];
    for (std::size_t i = 1; i < parts.size(); ++i) canonical += "\\" + parts[i];
    return canonical;
}

RemovalTarget IdentifyRemoval(const std::vector<std::string>& words, HeldObject* held,
                              const EnginePlace& place) {
    RemovalTarget target;
    if (words.empty()) {
        target.why = "no command";
        return target;
    }
    const RemovalShape* shape = nullptr;
    for (const RemovalShape& row : kRemovals)
        if (words[0] == row.name) shape = &row;
    if (!shape) {
        target.why = "not a removal the service knows";
        return target;
    }
    if (words.size() < shape->minWords || words.size() > shape->maxWords) {
        target.why = "wrong number of words";
        return target;
    }
    std::string object = words[1];
    switch (shape->object) {
        case RemovalShape::kFile:
        case RemovalShape::kFileId:
            // A bare image name: the running processes of that name (the engine's name
            // for them, as the process scan found them).
            if (shape->object == RemovalShape::kFile && words.size() == 2 && !object.empty() &&
                object.find_first_of("\\/:") == std::string::npos && object != "." && object != "..") {
                object = Cased(object, false);
                target.identity = "process " + object;
                break;
            }
            if (!IsDrivePath(object)) {
                target.why = "not a full path on a drive";
                return target;
            }
            target.identity = FileIdentity(object, held);
            if (shape->object == RemovalShape::kFileId) target.identity = IdOnly(target.identity);
            object = Cased(object, false);
            break;
        case RemovalShape::kKey:
            object = CanonicalRegistryKey(object);
            if (object.empty()) {
                target.why = "not a registry key's full name";
                return target;
            }
            target.identity = "key " + object;
            // HKEY_CURRENT_USER is the hive of the engine's user: the same name in
            // another user's hive (or the service's own) is another key.
            if (object.rfind("HKEY_CURRENT_USER", 0) == 0) target.identity += " of " + place.hiveUser;
            break;
        case RemovalShape::kCookieName:
            if (object.empty() || object.find_first_of("\\/:") != std::string::npos ||
                object.find("..") != std::string::npos) {
                target.why = "not a cookie's name";
                return target;
            }
            {
                // The file the engine removes: the name in its cookie folder now.
                const std::string file = IsDrivePath(place.cookieFolder)
                                             ? IdOnly(FileIdentity(place.cookieFolder + "\\" + object, held))
                                             : "";
                target.identity = file.empty() ? std::string() : "cookie " + file;
            }
            object = Cased(object, false);
            break;
        case RemovalShape::kAsGiven:
            target.identity = "entry " + object;
            break;
    }
    target.key = words[0] + "\t" + object;
    for (std::size_t i = 2; i < words.size(); ++i) target.key += "\t" + words[i];
    target.known = true;
    return target;
}

void RecordFinding(const std::string& user, const std::vector<std::string>& removal,
                   const EnginePlace& place) {
    TheLedger().Record(user, IdentifyRemoval(removal, nullptr, place));
}

DWORD CheckRemoval(const std::string& user, const std::vector<std::string>& words, std::string& why,
                   HeldObject* held, const EnginePlace& place) {
    const RemovalTarget target = IdentifyRemoval(words, held, place);
    if (!target.known) {
        why = target.why;
        return ERROR_INVALID_PARAMETER;
    }
    std::string found;
    if (user.empty() || !TheLedger().Find(user, target.key, found)) {
        why = "no scan of this user found it";
        return ERROR_ACCESS_DENIED;
    }
    if (target.identity.empty()) {
        why = "it is no longer there";
        return ERROR_FILE_NOT_FOUND;
    }
    if (target.identity != found) {
        why = "it is not what the scan found (" + target.identity + ", found " + found + ")";
        return ERROR_ACCESS_DENIED;
    }
    return ERROR_SUCCESS;
}

void ForgetRemoval(const std::string& user, const std::vector<std::string>& words) {
    const RemovalTarget target = IdentifyRemoval(words);
    if (target.known) TheLedger().Forget(user, target.key);
}

void FlushFindings() {
    TheLedger().FlushAll();
}

std::string ProcessUser(HANDLE process) {
    KernelHandle token;
    if (!process || !OpenProcessToken(process, TOKEN_QUERY, token.Receive())) return std::string();
    DWORD size = 0;
    GetTokenInformation(token.get(), TokenUser, nullptr, 0, &size);
    if (size == 0 || size > 4096) return std::string();
    std::vector<BYTE> buffer(size);
    if (!GetTokenInformation(token.get(), TokenUser, buffer.data(), size, &size)) return std::string();
    LocalMemory<char*> text;
    if (!ConvertSidToStringSidA(reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid, text.Receive()) ||
        !text)
        return std::string();
    return text.get();
}

std::string FindingsFolder() {
    return ServiceDataFolder().empty() ? std::string() : ServiceDataFolder() + "\\Findings";
}

}  // namespace qv::service
