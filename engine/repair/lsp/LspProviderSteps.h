// The steps that installing and removing LSPs share (LspProviders.h): reading the
// catalog, installing and deinstalling one provider, and the texts of their reports.
#pragma once

#include <winsock2.h>
#include <ws2spi.h>

#include <optional>
#include <string>
#include <vector>

#include "common/StringUtil.h"
#include "engine/repair/lsp/LspProviders.h"

namespace qv::engine::lspsteps {

// A protocol or path text in the ANSI code page, for reports.
std::string Narrow(const wchar_t* text, std::size_t maxLength);
std::string Name(const WSAPROTOCOL_INFOW& entry);

// The catalog, or nothing (its failure is the caller's to report).
std::optional<std::vector<WSAPROTOCOL_INFOW>> Snapshot(LspCatalog& catalog);
// The first entry of that provider id, or null.
const WSAPROTOCOL_INFOW* FindProviderByGuid(const GUID& providerId,
                                            const std::vector<WSAPROTOCOL_INFOW>& snapshot);

// Installs the entries as the provider providerId and reads the catalog again: true
// only when the catalog now holds the provider. When it does not, whatever the write
// may have added is deinstalled again. Reports "Installed: [id] name" or the failure.
bool InstallProvider(LspCatalog& catalog, LspConsole& console, const GUID& providerId,
                     const std::wstring& libraryPath, const std::vector<WSAPROTOCOL_INFOW>& entries);

// Deinstalls the provider; a refusal is reported, not answered.
void DeinstallProvider(LspCatalog& catalog, LspConsole& console, const GUID& providerId);

}  // namespace qv::engine::lspsteps
