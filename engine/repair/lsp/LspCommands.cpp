#include <winsock2.h>

#include "engine/repair/lsp/LspCommands.h"

#include <cstdlib>

#include "common/FileIo.h"
#include "common/StringUtil.h"
#include "engine/repair/lsp/CatalogRepair.h"
#include "engine/repair/lsp/LspEngine.h"
#include "engine/repair/lsp/LspProviderSteps.h"
#include "engine/repair/lsp/LspProviders.h"
#include "engine/repair/quarantine/QuarantineCommands.h"
#include "engine/repair/quarantine/QuarantineStore.h"
#include "engine/repair/registry/RegistryXmlIo.h"

namespace qv::engine {

namespace {

constexpr char kParametersPath[] =
    "HKEY_LOCAL_MACHINE\\System\\CurrentControlSet\\Services\\Winsock2\\Parameters";
// How many dated backup names are tried when one is taken.
constexpr int kBackupNameAttempts = 100;

bool WinsockLoaded(LspFamily& engine) {
    return engine.vars.WinsockLoaded.load() != 0;
}

bool IsFile(const std::string& path) {
    const DWORD attributes = GetFileAttributesA(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// The document as the package's next "registry" item; false with nothing left behind.
bool StoreInPackage(LspFamily& engine, const std::string& document) {
    QuarantineStore store(engine.vars.DirCurrentQuarantine, engine.vars.MiscCurrentQuarantineNumber,
                          &engine.log);
    QuarantineOrigin origin;
    origin.record = MakeQuarantineRecord(kRecordRegistry, kParametersPath);
    origin.size = static_cast<long long>(document.size());
    std::string itemPath;
    if (!store.StoreItem(origin, true, document, itemPath)) return false;
    LogMessage(&engine.log, "LSPFix v1.7: Saved the Winsock settings as %s", itemPath.c_str());
    return true;
}

// The document as a new dated file of the data folder; an older backup is never replaced.
bool StoreInDataFolder(LspFamily& engine, const std::string& document) {
    const std::string& folder = engine.vars.DirCleanerAppData;
    if (folder.empty() || !CreateDirectoryPath(folder)) return false;
    SYSTEMTIME now;
    GetLocalTime(&now);
    const std::string stem =
        StringFormat("%s\\Winsock backup %04u-%02u-%02u %02u.%02u.%02u", folder.c_str(), now.wYear,
                     now.wMonth, now.wDay, now.wHour, now.wMinute, now.wSecond);
    for (int attempt = 1; attempt <= kBackupNameAttempts; ++attempt) {
        const std::string path =
            attempt == 1 ? stem + ".xml" : StringFormat("%s (%d).xml", stem.c_str(), attempt);
        const DWORD error = WriteNewFile(path, document.data(), document.size());
        if (error == ERROR_SUCCESS) {
            LogMessage(&engine.log, "LSPFix v1.7: Saved the Winsock settings as %s", path.c_str());
            return true;
        }
        if (error != ERROR_ALREADY_EXISTS && error != ERROR_FILE_EXISTS) return false;
    }
    return false;
}

}  // namespace

bool SaveWinsockParameters(LspFamily& engine) {
    MemoryXmlWriter writer;
    RegistryActionContext cursor;
    writer.WriteStartElement(xml::XmlElement("registry"));
    bool complete = WriteRegistryKeyXml(kParametersPath, writer, cursor, &engine.log);
    writer.WriteEndElement("registry");
    complete = writer.Close() && complete;
    if (complete) {
        complete = engine.vars.DirCurrentQuarantine.empty() ? StoreInDataFolder(engine, writer.Text())
                                                            : StoreInPackage(engine, writer.Text());
    }
    if (!complete)
        engine.log.Write(
            "LSPFix v1.7: The Winsock settings could not be saved completely; nothing was repaired.");
    return complete;
}

int FindLspCommand(LspFamily& engine, Tcl_Interp* interp, int, const char* argv[]) {
    return TclAnswer(interp, std::to_string(FindLspByName(argv[1], engine)));
}

int RegisterLspCommand(LspFamily& engine, Tcl_Interp* interp, int, const char* argv[]) {
    const std::string name = argv[1];
    // The library is loaded for its provider id and then by every program that uses
    // Winsock: it must be one the host trusts, named by the path the host gives.
    std::string path;
    if (const DWORD refused = engine.ResolveCodePath(argv[2], path)) {
        if (refused != ERROR_MOD_NOT_FOUND) return RefusedCodePath(interp, argv[0], argv[2], refused);
        return TclAnswer(interp, "0");  // a trusted place, but no library there
    }
    if (!WinsockLoaded(engine) || !IsFile(path)) return TclAnswer(interp, "0");
    bool attempted = false;
    engine.lspMap.Change([&](LspCatalog& catalog) {
        const auto snapshot = lspsteps::Snapshot(catalog);
        if (!snapshot) return;
        attempted = true;
        InstallLsp(catalog, ProcessLspConsole(), name, path, LayerableEntries(*snapshot));
    });
    return TclAnswer(interp, attempted ? "1" : "0");
}

int DeRegisterLspCommand(LspFamily& engine, Tcl_Interp* interp, int argc, const char* argv[]) {
    if (!WinsockLoaded(engine)) return TclAnswer(interp, "Attempt to remove Lsp without loaded winsock.");
    const DWORD catalogId = static_cast<DWORD>(std::strtoul(argv[1], nullptr, 10));
    bool removed = false;
    engine.lspMap.Change(
        [&](LspCatalog& catalog) { removed = RemoveProvider(catalog, ProcessLspConsole(), catalogId) == 0; });
    if (argc == 2) return TclAnswer(interp, "1");
    if (!removed) {
        LogMessage(&engine.log, "\tDeRegisterLsp: %s stays: its provider %s is still in the Winsock catalog.",
                   argv[2], argv[1]);
        return TclAnswer(interp, "0");
    }
    const char* quarantine[] = {"QuarantineFile", argv[2], nullptr};
    return QuarantineFileCommand(engine.quarantine, interp, 2, quarantine);
}

int LSPFixCommand(LspFamily& engine, Tcl_Interp* interp, int, const char* argv[]) {
    CLsp lsp([&engine] { return SaveWinsockParameters(engine); }, SystemLibraryFolders());
    if (lsp.FindErrors() > 0) {
        const auto logRepairs = [&] {
            for (const CLsp::LspError& error : lsp.Errors())
                if (error.repair) LogMessage(&engine.log, "LSPFix v1.7: %s", error.message.c_str());
        };
        logRepairs();
        engine.log.Write("LSPFix v1.7: Running FixAll");
        if (!lsp.FixAll()) engine.log.Write("LSPFix v1.7: Not all errors could be repaired.");
        logRepairs();
    }
    return TclAnswer(interp, "1");
}

}  // namespace qv::engine
