// The bridge that loads the engine library into the calling process: binds its
// entry points, registers its command table (with the engine handle as client
// data) in a new interpreter, and deletes the engine only after every bridge
// thread has ended.
#pragma once

#include <memory>
#include <string>

#include "bridge/KYR.h"
#include "bridge/KYREngineApi.h"

namespace qv::bridge {

class KYRInProc : public KYR {
  public:
    // The windowed program's and installer's form: loads the engine library at
    // `path`, then registers KYRLog with `log`. Returns 0 and the bridge, or a
    // nonzero Win32 error code and no bridge (whatever was loaded is freed).
    static DWORD Create(CLogFile* log, const std::string& path, const std::string& name,
                        std::unique_ptr<KYRInProc>& bridge);

    // The engine host service's form: no log and no KYRLog; the constructing thread
    // gets the client's pipe and streams before the engine's commands are registered,
    // so each registration is announced to the client.
    static DWORD CreateForPipe(const std::string& path, const std::string& name, HANDLE pipe,
                               CRYPT_STREAM* readStream, CRYPT_STREAM* writeStream,
                               std::unique_ptr<KYRInProc>& bridge);

    ~KYRInProc() override;

    Tcl_Interp* CreateInterp() override;

    // The engine handle that KYRNew returned, and the table of KYRInit.
    void* GetEngine() const { return engine_; }
    const KYRCommandEntry* GetCommandTable() const { return table_; }

  protected:
    // For bridges that carry the engine over a pipe (the engine host service's).
    explicit KYRInProc(CLogFile* log);
    // Binds the library and registers the commands; 0 or a nonzero Win32 error.
    DWORD LoadEngine(const std::string& path, const std::string& name);
    // KYRDelete of the engine and FreeLibrary of its library, once; call it only
    // when no bridge thread runs (after CloseAndWaitForThreads).
    void UnloadEngine();
    // Loads the engine library at `path` for LoadEngine (empty, last error set, when it
    // cannot); the service loads only a file of its trusted folder, held while it loads.
    virtual Module LoadEngineLibrary(const std::string& path);

  private:
    KYRInitProc init_ = nullptr;
    KYRNewProc new_ = nullptr;
    KYRDeleteProc delete_ = nullptr;
    const KYRCommandEntry* table_ = nullptr;
    Module module_;
    void* engine_ = nullptr;
};

}  // namespace qv::bridge
