// The LSP pipe: how the product's firewall provider, a library that runs inside every
// process that uses Winsock, asks the engine questions.
//
//   StartFirewall app_name app_path
//       Writes app_path\id.info (the text app_name, no line end) when it does not exist,
//       and starts the listener on "\\.\pipe\" + the name of the folder that holds the
//       running executable + ".LSP.communication". Answers "1". While a listener
//       started with the same app_name and app_path runs, it does nothing more; any
//       other call first stops the running listener and its sessions.
//
// Every connection carries one question: the client sends CALL with the words of a
// command (engine pipe framing and cipher streams, bridge/pipe) and gets RTRN, or
// ERRR 1 for anything but a command of the firewall's own short list, which is not
// evaluated. Since any local process can connect, a message longer than
// kMaxLspPayloadLength, a CALL whose last word has no NUL, or a broken frame ends the
// connection without an answer. The pipe's access list lets every local account read
// and write, and lets no client create an instance of the name; the listener holds
// an instance of the name from its start to its end, so nobody else can take it.
//
// The listener and each session are engine threads (EngineThreadFamily lspThreads):
// started through the host bridge, counted before they start, and ended within
// kLspStopPollMs when the family is told to stop (StartFirewall, KYRDelete) or the
// bridge closes.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string_view>

#include "engine/repair/lsp/LspFamily.h"
#include "tcl/TclAnswer.h"

namespace qv::engine {

inline constexpr char kLspPipeSuffix[] = ".LSP.communication";
inline constexpr std::uint32_t kMaxLspPayloadLength = 64u * 1024u;
inline constexpr DWORD kLspStopPollMs = 200;

// The commands a client may call.
bool IsLspPipeCommand(std::string_view command);

int StartFirewallCommand(LspFamily& engine, Tcl_Interp* interp, int argc, const char* argv[]);

}  // namespace qv::engine
