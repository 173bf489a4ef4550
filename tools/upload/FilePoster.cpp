#include "tools/upload/FilePoster.h"

#include <algorithm>

#include "common/FileIo.h"
#include "common/Handle.h"
#include "common/HttpClient.h"
#include "common/HttpText.h"
#include "common/MD5Checksum.h"
#include "common/Paths.h"
#include "common/Registry.h"
#include "common/ServerAddresses.h"
#include "common/StringUtil.h"
#include "tools/upload/UploadRules.h"

namespace {

// Value names and data of Run-like places fit MAX_PATH; other texts 1024 bytes.
constexpr size_t kValueBytes = 260;
constexpr size_t kTextBytes = 1024;
// An ini file or sent list larger than this is not read.
constexpr size_t kMaxListBytes = 16 * 1024 * 1024;

qv::RegKey OpenForReading(HKEY root, const std::string& path) {
    HKEY key = nullptr;
    if (RegOpenKeyExA(root, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return qv::RegKey();
    return qv::RegKey(key);
}

std::string Trim(const std::string& text) {
    const size_t first = text.find_first_not_of(" \t\r\n");
    if (first == std::string::npos) return std::string();
    return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}

// Calls take(name, data) for each string value of the key, in registry order. A value
// whose name or data does not fit kValueBytes, or that is no string, is passed over; the
// walk ends at the first call that fails otherwise.
template <typename Take>
void ForEachStringValue(HKEY key, Take take) {
    for (DWORD index = 0;; ++index) {
        char name[kValueBytes];
        BYTE data[kValueBytes + 1];
        DWORD nameLength = sizeof(name), size = kValueBytes, type = REG_NONE;
        const LONG status = RegEnumValueA(key, index, name, &nameLength, nullptr, &type, data, &size);
        if (status == ERROR_MORE_DATA) continue;
        if (status != ERROR_SUCCESS) return;
        if (type != REG_SZ && type != REG_EXPAND_SZ) continue;
        size = std::min<DWORD>(size, kValueBytes);
        data[size] = 0;
        if (!take(std::string(name, nameLength), std::string(reinterpret_cast<const char*>(data)))) return;
    }
}

// Calls take(name) for each subkey of the key (name trimmed); ends at the first failure.
template <typename Take>
void ForEachSubkey(HKEY key, Take take) {
    for (DWORD index = 0;; ++index) {
        char name[256];
        DWORD length = sizeof(name);
        if (RegEnumKeyExA(key, index, name, &length, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS)
            return;
        if (!take(Trim(std::string(name, length)))) return;
    }
}

}  // namespace

void CFilePoster::SetApplication(const std::string& name, const std::string& version) {
    applicationName_ = name;
    version_ = version;
}

void CFilePoster::SetDataFolder(const std::string& folder) {
    dataFolder_ = folder;
}

// ---- the sent list ----

void CFilePoster::LoadSentList() {
    sent_.clear();
    keepSentFile_ = false;
    std::string text;
    const DWORD status = ReadTextFile(SentListPath(), text, kMaxListBytes);
    if (status == ERROR_SUCCESS) {
        sent_ = ParseSentList(text);
    } else if (status != ERROR_FILE_NOT_FOUND && status != ERROR_PATH_NOT_FOUND) {
        keepSentFile_ = true;  // there is a list we could not read: never write over it
    }
}

bool CFilePoster::SaveSentList() {
    if (keepSentFile_) return false;
    return WriteTextFile(SentListPath(), FormatSentList(sent_)) == ERROR_SUCCESS;
}

bool CFilePoster::IsAlreadySent(const std::string& digest) {
    const std::string lowered = ToLowerAscii(digest);
    if (std::find(sent_.begin(), sent_.end(), lowered) != sent_.end()) return true;
    sent_.push_back(lowered);
    return false;
}

// ---- checking entries ----

void CFilePoster::OfferFile(const std::string& section, const std::string& path) {
    if (WantFile(path)) PostFile(section, path);
}

void CFilePoster::CheckEntry(const std::string& text, bool runValue, const char* section) {
    if (Stopped()) return;
    const std::string prepared = PrepareEntryText(text, runValue ? EntryKind::RunValue : EntryKind::Other);
    std::string file;
    if (ResolveCommandFile(prepared, file))
        OfferFile(section, file);
    else
        ReportMissingFile(text);
}

void CFilePoster::CheckRunKey(HKEY root, const std::string& keyPath, const char* section) {
    const qv::RegKey key = OpenForReading(root, keyPath);
    if (!key) return;
    ForEachStringValue(key.get(), [&](const std::string& name, const std::string& data) {
        if (!name.empty()) CheckEntry(data, true, section);
        return !Stopped();
    });
}

void CFilePoster::CheckStartupLocalMachine() {
    CheckRunKey(HKEY_LOCAL_MACHINE, "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run",
                upload_section::kRun);
    CheckRunKey(HKEY_LOCAL_MACHINE, "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\RunOnce",
                upload_section::kRun);
}

void CFilePoster::CheckStartupCurrentUser() {
    CheckRunKey(HKEY_CURRENT_USER, "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run", upload_section::kRun);
    CheckRunKey(HKEY_CURRENT_USER, "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\RunOnce",
                upload_section::kRun);
}

void CFilePoster::CheckServices() {
    const qv::RegKey services = OpenForReading(HKEY_LOCAL_MACHINE, "SYSTEM\\CurrentControlSet\\Services");
    if (!services) return;
    ForEachSubkey(services.get(), [&](const std::string& name) {
        const qv::RegKey service = OpenForReading(services.get(), name);
        std::string imagePath;
        if (service && ReadRegistryText(service.get(), "ImagePath", imagePath, kTextBytes) == ValueRead::Read)
            CheckEntry(imagePath, false, upload_section::kServices);
        return !Stopped();
    });
}

void CFilePoster::CheckClassServer(HKEY root, const std::string& classPath, const char* section) {
    const qv::RegKey server = OpenForReading(root, classPath + "\\InProcServer32");
    if (!server) return;
    std::string library;
    if (ReadRegistryText(server.get(), "", library, kTextBytes) == ValueRead::Read)
        CheckEntry(library, false, section);
}

void CFilePoster::CheckSharedTaskScheduler() {
    const qv::RegKey key = OpenForReading(
        HKEY_LOCAL_MACHINE, "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Explorer\\SharedTaskScheduler");
    if (!key) return;
    ForEachStringValue(key.get(), [&](const std::string& name, const std::string&) {
        if (!name.empty())
            CheckClassServer(HKEY_LOCAL_MACHINE, "SOFTWARE\\Classes\\CLSID\\" + name,
                             upload_section::kSharedTaskScheduler);
        return !Stopped();
    });
}

void CFilePoster::CheckShellServiceObjectDelayLoad() {
    const qv::RegKey key = OpenForReading(
        HKEY_LOCAL_MACHINE, "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\ShellServiceObjectDelayLoad");
    if (!key) return;
    ForEachStringValue(key.get(), [&](const std::string& name, const std::string& data) {
        if (!name.empty())
            CheckClassServer(HKEY_LOCAL_MACHINE, "SOFTWARE\\Classes\\CLSID\\" + Trim(data),
                             upload_section::kShellServiceObjects);
        return !Stopped();
    });
}

void CFilePoster::CheckBrowserHelperObjects() {
    const qv::RegKey key = OpenForReading(
        HKEY_LOCAL_MACHINE, "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Browser Helper Objects");
    if (!key) return;
    ForEachSubkey(key.get(), [&](const std::string& name) {
        CheckClassServer(HKEY_LOCAL_MACHINE, "SOFTWARE\\Classes\\CLSID\\" + name,
                         upload_section::kBrowserHelpers);
        return !Stopped();
    });
}

void CFilePoster::CheckIeToolbars() {
    const qv::RegKey key =
        OpenForReading(HKEY_CURRENT_USER, "SOFTWARE\\Microsoft\\Internet Explorer\\Toolbar\\WebBrowser\\");
    if (!key) return;
    for (DWORD index = 0; !Stopped(); ++index) {
        char name[kValueBytes];
        DWORD nameLength = sizeof(name);
        const LONG status =
            RegEnumValueA(key.get(), index, name, &nameLength, nullptr, nullptr, nullptr, nullptr);
        if (status == ERROR_MORE_DATA) continue;
        if (status != ERROR_SUCCESS) return;
        CheckClassServer(HKEY_CLASSES_ROOT, "CLSID\\" + Trim(std::string(name, nameLength)),
                         upload_section::kToolbars);
    }
}

void CFilePoster::CheckWinlogonValue(HKEY root, const std::string& keyPath, const char* valueName,
                                     const char* section) {
    const qv::RegKey key = OpenForReading(root, keyPath);
    std::string data;
    if (key && ReadRegistryText(key.get(), valueName, data, kValueBytes) == ValueRead::Read)
        CheckEntry(data, false, section);
}

void CFilePoster::CheckWinlogon() {
    const char kWinlogon[] = "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\Winlogon";
    CheckWinlogonValue(HKEY_LOCAL_MACHINE, kWinlogon, "Userinit", upload_section::kWinlogon);
    CheckWinlogonValue(HKEY_LOCAL_MACHINE, kWinlogon, "Shell", upload_section::kWinlogon);
    CheckWinlogonNotify();
}

void CFilePoster::CheckWinlogonNotify() {
    const qv::RegKey notify = OpenForReading(
        HKEY_LOCAL_MACHINE, "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\Winlogon\\Notify");
    if (!notify) return;
    ForEachSubkey(notify.get(), [&](const std::string& name) {
        const qv::RegKey entry = OpenForReading(notify.get(), name);
        std::string library;
        if (entry && ReadRegistryText(entry.get(), "DllName", library, kTextBytes) == ValueRead::Read)
            CheckEntry(library, false, upload_section::kBrowserHelpers);
        else if (entry && ReadRegistryText(entry.get(), "", library, kTextBytes) == ValueRead::Read)
            CheckEntry(library, false, upload_section::kWinlogon);
        return !Stopped();
    });
}

void CFilePoster::CheckAutoLoadingPrograms() {
    CheckIniFile("win.ini");
    CheckIniFile("system.ini");
}

void CFilePoster::CheckIniFile(const std::string& fileName) {
    std::string path;
    if (!ResolveCommandFile("%WINDIR%\\" + fileName, path)) return;
    std::string text;
    if (ReadTextFile(path, text, kMaxListBytes) != ERROR_SUCCESS) return;
    IniWordSplitter splitter;
    for (std::string line : SplitToList(text, '\n')) {
        if (Stopped()) return;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        std::string value;
        if (IniLineValue(line, &value))
            splitter.Split(value, [&](const std::string& word) { CheckIniEntry(word); });
    }
}

void CFilePoster::CheckIniEntry(const std::string& text) {
    if (Stopped()) return;
    std::string file;
    if (ResolveCommandFile(PrepareIniEntry(text), file))
        OfferFile(upload_section::kIniFiles, file);
    else
        ReportMissingFile(file);
}

// ---- requests ----

namespace {

// The fixed form of sample and scan-results posts.
constexpr char kFormBoundary[] = "---------------------------7d13a23b368";
// Replies of queries and posts are read up to this many bytes.
constexpr uint64_t kMaxReplyBytes = 64 * 1024;
// Queries are small both ways. A post carries up to kMaxSampleBytes, which a slow line
// (or a busy machine) does not send within the queries' time-out; the stop check still
// ends it before its reply is read.
constexpr uint32_t kQueryTimeoutMs = 5000;
constexpr uint32_t kPostTimeoutMs = 30000;

qv::net::HttpRequest Request(qv::net::HttpRequest request, const char* agent, uint32_t timeoutMs,
                             const std::function<bool()>& stop) {
    request.agent = agent;
    request.timeoutMs = timeoutMs;
    request.stop = stop;
    return request;
}

}  // namespace

std::string CFilePoster::UrlEncode(const std::string& text) {
    return qv::net::UrlEncode(text);
}

void CFilePoster::ReportMissingFile(const std::string& text) {
    if (Stopped()) return;
    const std::string url = qv::net::CurrentServers().MissingFileUrl(text, applicationName_, version_);
    std::string reply;
    qv::net::HttpFetch(
        Request(qv::net::HttpRequest::Get(url, kMaxReplyBytes), "mySession", kQueryTimeoutMs, stop_), &reply);
}

bool CFilePoster::WantFile(const std::string& path) {
    if (Stopped()) return false;
    WIN32_FILE_ATTRIBUTE_DATA attributes;
    if (GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &attributes)) {
        const uint64_t size =
            (static_cast<uint64_t>(attributes.nFileSizeHigh) << 32) | attributes.nFileSizeLow;
        if (size > kMaxSampleBytes) return false;
    }
    const std::string digest = qv::CMD5Checksum::DigestFile(path.c_str());
    if (digest.empty() || IsAlreadySent(digest)) return false;
    std::string reply;
    const qv::net::HttpResult result = qv::net::HttpFetch(
        Request(qv::net::HttpRequest::Get(qv::net::CurrentServers().WantFileUrl(digest), kMaxReplyBytes),
                "mySession", kQueryTimeoutMs, stop_),
        &reply);
    return result.Ok() && !reply.empty() && reply[0] == '1';
}

bool CFilePoster::PostForm(const std::string& url, const char* fieldName, const std::string& path) {
    if (Stopped()) return false;
    std::string content;
    if (ReadTextFile(path, content, kMaxSampleBytes) != ERROR_SUCCESS) return false;
    std::string body;
    if (!qv::net::BuildMultipartBody({kFormBoundary, fieldName, path, "application/octet-stream"}, content,
                                     &body))
        return false;
    qv::net::HttpRequest request = Request(qv::net::HttpRequest::Post(url, std::move(body), kMaxReplyBytes),
                                           "Upload", kPostTimeoutMs, stop_);
    request.headers =
        "Accept: text/*\r\n" + qv::net::MultipartContentTypeHeader(kFormBoundary) + "User-Agent: VCApp\r\n";
    std::string reply;
    return qv::net::HttpFetch(request, &reply).error == qv::net::HttpError::None;
}

bool CFilePoster::PostFile(const std::string& section, const std::string& path) {
    return PostForm(qv::net::CurrentServers().SamplePostUrl(section), "userfile", path);
}

bool CFilePoster::PostScanResults(const std::string& path) {
    return PostForm(qv::net::CurrentServers().ScanResultsPostUrl(), "reportfile", path);
}
