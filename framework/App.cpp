#include "framework/App.h"

#include <cstring>

#include "common/DiagnosticLog.h"
#include "framework/Dialog.h"
#include "framework/Handle.h"

namespace {
CApp* g_app = nullptr;

std::string ExecutableBaseName() {
    char path[MAX_PATH + 1] = {};
    DWORD length = GetModuleFileNameA(nullptr, path, MAX_PATH);
    if (length == 0 || length >= MAX_PATH) return std::string();
    path[length] = '\0';
    const char* name = std::strrchr(path, '\\');
    name = name ? name + 1 : path;
    std::string base(name);
    size_t dot = base.rfind('.');
    if (dot != std::string::npos) base.resize(dot);
    return base;
}

}  // namespace

CApp::CApp() : m_profileName(ExecutableBaseName()) {
    if (!g_app) g_app = this;
}

CApp::~CApp() {
    if (g_app == this) g_app = nullptr;
}

CApp* CApp::Current() {
    return g_app;
}

int CApp::Run(HINSTANCE instance, int showCommand) {
    m_instance = instance;
    m_showCommand = showCommand;
    BOOL run = FALSE;
    try {
        run = InitInstance();
    } catch (...) {
        qv::diag::LogCurrentException("InitInstance");
    }
    if (run) {
        MSG msg;
        while (GetMessageA(&msg, nullptr, 0, 0) > 0) {
            if (!CWnd::WalkPreTranslateTree(&msg)) {
                TranslateMessage(&msg);
                DispatchMessageA(&msg);
            }
        }
    }
    try {
        return ExitInstance();
    } catch (...) {
        qv::diag::LogCurrentException("ExitInstance");
        return 1;
    }
}

std::vector<std::string> CApp::SplitCommandLine(const char* line) {
    std::vector<std::string> words;
    if (!line) return words;
    const char* p = line;
    for (;;) {
        while (*p == ' ' || *p == '\t') ++p;
        if (!*p) break;
        std::string word;
        bool quoted = false;
        while (*p && (quoted || (*p != ' ' && *p != '\t'))) {
            if (*p == '\\') {
                size_t slashes = 0;
                while (*p == '\\') {
                    ++slashes;
                    ++p;
                }
                if (*p == '"') {
                    word.append(slashes / 2, '\\');
                    if (slashes % 2) {
                        word += '"';
                        ++p;
                    }
                } else {
                    word.append(slashes, '\\');
                }
            } else if (*p == '"') {
                if (quoted && p[1] == '"') {  // "" inside quotes: a literal quote
                    word += '"';
                    p += 2;
                } else {
                    quoted = !quoted;
                    ++p;
                }
            } else {
                word += *p++;
            }
        }
        words.push_back(word);
    }
    return words;
}

void CApp::ParseCommandLine(CCommandLine& info, const char* commandLine) {
    std::vector<std::string> words = SplitCommandLine(commandLine);
    for (size_t i = 0; i < words.size(); ++i) {
        const std::string& word = words[i];
        bool flag = !word.empty() && (word[0] == '/' || word[0] == '-');
        info.ParseParam(flag ? word.c_str() + 1 : word.c_str(), flag, i + 1 == words.size());
    }
}

void CApp::ParseCommandLine(CCommandLine& info) {
    // Skip the program name as the C run time does: quoted up to the next quote,
    // else up to the first blank.
    const char* line = GetCommandLineA();
    if (*line == '"') {
        ++line;
        while (*line && *line != '"') ++line;
        if (*line) ++line;
    } else {
        while (*line && *line != ' ' && *line != '\t') ++line;
    }
    ParseCommandLine(info, line);
}

void CApp::SetRegistryKey(const char* key) {
    m_registryKey = key ? key : "";
}

std::string CApp::GetSectionKeyPath(const char* section) const {
    if (m_registryKey.empty()) return std::string();
    std::string path = "Software\\" + m_registryKey + "\\" + m_profileName;
    if (section && *section) path += std::string("\\") + section;
    return path;
}

