#include "engine/repair/quarantine/QuarantineSystem.h"

#include <shellapi.h>
#include <tlhelp32.h>

#include <vector>

#include "common/Handle.h"
#include "common/StringUtil.h"

namespace qv::engine {

std::string ComparablePath(const std::string& path) {
    char full[MAX_PATH * 4];
    DWORD length = GetFullPathNameA(path.c_str(), sizeof full, full, nullptr);
    if (length == 0 || length >= sizeof full) return path;
    char longPath[MAX_PATH * 4];
    DWORD longLength = GetLongPathNameA(full, longPath, sizeof longPath);
    if (longLength == 0 || longLength >= sizeof longPath) return std::string(full, length);
    return std::string(longPath, longLength);
}

namespace {

// The image path of a process opened with query rights; empty when it cannot be read.
std::string ProcessImagePath(HANDLE process) {
    char image[MAX_PATH * 4];
    DWORD size = sizeof image;
    if (!QueryFullProcessImageNameA(process, 0, image, &size) || size >= sizeof image) return {};
    return std::string(image, size);
}

}  // namespace

void SystemQuarantineActions::EndProcessesOfImage(const std::string& imagePath) {
    const std::string target = ComparablePath(imagePath);
    std::vector<DWORD> ids;
    {
        const FileHandle snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
        if (!snapshot) return;
        PROCESSENTRY32 entry = {};
        entry.dwSize = sizeof entry;
        for (BOOL more = Process32First(snapshot.get(), &entry); more;
             more = Process32Next(snapshot.get(), &entry))
            if (entry.th32ProcessID != GetCurrentProcessId() && entry.th32ProcessID != 0)
                ids.push_back(entry.th32ProcessID);
    }

    for (DWORD id : ids) {
        const KernelHandle process(
            OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION | PROCESS_TERMINATE | SYNCHRONIZE, FALSE, id));
        if (!process) continue;
        const std::string image = ProcessImagePath(process.get());
        if (!image.empty() && EqualsNoCase(ComparablePath(image), target)) {
            if (TerminateProcess(process.get(), 0)) WaitForSingleObject(process.get(), kProcessEndWaitMs);
        }
    }
}

std::string UnregisterParameters(const std::string& libraryPath) {
    return "/s /u \"" + libraryPath + "\"";
}

void SystemQuarantineActions::UnregisterLibrary(const std::string& libraryPath) {
    const std::string parameters = UnregisterParameters(libraryPath);
    SHELLEXECUTEINFOA info = {};
    info.cbSize = sizeof info;
    info.fMask = SEE_MASK_NOCLOSEPROCESS | SEE_MASK_FLAG_NO_UI;
    info.lpVerb = "open";
    info.lpFile = "regsvr32.exe";
    info.lpParameters = parameters.c_str();
    info.lpDirectory = "";
    info.nShow = SW_HIDE;
    if (!ShellExecuteExA(&info)) return;
    const KernelHandle process(info.hProcess);
    if (process) WaitForSingleObject(process.get(), kUnregisterWaitMs);
}

}  // namespace qv::engine
