#include "engine/scan/session/DatabaseStaging.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <new>
#include <vector>

#include "common/AnsiText.h"
#include "common/FileIo.h"
#include "database/DatabaseSignature.h"
#include "database/ScriptFile.h"

namespace qv::engine {

namespace {

DWORD LastErrorOr(DWORD fallback) {
    const DWORD error = GetLastError();
    return error != ERROR_SUCCESS ? error : fallback;
}

// The caller's file, opened without following a link at its last part; with the
// right to delete it when `deleteTaken` asks for that and the caller granted it,
// else for reading only.
FileHandle OpenSource(const std::string& path, bool& mayDelete, bool deleteTaken) {
    // Anonymously: a pipe or a share reached on the way learns nothing of the engine.
    const DWORD flags =
        FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_SEQUENTIAL_SCAN | SECURITY_SQOS_PRESENT | SECURITY_ANONYMOUS;
    mayDelete = deleteTaken;
    FileHandle file(CreateFileA(path.c_str(), GENERIC_READ | (deleteTaken ? DELETE : 0), FILE_SHARE_READ,
                                nullptr, OPEN_EXISTING, flags, nullptr));
    if (!file && deleteTaken && GetLastError() == ERROR_ACCESS_DENIED) {
        mayDelete = false;
        file.reset(
            CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, flags, nullptr));
    }
    return file;
}

// The digest of the rest of `file`, read in pieces: ERROR_SUCCESS, ERROR_INVALID_DATA
// past `limit` bytes, or the read's error.
DWORD DigestOf(HANDLE file, std::uint64_t limit, std::uint8_t (&digest)[32]) {
    qv::database::DatabaseDigester digester;
    std::vector<std::uint8_t> piece(1u << 20);
    std::uint64_t total = 0;
    for (;;) {
        DWORD read = 0;
        if (!ReadFile(file, piece.data(), static_cast<DWORD>(piece.size()), &read, nullptr))
            return LastErrorOr(ERROR_READ_FAULT);
        if (read == 0) break;
        total += read;
        if (total > limit) return ERROR_INVALID_DATA;
        if (!digester.Add(piece.data(), read)) return ERROR_INVALID_DATA;
    }
    return digester.Finish(digest) ? ERROR_SUCCESS : ERROR_INVALID_DATA;
}

// A new file beside the database that no one else has: CREATE_NEW under a name of
// this process and a counter. Others may read it while it is held, never write,
// rename or delete it: what is renamed into place is what was written.
FileHandle CreateCopy(const std::string& folder, std::string& path) {
    static std::atomic<unsigned> counter{0};
    for (int attempt = 0; attempt < 100; ++attempt) {
        path = folder + "\\DataBase.ref." + std::to_string(GetCurrentProcessId()) + "-" +
               std::to_string(counter.fetch_add(1)) + ".new";
        FileHandle file(CreateFileA(path.c_str(), GENERIC_WRITE | DELETE, FILE_SHARE_READ, nullptr,
                                    CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
        if (file || GetLastError() != ERROR_FILE_EXISTS) return file;
    }
    return FileHandle();
}

// Renames the open file over `target` (replacing it) through its handle.
DWORD RenameOver(HANDLE file, const std::string& target) {
    const std::wstring wide = WideFromAnsi(target);
    if (wide.empty()) return ERROR_INVALID_NAME;
    std::vector<BYTE> buffer(sizeof(FILE_RENAME_INFO) + (wide.size() + 1) * sizeof(wchar_t));
    auto* info = reinterpret_cast<FILE_RENAME_INFO*>(buffer.data());
    info->ReplaceIfExists = TRUE;
    info->RootDirectory = nullptr;
    info->FileNameLength = static_cast<DWORD>(wide.size() * sizeof(wchar_t));
    std::copy(wide.begin(), wide.end(), info->FileName);
    info->FileName[wide.size()] = L'\0';
    if (!SetFileInformationByHandle(file, FileRenameInfo, info, static_cast<DWORD>(buffer.size())))
        return LastErrorOr(ERROR_WRITE_FAULT);
    return FlushFileBuffers(file) ? ERROR_SUCCESS : LastErrorOr(ERROR_WRITE_FAULT);
}

}  // namespace

StagedDatabase::~StagedDatabase() {
    Discard();
}

void StagedDatabase::Discard() {
    if (copy_.empty()) return;
    // Deleted through the handle it was written by; by name when that failed.
    FILE_DISPOSITION_INFO disposition{TRUE};
    if (!copyFile_ || !SetFileInformationByHandle(copyFile_.get(), FileDispositionInfo, &disposition,
                                                  sizeof(disposition))) {
        copyFile_.reset();
        DeleteFileA(copy_.c_str());
    }
    copyFile_.reset();
    copy_.clear();
}

DWORD StagedDatabase::Stage(const std::string& newFile, const std::string& folder, bool deleteTaken) {
    source_ = OpenSource(newFile, mayDelete_, deleteTaken);
    if (!source_) return LastErrorOr(ERROR_FILE_NOT_FOUND);
    BY_HANDLE_FILE_INFORMATION information{};
    if (!GetFileInformationByHandle(source_.get(), &information)) return LastErrorOr(ERROR_CANT_ACCESS_FILE);
    if ((information.dwFileAttributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY)) ||
        GetFileType(source_.get()) != FILE_TYPE_DISK)
        return ERROR_CANT_ACCESS_FILE;

    // Its digest, read a piece at a time: the file is held whole only once the
    // publisher's signature of it checks. Bounded by the largest sealed file; a larger
    // one is no database.
    std::uint8_t digest[32] = {};
    if (const DWORD error = DigestOf(source_.get(), qv::scriptfile::kMaxFileLength, digest)) return error;

    // The publisher's signature beside it, read the same way, checked before the file
    // is opened: a small sealed file may unpack to the largest script, and only the
    // publisher's is worth that.
    bool mayDeleteSignature = false;
    signatureSource_ = OpenSource(newFile + qv::database::kSignatureSuffix, mayDeleteSignature, deleteTaken);
    mayDeleteSignature_ = mayDeleteSignature;
    qv::database::SignatureCheck check = qv::database::SignatureCheck::Missing;
    if (signatureSource_) {
        BY_HANDLE_FILE_INFORMATION signatureInformation{};
        // Anything larger than a signature is not one; it is not read whole.
        if (!GetFileInformationByHandle(signatureSource_.get(), &signatureInformation) ||
            (signatureInformation.dwFileAttributes &
             (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY)) ||
            ReadHandleBytes(signatureSource_.get(), signature_, 4 * qv::database::kSignatureLength) !=
                ERROR_SUCCESS)
            check = qv::database::SignatureCheck::Malformed;
        else
            check = qv::database::CheckDigestSignature(digest, signature_);
    }
    if (check != qv::database::SignatureCheck::Valid) {
        refusal_ = qv::database::SignatureCheckText(check);
        return kErrorNotSigned;
    }

    // Now whole, from its start; what is kept is what was checked (no one writes
    // through another handle while this one is open, but a mapped view might).
    std::vector<unsigned char> data;
    LARGE_INTEGER start{};
    if (!SetFilePointerEx(source_.get(), start, nullptr, FILE_BEGIN)) return LastErrorOr(ERROR_READ_FAULT);
    if (const DWORD error = ReadHandleBytes(source_.get(), data, qv::scriptfile::kMaxFileLength))
        return error == ERROR_FILE_TOO_LARGE ? ERROR_INVALID_DATA : error;
    std::uint8_t again[32] = {};
    if (!qv::database::DatabaseDigest(data.data(), data.size(), again) ||
        std::memcmp(digest, again, sizeof digest) != 0)
        return ERROR_INVALID_DATA;
    if (qv::scriptfile::OpenScriptFile(data.data(), data.size(), script_) != qv::scriptfile::OpenError::None)
        return ERROR_INVALID_DATA;

    std::string path;
    copyFile_ = CreateCopy(folder, path);
    if (!copyFile_) return LastErrorOr(ERROR_CANNOT_MAKE);
    copy_ = path;  // deleted with the object from here on
    DWORD written = 0;
    if (!WriteFile(copyFile_.get(), data.data(), static_cast<DWORD>(data.size()), &written, nullptr) ||
        written != data.size() || !FlushFileBuffers(copyFile_.get()))
        return LastErrorOr(ERROR_WRITE_FAULT);
    return ERROR_SUCCESS;
}

DWORD StagedDatabase::Install(const std::string& databasePath) {
    if (!copyFile_) return ERROR_INVALID_HANDLE;
    if (const DWORD error = RenameOver(copyFile_.get(), databasePath)) return error;
    copyFile_.reset();
    copy_.clear();
    // The signature goes beside the database it signs (the installed database does
    // not depend on it: it is checked when a database is put in place).
    WriteFileReplacing(databasePath + qv::database::kSignatureSuffix, signature_.data(), signature_.size());
    FILE_DISPOSITION_INFO disposition{TRUE};
    if (mayDelete_)
        SetFileInformationByHandle(source_.get(), FileDispositionInfo, &disposition, sizeof(disposition));
    if (mayDeleteSignature_)
        SetFileInformationByHandle(signatureSource_.get(), FileDispositionInfo, &disposition,
                                   sizeof(disposition));
    source_.reset();
    signatureSource_.reset();
    return ERROR_SUCCESS;
}

}  // namespace qv::engine
