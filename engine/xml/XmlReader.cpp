#include "engine/xml/XmlReader.h"

#include <cerrno>
#include <cstring>
#include <utility>

#include "engine/xml/XmlEscape.h"

namespace qv::xml {

namespace {

constexpr std::size_t kReadBlock = 64 * 1024;

bool IsSpace(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

}  // namespace

XmlReader::~XmlReader() = default;

void XmlReader::SetPath(std::string path) {
    Detach();
    path_ = std::move(path);
    fromText_ = false;
    source_.clear();
}

void XmlReader::SetText(std::string text) {
    Detach();
    fromText_ = true;
    source_ = std::move(text);
}

void XmlReader::Detach() {
    file_.reset();
    opened_ = false;
    ended_ = failed_ = false;
}

void XmlReader::ResetState() {
    sourcePos_ = 0;
    ended_ = failed_ = false;
    errorText_.clear();
    line_.clear();
    pos_ = 0;
    needLine_ = true;
    lineNumber_ = 0;
    kind_ = XmlTokenKind::None;
    inTag_ = inComment_ = inCData_ = awaitingValue_ = inValue_ = inText_ = false;
    tagIsEnd_ = tagIsDeclaration_ = false;
    openElements_.clear();
}

bool XmlReader::Open() {
    opened_ = true;
    ResetState();
    if (fromText_) return true;
    source_.clear();
    file_.reset(std::fopen(path_.c_str(), "rb"));
    if (!file_) {
        failed_ = true;
        errorText_ = "Unable to open \"" + path_ + "\": " + std::strerror(errno);
        return false;
    }
    return true;
}

void XmlReader::Fail(std::string_view message) {
    failed_ = true;
    kind_ = XmlTokenKind::None;
    errorText_ = "Parse error in line " + std::to_string(lineNumber_) + " : (" + std::string(message) + ")";
}

bool XmlReader::NextLine() {
    line_.clear();
    for (;;) {
        if (sourcePos_ < source_.size()) {
            const std::size_t newline = source_.find('\n', sourcePos_);
            const std::size_t end = newline == std::string::npos ? source_.size() : newline + 1;
            if (line_.size() + (end - sourcePos_) > maxLineLength_) {
                Fail("Line longer than " + std::to_string(maxLineLength_) + " bytes");
                return false;
            }
            line_.append(source_, sourcePos_, end - sourcePos_);
            sourcePos_ = end;
            if (newline != std::string::npos) return true;
        }
        if (fromText_ || !file_) return !line_.empty();
        source_.resize(kReadBlock);
        const std::size_t count = std::fread(source_.data(), 1, source_.size(), file_.get());
        source_.resize(count);
        sourcePos_ = 0;
        if (count == 0) {
            if (std::ferror(file_.get()) != 0) {
                Fail("Unable to read \"" + path_ + "\"");
                return false;
            }
            return !line_.empty();
        }
    }
}

bool XmlReader::Read() {
    if (failed_ || ended_) return false;
    if (!opened_ && !Open()) return false;
    kind_ = XmlTokenKind::None;
    if (needLine_) {
        ++lineNumber_;
        if (!NextLine()) {
            if (failed_) return false;
            --lineNumber_;
            if (inValue_ || awaitingValue_) {
                Fail("Unexpected end of file in an attribute value");
            } else if (inComment_) {
                Fail("Unexpected end of file in a comment");
            } else if (inCData_) {
                Fail("Unexpected end of file in a CDATA section");
            } else if (inTag_) {
                Fail("Unexpected end of file in a tag");
            } else if (!openElements_.empty()) {
                Fail("Element \"" + openElements_.back() + "\" is not closed at the end of the file");
            } else {
                ended_ = true;
            }
            return false;
        }
        pos_ = 0;
        needLine_ = false;
    }
    Step();
    return !failed_;
}

void XmlReader::Step() {
    if (pos_ >= line_.size()) {
        needLine_ = true;
        return;
    }
    const std::size_t size = line_.size();
    if (inComment_ || inCData_) {
        const std::string_view close = inComment_ ? "-->" : "]]>";
        const std::size_t end = line_.find(close, pos_);
        if (end == std::string::npos) {
            kind_ = inComment_ ? XmlTokenKind::Comment : XmlTokenKind::CData;
            pos_ = size;
            return;
        }
        pos_ = end + close.size();
        inComment_ = inCData_ = false;
        inTag_ = false;
        inText_ = true;
        return;
    }
    if (inValue_) {
        const std::size_t end = line_.find(quote_, pos_);
        const std::size_t stop = end == std::string::npos ? size : end;
        if (rawValue_.size() + (stop - pos_) > maxLineLength_) {
            Fail("Attribute value longer than " + std::to_string(maxLineLength_) + " bytes");
            return;
        }
        rawValue_.append(line_, pos_, stop - pos_);
        if (end == std::string::npos) {
            pos_ = size;  // the value goes on in the next line
            return;
        }
        pos_ = end + 1;
        inValue_ = false;
        attributeName_ = std::move(pendingName_);
        pendingName_.clear();
        attributeValue_ = UnescapeXml(rawValue_);
        kind_ = XmlTokenKind::Attribute;
        return;
    }
    if (inTag_) {
        while (pos_ < size && IsSpace(line_[pos_])) ++pos_;
        if (pos_ >= size) {
            needLine_ = true;
            return;
        }
        StepInTag(line_[pos_]);
        return;
    }
    const char c = line_[pos_];
    if (inText_ && c != '<') {
        if (c == '\r' || c == '\n') {
            ++pos_;
            return;
        }
        std::size_t end = line_.find_first_of("<\r\n", pos_);
        if (end == std::string::npos) end = size;
        text_ = UnescapeXml(std::string_view(line_).substr(pos_, end - pos_));
        pos_ = end;
        kind_ = XmlTokenKind::Text;
        return;
    }
    inText_ = false;
    if (c == '<') {
        OpenTag();
    } else if (IsSpace(c)) {
        ++pos_;  // blanks before the first tag
    } else {
        Fail("Syntax error");
    }
}

void XmlReader::StepInTag(char c) {
    if (awaitingValue_) {
        if (c != '"' && c != '\'') {
            Fail("Attribute value must begin with a quote");
            return;
        }
        quote_ = c;
        awaitingValue_ = false;
        inValue_ = true;
        rawValue_.clear();
        ++pos_;
        return;
    }
    switch (c) {
        case '<':
            Fail("Bad '<' symbol");
            return;
        case '>':
            inTag_ = false;
            inText_ = true;
            pendingName_.clear();
            ++pos_;
            return;
        case '?':
            if (!tagIsDeclaration_) {
                Fail("Syntax error");
                return;
            }
            pendingName_.clear();
            ++pos_;
            return;
        case '/':
            if (tagIsEnd_ || tagIsDeclaration_) {
                Fail("Syntax error");
                return;
            }
            if (pos_ + 1 >= line_.size() || line_[pos_ + 1] != '>') {
                Fail("Expected '>' after '/'");
                return;
            }
            ++pos_;  // the ">" leaves the tag in the next step
            pendingName_.clear();
            CloseElement(tagName_);
            return;
        case '=':
            if (pendingName_.empty()) {
                Fail("Missing attribute name before '='");
                return;
            }
            awaitingValue_ = true;
            ++pos_;
            return;
        case '"':
        case '\'':
            Fail("Missing attribute name before a value");
            return;
        default:
            break;
    }
    if (tagIsEnd_) {
        Fail("Syntax error");
        return;
    }
    std::size_t end = line_.find_first_of(" \t\r\n=>/?\"'<", pos_);
    if (end == std::string::npos) end = line_.size();
    pendingName_.assign(line_, pos_, end - pos_);  // an attribute without a value is ignored
    pos_ = end;
}

void XmlReader::OpenTag() {
    ++pos_;
    inTag_ = true;
    inText_ = inComment_ = inCData_ = awaitingValue_ = inValue_ = false;
    tagIsEnd_ = tagIsDeclaration_ = false;
    pendingName_.clear();
    const std::size_t size = line_.size();
    while (pos_ < size && (line_[pos_] == ' ' || line_[pos_] == '\t')) ++pos_;
    if (pos_ >= size || line_[pos_] == '\r' || line_[pos_] == '\n') {
        Fail("'<' symbol not allowed at the end of a line");
        return;
    }
    const std::string_view rest = std::string_view(line_).substr(pos_);
    if (rest.starts_with("!--")) {
        inComment_ = true;
        pos_ += 3;
        kind_ = XmlTokenKind::Comment;
        return;
    }
    if (rest.starts_with("![CDATA[")) {
        inCData_ = true;
        pos_ += 8;
        kind_ = XmlTokenKind::CData;
        return;
    }
    std::size_t end = pos_;
    while (end < size) {
        const char c = line_[end];
        if (IsSpace(c) || c == '>' || (c == '/' && end > pos_)) break;
        ++end;
    }
    std::string name = line_.substr(pos_, end - pos_);
    pos_ = end;
    if (name.empty()) {
        Fail("Empty element name");
        return;
    }
    if (name[0] == '?' || name[0] == '!') {
        tagIsDeclaration_ = true;
        declaration_ = std::move(name);
        kind_ = XmlTokenKind::Declaration;
        return;
    }
    if (name[0] == '/') {
        name.erase(0, 1);
        if (name.empty()) {
            Fail("Empty element name");
            return;
        }
        tagIsEnd_ = true;
        CloseElement(name);
        return;
    }
    tagName_ = name;
    elementName_ = name;
    openElements_.push_back(std::move(name));
    kind_ = XmlTokenKind::StartTag;
}

void XmlReader::CloseElement(const std::string& name) {
    if (openElements_.empty()) {
        Fail("End tag \"" + name + "\" without a start tag");
        return;
    }
    if (openElements_.back() != name) {
        Fail("End tag \"" + name + "\" does not match \"" + openElements_.back() + "\"");
        return;
    }
    openElements_.pop_back();
    elementName_ = name;
    kind_ = XmlTokenKind::EndTag;
}

}  // namespace qv::xml