UINT CApp::GetProfileInt(const char* section, const char* entry, int defaultValue) const {
    std::string path = GetSectionKeyPath(section);
    if (path.empty()) return static_cast<UINT>(defaultValue);
    HKEY raw = nullptr;
    if (RegOpenKeyExA(HKEY_CURRENT_USER, path.c_str(), 0, KEY_QUERY_VALUE, &raw) != ERROR_SUCCESS) {
        return static_cast<UINT>(defaultValue);
    }
    qv::framework::RegKey key(raw);
    DWORD type = 0, value = 0, size = sizeof value;
    LONG status = RegQueryValueExA(key.get(), entry, nullptr, &type, reinterpret_cast<BYTE*>(&value), &size);
    if (status != ERROR_SUCCESS || type != REG_DWORD || size != sizeof value)
        return static_cast<UINT>(defaultValue);
    return value;
}

bool CApp::WriteProfileInt(const char* section, const char* entry, int value) {
    std::string path = GetSectionKeyPath(section);
    if (path.empty()) return false;
    HKEY raw = nullptr;
    if (RegCreateKeyExA(HKEY_CURRENT_USER, path.c_str(), 0, nullptr, 0, KEY_SET_VALUE, nullptr, &raw,
                        nullptr) != ERROR_SUCCESS) {
        return false;
    }
    qv::framework::RegKey key(raw);
    DWORD data = static_cast<DWORD>(value);
    return RegSetValueExA(key.get(), entry, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&data),
                          sizeof data) == ERROR_SUCCESS;
}

std::string CApp::GetProfileString(const char* section, const char* entry, const char* defaultValue) const {
    std::string fallback = defaultValue ? defaultValue : "";
    std::string path = GetSectionKeyPath(section);
    if (path.empty()) return fallback;
    HKEY raw = nullptr;
    if (RegOpenKeyExA(HKEY_CURRENT_USER, path.c_str(), 0, KEY_QUERY_VALUE, &raw) != ERROR_SUCCESS)
        return fallback;
    qv::framework::RegKey key(raw);
    // The value may change between the two calls: read until the size holds.
    for (int attempt = 0; attempt < 4; ++attempt) {
        DWORD type = 0, size = 0;
        if (RegQueryValueExA(key.get(), entry, nullptr, &type, nullptr, &size) != ERROR_SUCCESS)
            return fallback;
        if (type != REG_SZ && type != REG_EXPAND_SZ) return fallback;
        std::vector<char> buffer(size + 1, '\0');
        DWORD got = size;
        LONG status =
            RegQueryValueExA(key.get(), entry, nullptr, &type, reinterpret_cast<BYTE*>(buffer.data()), &got);
        if (status == ERROR_MORE_DATA) continue;
        if (status != ERROR_SUCCESS || (type != REG_SZ && type != REG_EXPAND_SZ)) return fallback;
        if (got > size) got = size;
        // Terminate ourselves and stop at the first NUL the data holds.
        return std::string(buffer.data(), strnlen(buffer.data(), got));
    }
    return fallback;
}

bool CApp::WriteProfileString(const char* section, const char* entry, const char* value) {
    std::string path = GetSectionKeyPath(section);
    if (path.empty()) return false;
    HKEY raw = nullptr;
    if (RegCreateKeyExA(HKEY_CURRENT_USER, path.c_str(), 0, nullptr, 0, KEY_SET_VALUE, nullptr, &raw,
                        nullptr) != ERROR_SUCCESS) {
        return false;
    }
    qv::framework::RegKey key(raw);
    if (!value) {
        LONG status = RegDeleteValueA(key.get(), entry);
        return status == ERROR_SUCCESS || status == ERROR_FILE_NOT_FOUND;
    }
    return RegSetValueExA(key.get(), entry, 0, REG_SZ, reinterpret_cast<const BYTE*>(value),
                          static_cast<DWORD>(std::strlen(value) + 1)) == ERROR_SUCCESS;
}

namespace qv::framework {
bool InitRichEdit() {
    static const bool loaded = [] {
        bool first = LoadLibraryA("RICHED32.DLL") != nullptr;
        bool second = LoadLibraryA("RICHED20.DLL") != nullptr;
        return first && second;
    }();
    return loaded;
}
}  // namespace qv::framework
