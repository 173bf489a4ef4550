// XmlReader: a pull reader for the engine's XML files, one small step per Read.
//
// Each successful Read leaves one token kind; most steps that only move over
// blanks, line ends and closing brackets leave XmlTokenKind::None. For the line
//
//      <v name="a" type="REG_SZ"/>
//
// the kinds are StartTag ("v"), None (the name), None (the "="), None (the opening
// quote), Attribute (name, a), three None again, Attribute (type, REG_SZ), EndTag
// ("v") for the "/", and None steps over the ">" and the line end.
//
// Attribute values are taken up to the quote that opened them, so they may hold
// the other quote, ">" and line breaks; the bytes of the file come back exactly,
// a lone LF or CR LF inside a value included. Entities are replaced (see
// XmlEscape.h).
//
// The reader checks that end tags match their start tags and that the file does
// not end inside a tag, comment, CDATA section, attribute value or open element.
// Any error stops the reading: Read returns false, Failed is true and ErrorText
// says "Parse error in line N : (message)". At the end of a sound file Read
// returns false with Failed false.
//
// This file is part of the portable core: it does not include <windows.h>.
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "common/Owned.h"

namespace qv::xml {

enum class XmlTokenKind : int {
    None = 0,         // nothing complete yet
    StartTag = 1,     // ElementName
    EndTag = 2,       // ElementName; also for the "/" of "/>"
    Attribute = 3,    // AttributeName, AttributeValue
    Text = 4,         // Text: characters between tags, up to a line end
    Declaration = 5,  // DeclarationText: the name of a tag that begins with "?" or "!"
    Comment = 6,      // the start of a comment, or a line inside one
    CData = 7,        // the start of a CDATA section, or a line inside one
};

class XmlReader {
  public:
    // The longest line, and the longest attribute value, the reader accepts.
    static constexpr std::size_t kMaxLineLength = 256u * 1024u * 1024u;

    XmlReader() = default;
    XmlReader(const XmlReader&) = delete;
    XmlReader& operator=(const XmlReader&) = delete;
    ~XmlReader();

    // The file to read; it is opened (binary, shared) by the first Read. Setting a
    // new path or text starts the reading over.
    void SetPath(std::string path);
    // Reads the given bytes instead of a file.
    void SetText(std::string text);
    // Lowers the line and value limit (for tests of the limit).
    void SetMaxLineLength(std::size_t length) { maxLineLength_ = length; }

    // One parsing step. True when a step was made (look at Kind); false at the end
    // of the input or on an error (see Failed and ErrorText).
    bool Read();

    XmlTokenKind Kind() const { return kind_; }
    const std::string& ElementName() const { return elementName_; }
    const std::string& Text() const { return text_; }
    const std::string& AttributeName() const { return attributeName_; }
    const std::string& AttributeValue() const { return attributeValue_; }
    const std::string& DeclarationText() const { return declaration_; }
    // Lines read so far; the line of the current token.
    int LineNumber() const { return lineNumber_; }
    // The number of elements open at the current position.
    std::size_t OpenElementCount() const { return openElements_.size(); }

    bool Failed() const { return failed_; }
    const std::string& ErrorText() const { return errorText_; }

  private:
    bool Open();
    void Detach();
    // Reads the next line, with its line end, into line_. False at the end of the
    // input or on an error.
    bool NextLine();
    void Step();
    void StepInTag(char c);
    void OpenTag();
    void CloseElement(const std::string& name);
    void Fail(std::string_view message);
    void ResetState();

    std::string path_;
    std::size_t maxLineLength_ = kMaxLineLength;
    bool fromText_ = false;
    std::string source_;  // the text given to SetText, or a block read from the file
    std::size_t sourcePos_ = 0;
    CFile file_;
    bool opened_ = false;
    bool ended_ = false;
    bool failed_ = false;
    std::string errorText_;

    std::string line_;
    std::size_t pos_ = 0;
    bool needLine_ = true;
    int lineNumber_ = 0;

    XmlTokenKind kind_ = XmlTokenKind::None;
    std::string elementName_;
    std::string text_;
    std::string attributeName_;
    std::string attributeValue_;
    std::string declaration_;

    bool inTag_ = false;
    bool inComment_ = false;
    bool inCData_ = false;
    bool awaitingValue_ = false;
    bool inValue_ = false;
    bool inText_ = false;
    char quote_ = '"';
    bool tagIsEnd_ = false;
    bool tagIsDeclaration_ = false;
    std::string tagName_;
    std::string pendingName_;  // the attribute name waiting for its value
    std::string rawValue_;     // the value read so far, still escaped
    std::vector<std::string> openElements_;
};

}  // namespace qv::xml
