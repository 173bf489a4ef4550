#include "common/LogFile.h"

#include <share.h>
#include <windows.h>

#include <cstdarg>
#include <vector>

#include "common/Handle.h"
#include "common/Paths.h"
#include "common/ProductInfo.h"
#include "common/StringUtil.h"
#include "common/SystemInfo.h"
#include "common/TimeFormat.h"

namespace {

bool IsSeparator(char c) {
    return c == '\\' || c == '/';
}

// Drive-letter, UNC and root-relative names do not depend on the executable's folder.
bool IsAbsoluteName(const std::string& name) {
    return (name.size() > 1 && name[1] == ':') || (!name.empty() && IsSeparator(name[0]));
}

FILE* OpenForAppend(const std::string& path, bool share) {
    if (share) return _fsopen(path.c_str(), "at", _SH_DENYWR);
    return fopen(path.c_str(), "at");
}

CalendarTime ToCalendarTime(const SYSTEMTIME& st) {
    CalendarTime time;
    time.year = st.wYear;
    time.month = st.wMonth;
    time.day = st.wDay;
    time.hour = st.wHour;
    time.minute = st.wMinute;
    time.second = st.wSecond;
    time.milliseconds = st.wMilliseconds;
    time.dayOfWeek = st.wDayOfWeek;
    return time;
}

}  // namespace

CLogFile::CLogFile(const CProductInfo* product, bool share, bool openNow)
    : decorated_(1), product_(product), share_(share) {
    if (openNow)
        StartNewFile(share);
    else
        enabled_ = false;
}

CLogFile::CLogFile() : enabled_(true) {}

CLogFile::~CLogFile() {
    std::lock_guard<std::mutex> guard(lock_);
    if (file_) {
        if (decorated_) WriteLocked("Finish Logging \n\n");
        CloseLocked();
    }
    enabled_ = false;
}

void CLogFile::Write(const char* text) {
    std::lock_guard<std::mutex> guard(lock_);
    WriteLocked(text);
}

void CLogFile::WriteLocked(const char* text) {
    if (!enabled_ || !file_ || !text) return;
    if (decorated_) {
        SYSTEMTIME now;
        GetLocalTime(&now);
        fprintf(file_.get(), "%04d/%02d/%02d %02d:%02d:%02d:%03d: %s\n", now.wYear, now.wMonth, now.wDay,
                now.wHour, now.wMinute, now.wSecond, now.wMilliseconds, text);
    } else {
        fprintf(file_.get(), "%s\n", text);
    }
    if (console_) {
        fprintf(stdout, "%s\n", text);
        fflush(stdout);
    }
    fflush(file_.get());
}

void CLogFile::WriteHeaderLocked() {
    std::string header = GetWindowsDisplayName() + "\n";
    header += GetWindowsVersionString() + "\n";
    header += "Username: " + GetCurrentUserName() + "\n";
    header += "In groups:";
    std::vector<std::string> groups;
    if (!IsWin9x()) GetTokenGroupNames(groups);
    for (const std::string& group : groups) header += " " + group;
    header += "\n";
    fputs(header.c_str(), file_.get());
    fflush(file_.get());
}

void CLogFile::CloseLocked() {
    file_.reset();
}

std::string CLogFile::GetLogFolder() const {
    if (!product_) return std::string();
    return ExpandPath("%APPDATA%\\" + product_->GetProductName()) + "\\Log";
}

bool CLogFile::StartNewFile(bool share) {
    {
        std::lock_guard<std::mutex> guard(lock_);
        enabled_ = true;
    }
    // Two files started in a row get names that differ at least in the milliseconds.
    Sleep(10);
    SYSTEMTIME now;
    GetLocalTime(&now);
    std::string folder = GetLogFolder();
    if (folder.empty()) return false;
    CreateDirectoryA(folder.c_str(), nullptr);
    std::string name = folder + FormatTimeC("\\%Y %b %d - %I_%M_%S %p", ToCalendarTime(now)) +
                       StringFormat("_%03d", now.wMilliseconds) + ".log";
    return Open(name, share);
}

