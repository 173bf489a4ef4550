// The registry XML form: how the quarantine saves registry keys and values and
// reads them back to restore them.
//
// A document holds the "registry" element; inside it "k" elements name keys and
// "v" elements hold values. The outermost "k" names the predefined root by its long
// name, each nested "k" a key below its parent (a name may hold a backslash path):
//
//     <?xml version="2.6" encoding="UTF-8"?>
//      <registry>
//       <k name="HKEY_LOCAL_MACHINE">
//        <k name="SOFTWARE">
//         <k name="Example">
//          <v name="" value="default text" type="REG_SZ"/>
//          <v name="Count" value="0x00000001 (1)" type="REG_DWORD"/>
//          <v name="Odd" value="61 62" type="REG_SZ" form="hex"/>
//          <k name="Empty"/>
//         </k>
//        </k>
//       </k>
//      </registry>
//
// "v" attributes come in the order name, value, type. The value is written in the
// readable form of its type (RegistryData.h); a value whose data that form cannot
// carry exactly is written in the hex form and marked with form="hex". Names and
// value texts are bytes of the system's 8-bit character set and are stored as
// UTF-8 by the system's one text rule (byte b is the character U+00b), so every
// byte comes back. A key with neither values nor subkeys is an empty "k".
//
// What the 8-bit character set cannot carry is kept in the wide form, the bytes of
// the registry's own UTF-16 text as hex pairs:
//
//          <k name="2D 4E 87 65" nameform="wide">          a key named with U+4E2D U+6587
//           <v name="61 00 2D 4E" value="A9 03 00 00" type="REG_SZ" form="wide" nameform="wide"/>
//          </k>
//          <k name="Elsewhere" link="1">                    a registry link, kept as a link
//           <v name="SymbolicLinkValue" value="\REGISTRY\..." type="REG_LINK"/>
//          </k>
//
// form="wide" marks data given as the registry's own bytes where the readable form
// would give the 8-bit form (string types: their UTF-16 units, odd sizes included);
// nameform="wide" marks a "k" or "v" name given as the hex of its UTF-16 units. A
// key with link="1" is a link: it holds only its "SymbolicLinkValue" of type
// REG_LINK and is put back as a link, never as a key holding that value.
//
// The functions here work on plain data: whoever walks the registry fills a
// RegistryKey tree (or writes element by element while it walks), and whoever
// restores walks the RegistryDocument that ReadRegistryDocument returns.
//
// This file is part of the portable core: it does not include <windows.h>.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/xml/RegistryData.h"
#include "engine/xml/XmlElement.h"
#include "engine/xml/XmlReader.h"
#include "engine/xml/XmlWriter.h"

namespace qv::xml {

// The deepest nesting of "k" elements a document may hold, the root's included:
// deeper than the registry allows, and shallow enough for the recursive walks.
inline constexpr std::size_t kMaxRegistryKeyDepth = 512;

struct RegistryValue {
    std::string name;  // empty for the key's default value
    std::uint32_t type = kRegSz;
    // The bytes: for string types the 8-bit form of the text (the way the 8-bit
    // registry functions give it), for every other type as the registry holds them.
    std::string data;
    // The name is the UTF-16 bytes of the registry's name, not its 8-bit form.
    bool wideName = false;
    // The data is the registry's own bytes also for a string type (UTF-16).
    bool wideData = false;

    bool operator==(const RegistryValue&) const = default;
};

// The name of the value a registry link holds its target in.
inline constexpr std::string_view kRegistryLinkValueName = "SymbolicLinkValue";

struct RegistryKey {
    std::string name;  // one component, or a backslash path, below the parent
    std::vector<RegistryValue> values;
    std::vector<RegistryKey> subkeys;
    bool wideName = false;  // as RegistryValue::wideName
    // A link: its one value is kRegistryLinkValueName (REG_LINK), it has no subkeys.
    bool link = false;

    bool operator==(const RegistryKey&) const = default;
};

// What the "registry" element holds: its outermost keys, each named by a
// predefined root's long name.
struct RegistryDocument {
    std::vector<RegistryKey> keys;

    bool operator==(const RegistryDocument&) const = default;
};

// A registry path split into its root and the components below it.
struct RegistryKeyPath {
    PredefinedKey root = PredefinedKey::LocalMachine;
    std::vector<std::string> components;
};

// Splits "HKLM\SOFTWARE\Example" into its root and components. The root may be
// given by its long name or short form; empty components (doubled or trailing
// backslashes) are dropped. Nothing when the path begins with a backslash or its
// root is unknown.
std::optional<RegistryKeyPath> ParseRegistryKeyPath(std::string_view path);

// The chain of keys of a path around its innermost key: the outermost names the
// root by its long name, then one key per component; the last one holds
// innermost's values and subkeys (innermost's own name is replaced by the path's).
RegistryKey MakeRegistryKeyChain(const RegistryKeyPath& path, RegistryKey innermost);

// The elements as they are written (a key's name, wide form and link mark; not its
// contents).
XmlElement RegistryKeyElement(std::string_view name);
XmlElement RegistryKeyElement(const RegistryKey& key);
XmlElement RegistryValueElement(const RegistryValue& value);

// Element writers for a walk of the registry: a key's start, its values, its
// subkeys, its end. Each returns false once the writer has failed.
bool WriteRegistryKeyStart(XmlWriter& writer, std::string_view name);
bool WriteRegistryKeyStart(XmlWriter& writer, const RegistryKey& key);
bool WriteRegistryValue(XmlWriter& writer, const RegistryValue& value);
bool WriteRegistryKeyEnd(XmlWriter& writer);

// Writes a key with everything below it (an empty "k" when it holds nothing).
bool WriteRegistryKeyTree(XmlWriter& writer, const RegistryKey& key);

// Writes the "registry" element with the document's keys.
bool WriteRegistryDocument(XmlWriter& writer, const RegistryDocument& document);

// Reads a whole document. False, with error set ("Parse error in line N : (...)")
// and document untouched, when the file cannot be read, is not well formed, or does
// not follow the registry XML form: no "registry" element, an element of another
// name, a "k" outside "registry" or without a name, an outermost "k" that names no
// predefined root, "k" elements nested deeper than kMaxRegistryKeyDepth, a "v"
// outside a "k", a value text that is not of its type's form, a wide name that is
// no hex text of whole UTF-16 units, wide data that is no hex text, or a link that
// holds anything but its one link value. A "v" without a type is a REG_SZ.
bool ReadRegistryDocument(XmlReader& reader, RegistryDocument& document, std::string& error);

}  // namespace qv::xml
