// XmlWriter: writes an XML file one element per line.
//
// The file starts with the declaration line, then every element on a line of its
// own, indented by one blank per level (the outermost element by one blank), each
// line ending in CR LF. Attribute values are escaped (see XmlEscape.h), so any byte
// string can be written and XmlReader gives it back unchanged. For example
//
//     XmlWriter writer("C:\\q\\1.qit");
//     XmlElement registry("registry"), value("v");
//     value.SetAttribute("name", "Run");
//     writer.WriteStartElement(registry);
//     writer.WriteEmptyElement(value);
//     writer.WriteEndElement("registry");
//     if (!writer.Close()) ... writer.ErrorText() says what failed ...
//
// writes the four lines
//
//     <?xml version="2.6" encoding="UTF-8"?>
//      <registry>
//       <v name="Run"/>
//      </registry>
//
// Errors are sticky: once a line could not be written, every later operation fails
// without writing, and Close reports the failure. A file whose Close did not return
// true must be treated as incomplete.
//
// This file is part of the portable core: it does not include <windows.h>.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

#include "common/Owned.h"
#include "engine/xml/XmlElement.h"

namespace qv::xml {

class XmlWriter {
  public:
    XmlWriter() = default;
    explicit XmlWriter(std::string path) : path_(std::move(path)) {}
    XmlWriter(const XmlWriter&) = delete;
    XmlWriter& operator=(const XmlWriter&) = delete;
    // Closes the file; a caller that needs to know whether it was complete calls
    // Close first.
    virtual ~XmlWriter();

    void SetPath(std::string path) { path_ = std::move(path); }
    const std::string& Path() const { return path_; }

    // Writes bytes to the file as they are. The first call creates the file (or
    // truncates an existing one) in binary mode. Returns false, with ErrorText set,
    // when the file cannot be created or written.
    virtual bool Write(std::string_view bytes);

    // Each writes one line (the declaration line first, before the first element)
    // and returns false when that or an earlier write failed.
    bool WriteStartElement(const XmlElement& element);
    bool WriteEmptyElement(const XmlElement& element);
    bool WriteEndElement(std::string_view name);

    // Flushes and closes the file. True only when every write, the flush and the
    // close succeeded. Further writes after Close fail.
    bool Close();

    bool Failed() const { return failed_; }
    const std::string& ErrorText() const { return errorText_; }
    int Depth() const { return depth_; }

  protected:
    // Records a failure for a derived Write; the first text is kept.
    void SetError(std::string text);

  private:
    bool WriteLine(const std::string& line);

    CFile file_;
    bool opened_ = false;
    bool declarationWritten_ = false;
    bool closed_ = false;
    bool failed_ = false;
    std::string path_;
    std::string errorText_;
    int depth_ = 0;
};

}  // namespace qv::xml
