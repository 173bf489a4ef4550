// Saving registry keys and values as registry XML (engine/xml/RegistryXml.h) by
// walking the registry with a RegistryActionContext, and putting a saved document
// back. The callers write the "registry" element around what the writers write:
//
//     MemoryXmlWriter writer;
//     RegistryActionContext cursor;
//     cursor.SetUserSid(sid);
//     writer.WriteStartElement(xml::XmlElement("registry"));
//     bool complete = WriteRegistryKeyXml("HKLM\\SOFTWARE\\Bad", writer, cursor, log);
//     writer.WriteEndElement("registry");
//     complete = writer.Close() && complete;   // only a complete save may be removed
//
// The log lines name what could not be read or written; the answers tell whether
// everything was, so a removal never follows an incomplete save.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "engine/repair/registry/RegistryActionContext.h"
#include "engine/xml/RegistryXml.h"
#include "engine/xml/XmlReader.h"
#include "engine/xml/XmlWriter.h"

class CLogFile;

namespace qv::engine {

// An XmlWriter that keeps the document in memory (Text), so that it can be written
// whole, and only when complete, through the quarantine store.
class MemoryXmlWriter : public xml::XmlWriter {
  public:
    bool Write(std::string_view bytes) override {
        text_.append(bytes);
        return true;
    }
    const std::string& Text() const { return text_; }

  private:
    std::string text_;
};

// Writes a "k" element for the root (by its long name) and for each component of
// keyPath, and inside the innermost the whole tree of that key: its values, then its
// subkeys with everything below them. Names and data are read exactly (the wide
// functions); what the 8-bit text cannot carry is written in the wide form. Keys of
// the tree (the key itself included) are opened without following links: a link is
// saved as a link. True only when the key was opened and every value and subkey below
// it was read and written.
// Side effects: with the cursor's access fix on, keys that refuse to open carry the
// full-access list while they are read.
bool WriteRegistryKeyXml(const std::string& keyPath, xml::XmlWriter& writer, RegistryActionContext& cursor,
                         CLogFile* log);

// Writes the "k" chain of keyPath with the one value valueName ("" is the default
// value) inside. True only when the value was read and written.
bool WriteRegistryValueXml(const std::string& keyPath, const std::string& valueName, xml::XmlWriter& writer,
                           RegistryActionContext& cursor, CLogFile* log);

// Reads a whole registry document and creates its keys and values through the cursor
// (HKEY_CURRENT_USER is the cursor's user hive when it has one). A malformed document
// changes nothing. A key that cannot be created is skipped with its contents and a value
// that cannot be written is skipped; both are logged. True only when the document was
// read and every key and value was written.
// Side effects: creates keys and sets values.
bool ReadRegistryXml(CLogFile* log, xml::XmlReader& reader, RegistryActionContext& cursor);

// Puts a document back as ReadRegistryXml does. Keys nested deeper than followDepth
// below their root (its children are at depth 1) are not written through a link that
// stands where the key was: such a key is skipped and logged. Saved links are made
// again as links; an existing link to the same place counts as restored.
bool RestoreRegistryDocument(const xml::RegistryDocument& document, RegistryActionContext& cursor,
                             CLogFile* log, size_t followDepth = SIZE_MAX);

}  // namespace qv::engine
