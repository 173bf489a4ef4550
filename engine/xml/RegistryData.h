// Registry value data as text, registry type names and predefined root names:
// the pieces of the registry XML form that do not depend on the registry itself.
//
// FormatRegistryData writes the data of a value in the readable text form of its
// type; ParseRegistryData turns that text back into the data:
//
//     REG_SZ "abc\0"                   "abc"
//     REG_DWORD 01 00 00 00            "0x00000001 (1)"
//     REG_QWORD 01 00 .. 00            "0x0000000000000001"
//     REG_MULTI_SZ "a\0b\0\0"          "a\r\nb\r\n\r\n"   (each NUL as CR LF)
//     REG_BINARY 01 02 FF              "01 02 FF"
//
// Not every byte string has a readable form that reads back the same: a REG_SZ
// without its NUL, a REG_DWORD of three bytes, a REG_MULTI_SZ holding CR LF.
// HasExactTextForm tells; for those values the writer of the registry XML uses
// FormatRegistryHex (the REG_BINARY form) instead and marks it, so that every
// value of every type comes back byte for byte.
//
// Texts here are byte strings of the system's 8-bit character set.
//
// This file is part of the portable core: it does not include <windows.h>.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace qv::xml {

// Registry value types, as the registry numbers them.
inline constexpr std::uint32_t kRegNone = 0;
inline constexpr std::uint32_t kRegSz = 1;
inline constexpr std::uint32_t kRegExpandSz = 2;
inline constexpr std::uint32_t kRegBinary = 3;
inline constexpr std::uint32_t kRegDword = 4;
inline constexpr std::uint32_t kRegDwordBigEndian = 5;
inline constexpr std::uint32_t kRegLink = 6;
inline constexpr std::uint32_t kRegMultiSz = 7;
inline constexpr std::uint32_t kRegResourceList = 8;
inline constexpr std::uint32_t kRegFullResourceDescriptor = 9;
inline constexpr std::uint32_t kRegResourceRequirementsList = 10;
inline constexpr std::uint32_t kRegQword = 11;

// The readable text of data of the given type (see the table above; types without
// a form of their own use the REG_BINARY form).
std::string FormatRegistryData(std::uint32_t type, std::string_view data);

// The data that text stands for. False, with data untouched, when the text is not
// of the type's form (a DWORD text without its "0x" and eight hex digits, a hex
// pair with another character, ...).
bool ParseRegistryData(std::uint32_t type, std::string_view text, std::string& data);

// True when ParseRegistryData(type, FormatRegistryData(type, data)) gives data.
bool HasExactTextForm(std::uint32_t type, std::string_view data);

// Every byte as two uppercase hex digits, separated by single blanks ("01 02 FF";
// empty data gives empty text), and back. Parsing accepts either digit case and
// nothing else.
std::string FormatRegistryHex(std::string_view data);
bool ParseRegistryHex(std::string_view text, std::string& data);

// "REG_SZ" ... "REG_QWORD" and "REG_NONE" for type 0. A type without a name is
// written as "0x" and eight hex digits, so that it reads back as the same number.
std::string RegistryTypeName(std::uint32_t type);
// The type of a name, compared without regard to case, or of an "0x" number.
// An unknown name gives 0 (REG_NONE).
std::uint32_t RegistryTypeFromName(std::string_view name);

// The predefined roots a registry path may start with.
enum class PredefinedKey {
    ClassesRoot,
    CurrentConfig,
    CurrentUser,
    DynData,
    LocalMachine,
    PerformanceData,
    PerformanceNlsText,
    PerformanceText,
    Users,
};

// The root named by its long name ("HKEY_LOCAL_MACHINE") or short form ("HKLM"),
// compared without regard to case; nothing when the name is unknown.
std::optional<PredefinedKey> PredefinedKeyFromName(std::string_view name);
// The long name of a root: "HKEY_LOCAL_MACHINE".
std::string_view PredefinedKeyName(PredefinedKey key);

}  // namespace qv::xml
