// Installing and removing Winsock layered service providers (LSPs) in a catalog.
//
// An LSP is one hidden entry (chain length 0) that stands for the whole provider, plus
// one layered chain entry per entry it sits on. Installing "Firewall" from
// C:\App\firewall.dll over a catalog of the base providers 1001 (TCP) and 1002 (UDP):
//
//   hidden  "Firewall"                 provider id from the library's GetLspGuid
//   chain   "Firewall over [TCP]"      chain 2000 1001   (2000: the hidden entry's id)
//   chain   "Firewall over [UDP]"      chain 2000 1002
//
// each chain a provider of its own with a fresh id, and both chains put ahead of every
// other entry in the catalog's order, so that applications get the LSP first.
//
// Removing an LSP takes its chains and its hidden entry away; an LSP layered over it
// (a dependent) has the removed ids cut out of its chains and is installed again, so
// it keeps working over what lies below.
//
// Every catalog change is checked by reading the catalog again: a write the system
// accepted without acting counts as failed. An installation that fails part-way takes
// back what it added; a removal whose dependents cannot be installed again puts them
// back as they were and leaves the LSP installed. The procedures report as a console
// tool does: progress and failures as lines of text (LspConsole).
#pragma once

#include <winsock2.h>
#include <ws2spi.h>

#include <functional>
#include <string>
#include <vector>

#include "engine/repair/lsp/LspMap.h"

namespace qv::engine {

// Where the procedures report: progress to standard output, failures to standard
// error for the process console; tests keep the lines.
class LspConsole {
  public:
    virtual ~LspConsole() = default;
    virtual void Progress(const std::string& text) = 0;
    virtual void Failure(const std::string& text) = 0;
};

// The process's standard output and standard error.
LspConsole& ProcessLspConsole();

// Reads the provider id of an LSP library; false (reported) when it has none.
using LspGuidReader = std::function<bool(const std::string& libraryPath, GUID& guid, LspConsole& console)>;

// Loads the library, calls its export "GetLspGuid" (one GUID pointer, stdcall) and
// unloads it. Side effects: runs the library's start-up and shut-down code.
bool RetrieveLspGuid(const std::string& libraryPath, GUID& guid, LspConsole& console);

// Installs the LSP `name` ("Test LSP" when empty) from libraryPath over the catalog
// entries layerOver: its hidden entry, one chain per entry, and the order with the
// chains first. 0, or SOCKET_ERROR with the catalog as it was before (everything it
// added taken back). Side effects: changes the catalog.
int InstallLsp(LspCatalog& catalog, LspConsole& console, const std::string& name,
               const std::string& libraryPath, const std::vector<DWORD>& layerOver,
               const LspGuidReader& readGuid = RetrieveLspGuid);

// The catalog ids RegisterLsp layers a new LSP over: every entry that is not a hidden
// entry (base providers and existing chains), in catalog order.
std::vector<DWORD> LayerableEntries(const std::vector<WSAPROTOCOL_INFOW>& snapshot);

// Removes the LSP that owns catalogId (its hidden entry or one of its chains; an
// orphaned chain takes every orphaned chain with it), first re-installing the LSPs
// layered over it without it. 0 once the catalog no longer holds any entry of it;
// SOCKET_ERROR otherwise (a dependent that could not be installed again is put back
// as it was, and the LSP stays). Side effects: changes the catalog.
int RemoveProvider(LspCatalog& catalog, LspConsole& console, DWORD catalogId);

}  // namespace qv::engine
