#include "bridge/pipe/PipeProcess.h"

#include <algorithm>

#include "common/AnsiText.h"
#include "common/PathIdentity.h"

namespace qv::pipe {

namespace {

// The key's values as (count, time of the last change), to see whether it changed while
// it was read.
bool KeyState(HKEY key, DWORD& values, FILETIME& changed) {
    return RegQueryInfoKeyW(key, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &values, nullptr,
                            nullptr, nullptr, &changed) == ERROR_SUCCESS;
}

// One pass over the key's values: the texts of those that are strings, added to `paths`
// unless there already. True when the key did not change while the pass ran.
bool ReadValues(HKEY key, std::vector<std::wstring>& paths) {
    DWORD values_before = 0, values_after = 0;
    FILETIME before{}, after{};
    const bool known = KeyState(key, values_before, before);
    for (DWORD index = 0;; ++index) {
        wchar_t name[256];
        DWORD name_length = sizeof name / sizeof *name;
        wchar_t data[1024];
        DWORD data_length = sizeof data - sizeof *data;  // bytes, room kept for a NUL
        DWORD type = 0;
        const LONG error = RegEnumValueW(key, index, name, &name_length, nullptr, &type,
                                         reinterpret_cast<BYTE*>(data), &data_length);
        if (error == ERROR_NO_MORE_ITEMS) break;
        if (error != ERROR_SUCCESS || type != REG_SZ) continue;
        std::wstring path(data, data_length / sizeof *data);
        while (!path.empty() && path.back() == L'\0') path.pop_back();
        if (path.empty() || path.find(L'\0') != std::wstring::npos) continue;
        if (std::find(paths.begin(), paths.end(), path) == paths.end()) paths.push_back(std::move(path));
    }
    return known && KeyState(key, values_after, after) && values_before == values_after &&
           CompareFileTime(&before, &after) == 0;
}

// The process id the service control manager reports for the running engine service,
// asked with the status right only (which a standard user has); 0 or the error.
DWORD EngineServiceProcess(DWORD& id) {
    id = 0;
    const ServiceHandle manager(OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT));
    if (!manager) return GetLastError();
    const ServiceHandle service(OpenServiceW(manager.get(), kEngineServiceName, SERVICE_QUERY_STATUS));
    if (!service) return GetLastError();
    SERVICE_STATUS_PROCESS status{};
    DWORD needed = 0;
    if (!QueryServiceStatusEx(service.get(), SC_STATUS_PROCESS_INFO, reinterpret_cast<BYTE*>(&status),
                              sizeof status, &needed))
        return GetLastError();
    if (status.dwCurrentState == SERVICE_STOPPED || status.dwProcessId == 0) return ERROR_SERVICE_NOT_ACTIVE;
    id = status.dwProcessId;
    return ERROR_SUCCESS;
}

}  // namespace

DWORD OpenPipePeerProcess(HANDLE pipe, PipeEnd end, PipePeerProcess& peer) {
    ULONG id = 0;
    const BOOL found = end == PipeEnd::kServer ? GetNamedPipeClientProcessId(pipe, &id)
                                               : GetNamedPipeServerProcessId(pipe, &id);
    if (!found) return GetLastError();
    KernelHandle process(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION | SYNCHRONIZE, FALSE, id));
    if (!process) return GetLastError();
    FILETIME exited{}, kernel{}, user{};
    if (!GetProcessTimes(process.get(), &peer.created, &exited, &kernel, &user)) return GetLastError();
    std::vector<wchar_t> image(32768);
    DWORD length = DWORD(image.size());
    if (!QueryFullProcessImageNameW(process.get(), 0, image.data(), &length) || length == 0 ||
        length >= image.size())
        return ERROR_ACCESS_DENIED;
    peer.image_path.assign(image.data(), length);
    peer.image = AnsiFromWide(peer.image_path);
    peer.id = id;
    peer.process = std::move(process);
    return ERROR_SUCCESS;
}

