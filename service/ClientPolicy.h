// Which programs the service serves: the windowed program, Quellivarno.exe, of the
// service's own folder. The client's process is found on the pipe and its program file,
// read by its wide path, is compared by volume serial and file id (and the folder it
// was started from by its own), never by text. An administrator may name further
// programs by their full paths as the values of HKEY_LOCAL_MACHINE\<kExtraClientsKey>
// (which only administrators can write); the tests name their own programs there.
//
// This keeps other programs of the machine, and other users' programs, from the
// engine's commands. It does not keep out a process that can reach into the program
// itself (a process of the same user can write into its memory or start it with
// code of its own): such a process acts as the program.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "bridge/pipe/PipeProcess.h"

namespace qv::service {

inline constexpr wchar_t kProgramFileName[] = L"Quellivarno.exe";
inline constexpr wchar_t kExtraClientsKey[] = L"SOFTWARE\\Quellivarno\\Engine Service\\Clients";

// The full paths of the programs the service serves now: its own folder's program
// first, then those an administrator names (the registry is read on every call).
std::vector<std::wstring> ServedPrograms();

// 0 when the process at the client end of `pipe` is a program the service serves
// and was created before `connected` (the time the service saw the connection, so
// that the process is the one that connected, not a later one with its id);
// ERROR_ACCESS_DENIED otherwise, or the error why the client cannot be named.
// `client` receives the process (kept open).
DWORD CheckPipeClient(HANDLE pipe, const FILETIME& connected, pipe::PipePeerProcess& client);

}  // namespace qv::service
