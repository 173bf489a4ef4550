// Who is at the other end of an engine pipe, known by what it is, never by text.
//
// The service's view of its client: the process found on the pipe
// (GetNamedPipeClientProcessId), its program file read by its wide path and compared by
// volume serial and file id, together with the folder it was started from, with the
// programs it serves:
//
//   PipePeerProcess peer;
//   if (OpenPipePeerProcess(pipe, PipeEnd::kServer, peer) == 0 &&
//       IsProgram(peer.image_path, folder + L"\\Quellivarno.exe")) ...
//
// The program's view of its server (CheckPipeServer): the pipe's server process
// (GetNamedPipeServerProcessId) is the one the service control manager reports for the
// installed engine service, which an administrator installed to run as LocalSystem; the
// program needs no right to open that process. Tests name their own service programs,
// as they name their clients, under a key only administrators can write.
//
// The process stays open while the PipePeerProcess lives, so its id cannot go to
// another process meanwhile.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "common/Handle.h"

namespace qv::pipe {

// The installed engine service's name with the service control manager.
inline constexpr wchar_t kEngineServiceName[] = L"QuellivarnoSrv";
// Service programs an administrator names (by full path, as the values' texts) that
// the program also accepts as its server: the tests' copies in console mode.
inline constexpr wchar_t kNamedServersKey[] = L"SOFTWARE\\Quellivarno\\Engine Service\\Servers";

// Which end of the pipe the caller holds.
enum class PipeEnd {
    kServer,  // the caller made the pipe: the peer is the client
    kClient,  // the caller opened it: the peer is the server
};

struct PipePeerProcess {
    DWORD id = 0;
    KernelHandle process;     // query and wait rights
    std::wstring image_path;  // the full path of its program file, as the system reports it
    std::string image;        // the same, for a log line (characters without a byte as "?")
    FILETIME created{};       // when the process was created
};

// Finds the process at the other end of `pipe`. 0, or the Win32 error why it cannot
// be named (the process has gone, or its program cannot be read).
DWORD OpenPipePeerProcess(HANDLE pipe, PipeEnd end, PipePeerProcess& peer);

// True when the program file `image` (a running process's) is the file `program`
// names, by volume serial and file id, and lies in the folder that holds `program`
// (also by identity): a link to the program placed in another folder is not the
// program, since it would find that folder's libraries. `image` must also reach the
// file as the named program's path does, and through no link or junction unless it is
// the named path's own text: a process keeps the path it was started by, and a folder
// it was started from may since have been moved away and replaced by a junction to the
// program's folder.
bool IsProgram(const std::wstring& image, const std::wstring& program);

// The texts of the string values of HKEY_LOCAL_MACHINE\<key> (bounded reads, read
// again until a pass sees the key unchanged, so a value that goes meanwhile hides none
// after it).
std::vector<std::wstring> ReadNamedPrograms(const wchar_t* key);

// 0 when the server end of `pipe` (which the caller opened) is the engine service: the
// process the service control manager reports for the running kEngineServiceName, or a
// process of a program named under kNamedServersKey. ERROR_ACCESS_DENIED otherwise, or
// the error why the server cannot be named. `server_id` receives the server's process
// id; `seen` a text for the log (the server's program, or what the check found).
DWORD CheckPipeServer(HANDLE pipe, DWORD& server_id, std::string& seen);

}  // namespace qv::pipe
