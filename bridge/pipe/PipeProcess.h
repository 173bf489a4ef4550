// Who is at the other end of an engine pipe: the process, found by its id on the pipe
// (GetNamedPipeClientProcessId on the server's end, GetNamedPipeServerProcessId on the
// client's), and the full path of its program file in one canonical form, so that two
// spellings of one file compare equal:
//
//   PipePeerProcess peer;
//   if (OpenPipePeerProcess(pipe, PipeEnd::kServer, peer) == 0 &&
//       SamePath(peer.image, folder + "\\Quellivarno.exe")) ...
//
// The process stays open while the PipePeerProcess lives, so its id cannot go to
// another process meanwhile.
#pragma once

#include <windows.h>

#include <string>

#include "common/Handle.h"

namespace qv::pipe {

// Which end of the pipe the caller holds.
enum class PipeEnd {
    kServer,  // the caller made the pipe: the peer is the client
    kClient,  // the caller opened it: the peer is the server
};

struct PipePeerProcess {
    DWORD id = 0;
    KernelHandle process;  // query and wait rights
    std::string image;     // canonical full path of its program file
    FILETIME created{};    // when the process was created
};

// Finds the process at the other end of `pipe`. 0, or the Win32 error why it cannot
// be named (the process has gone, or its program cannot be read).
DWORD OpenPipePeerProcess(HANDLE pipe, PipeEnd end, PipePeerProcess& peer);

// The full, long form of an existing file's path ("C:\Program Files\Q\Quellivarno.exe"),
// folder and name; empty when it cannot be learned.
std::string CanonicalFilePath(const std::string& path);

// True when the two paths name the same file by their canonical forms.
bool SameFile(const std::string& a, const std::string& b);

}  // namespace qv::pipe