bool IsProgram(const std::wstring& image, const std::wstring& program) {
    // The running program's path is taken as the system reports it: a plain path on a
    // drive, opened as it is. One the system would read otherwise ("\\?\", a stream,
    // a part ending in a dot or a blank, which the path functions drop and so reach a
    // neighbour) is no program's.
    if (!IsPlainDrivePath(image) || image.find(L'/') != std::wstring::npos) return false;
    const std::wstring named = CanonicalPath(program);
    if (named.empty()) return false;
    // Each file is opened once; what it is and the path the system reaches it by come
    // from that one handle, so nothing can be swapped between the two questions.
    const FileHandle opened = OpenForIdentity(image), named_opened = OpenForIdentity(named);
    FileIdentity file, named_file, folder, named_folder;
    if (!opened || !named_opened || !IdentityOf(opened.get(), file) ||
        !IdentityOf(named_opened.get(), named_file) || !(file == named_file))
        return false;
    // The process was started by the text of its path, but that path may since lead
    // elsewhere: a folder moved away and a junction to the program's folder put in its
    // place. The path must reach the program's file as the named program's path does
    // (a hard link elsewhere is reached by its own path), and through no link or
    // junction, unless it is the named path's own text (an administrator's link).
    const std::wstring reached = ReachedPath(opened.get());
    const std::wstring image_text = CanonicalPath(image);
    if (reached.empty() || !SamePathText(reached, ReachedPath(named_opened.get())) ||
        !(SamePathText(image_text, reached) || SamePathText(image_text, named)))
        return false;
    return IdentityOfPath(FolderOfPath(image), folder) && IdentityOfPath(FolderOfPath(named), named_folder) &&
           folder == named_folder;
}

std::vector<std::wstring> ReadNamedPrograms(const wchar_t* key_name) {
    std::vector<std::wstring> named;
    RegKey key;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, key_name, 0, KEY_QUERY_VALUE, key.Receive()) != ERROR_SUCCESS)
        return named;
    // Values are read by their place in the key, so a value that goes during a pass
    // moves the later ones back and one of them is skipped. The key is read again until
    // a pass sees it unchanged (bounded: it changes only when programs are named or no
    // longer named), and what every pass read counts: a program whose value goes at
    // that moment may count this once more, none that stays is missed.
    for (int pass = 0; pass < 100 && !ReadValues(key.get(), named); ++pass) {
    }
    return named;
}

DWORD CheckPipeServer(HANDLE pipe, DWORD& server_id, std::string& seen) {
    server_id = 0;
    // Asked before and after the pipe's server: a service that stopped and gave its id
    // away in between is not taken for the one that runs.
    DWORD service_before = 0;
    const DWORD service_error = EngineServiceProcess(service_before);
    ULONG id = 0;
    if (!GetNamedPipeServerProcessId(pipe, &id)) {
        seen = "error " + std::to_string(GetLastError());
        return ERROR_ACCESS_DENIED;
    }
    server_id = id;
    DWORD service_after = 0;
    if (!service_error && service_before == id && !EngineServiceProcess(service_after) &&
        service_after == id) {
        seen = "the engine service";
        return ERROR_SUCCESS;
    }
    const std::vector<std::wstring> named = ReadNamedPrograms(kNamedServersKey);
    seen = "process " + std::to_string(id) + ", not the engine service";
    if (named.empty()) return ERROR_ACCESS_DENIED;
    PipePeerProcess server;
    if (const DWORD error = OpenPipePeerProcess(pipe, PipeEnd::kClient, server)) {
        seen = "error " + std::to_string(error);
        return ERROR_ACCESS_DENIED;
    }
    seen = server.image;
    for (const std::wstring& program : named)
        if (IsProgram(server.image_path, program)) return ERROR_SUCCESS;
    return ERROR_ACCESS_DENIED;
}

}  // namespace qv::pipe