bool CLogFile::Open(const std::string& fileName, bool share) {
    std::string path = fileName;
    if (path.size() >= 4 && !IsAbsoluteName(path)) path = GetExeFolder() + "\\" + path;

    std::lock_guard<std::mutex> guard(lock_);
    fileName_ = fileName;
    CloseLocked();
    file_.reset(OpenForAppend(path, share));
    if (!file_) {
        MakeDirectoryChain(path);
        file_.reset(OpenForAppend(path, share));
    }
    if (!file_) return false;
    if (decorated_) WriteHeaderLocked();
    return true;
}

void CLogFile::EnableLogging(bool on) {
    if (on) {
        if (IsEnabled()) return;
        StartNewFile(share_);
        Write("Start Logging");
        return;
    }
    std::lock_guard<std::mutex> guard(lock_);
    if (enabled_) WriteLocked("Disable Logging");
    if (file_) {
        if (decorated_) WriteLocked("Finish Logging \n\n");
        CloseLocked();
    }
    enabled_ = false;
}

void CLogFile::EnableConsole(bool on) {
    if (on && !console_) {
        OpenLogConsole();
        console_ = true;
    } else if (!on && console_) {
        FreeConsole();
        console_ = false;
    }
}

bool CLogFile::IsEnabled() const {
    std::lock_guard<std::mutex> guard(lock_);
    return enabled_;
}

bool CLogFile::HasFile() const {
    std::lock_guard<std::mutex> guard(lock_);
    return static_cast<bool>(file_);
}

void LogMessage(CLogFile* log, const char* format, ...) {
    if (!log) return;
    va_list args;
    va_start(args, format);
    std::string text = StringFormatV(format, args);
    va_end(args);
    log->Write(text.c_str());
}

void MakeDirectoryChain(const std::string& path) {
    size_t start = 0;
    if (path.size() >= 2 && IsSeparator(path[0]) && IsSeparator(path[1])) {
        // UNC: \\server\share\ is the root.
        size_t server = path.find_first_of("\\/", 2);
        if (server == std::string::npos) return;
        size_t share = path.find_first_of("\\/", server + 1);
        if (share == std::string::npos) return;
        start = share + 1;
    } else if (path.size() >= 2 && path[1] == ':') {
        start = (path.size() >= 3 && IsSeparator(path[2])) ? 3 : 2;
    } else if (!path.empty() && IsSeparator(path[0])) {
        start = 1;
    }
    size_t last = path.find_last_of("\\/");
    if (last == std::string::npos || last < start) return;
    for (size_t at = path.find_first_of("\\/", start); at != std::string::npos && at <= last;
         at = path.find_first_of("\\/", at + 1)) {
        std::string folder = path.substr(0, at);
        if (folder.size() <= start) continue;
        DWORD attributes = GetFileAttributesA(folder.c_str());
        if (attributes == INVALID_FILE_ATTRIBUTES) CreateDirectoryA(folder.c_str(), nullptr);
    }
}

void OpenLogConsole() {
    AllocConsole();  // fails when the process has a console already; that one is used
    // Reopen the streams only on a console that can be opened: a failed reopen would
    // close them for good.
    {
        qv::FileHandle output(CreateFileA("CONOUT$", GENERIC_READ | GENERIC_WRITE,
                                          FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0,
                                          nullptr));
        if (!output) return;
        CONSOLE_SCREEN_BUFFER_INFO info;
        if (GetConsoleScreenBufferInfo(output.get(), &info)) {
            COORD size = {info.dwSize.X, 500};
            SetConsoleScreenBufferSize(output.get(), size);
        }
    }
    if (freopen("CONOUT$", "w", stdout)) setvbuf(stdout, nullptr, _IONBF, 0);
    if (freopen("CONIN$", "r", stdin)) setvbuf(stdin, nullptr, _IONBF, 0);
    if (freopen("CONOUT$", "w", stderr)) setvbuf(stderr, nullptr, _IONBF, 0);
}
