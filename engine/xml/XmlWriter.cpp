#include "engine/xml/XmlWriter.h"

#include <cerrno>
#include <cstring>

#include "engine/xml/XmlEscape.h"

namespace qv::xml {

namespace {

constexpr std::string_view kDeclaration = "<?xml version=\"2.6\" encoding=\"UTF-8\"?>\r\n";

// The text of one tag between its indentation and its closing characters:
// the name and every attribute as name="escaped value".
void AppendTagBody(const XmlElement& element, std::string& line) {
    line.append(element.name);
    for (std::size_t i = 0; i < element.attributeNames.size(); ++i) {
        line.push_back(' ');
        line.append(element.attributeNames[i]);
        line.append("=\"");
        if (i < element.attributeValues.size()) AppendEscapedXml(element.attributeValues[i], line);
        line.push_back('"');
    }
}

std::string SystemErrorText(int code) {
    return std::strerror(code);
}

}  // namespace

XmlWriter::~XmlWriter() = default;

void XmlWriter::SetError(std::string text) {
    if (!failed_) errorText_ = std::move(text);
    failed_ = true;
}

bool XmlWriter::Write(std::string_view bytes) {
    if (closed_) {
        SetError("Write to \"" + path_ + "\" after it was closed");
        return false;
    }
    if (!opened_) {
        opened_ = true;
        file_.reset(std::fopen(path_.c_str(), "wb"));
        if (!file_) {
            SetError("Unable to create \"" + path_ + "\": " + SystemErrorText(errno));
            return false;
        }
    }
    if (!file_) return false;
    if (bytes.empty()) return true;
    if (std::fwrite(bytes.data(), 1, bytes.size(), file_.get()) != bytes.size()) {
        SetError("Unable to write \"" + path_ + "\": " + SystemErrorText(errno));
        return false;
    }
    return true;
}

bool XmlWriter::WriteLine(const std::string& line) {
    if (failed_) return false;
    if (!declarationWritten_) {
        declarationWritten_ = true;
        if (!Write(kDeclaration)) {
            SetError("Unable to write \"" + path_ + "\"");
            return false;
        }
    }
    if (!Write(line)) {
        SetError("Unable to write \"" + path_ + "\"");
        return false;
    }
    return true;
}

bool XmlWriter::WriteStartElement(const XmlElement& element) {
    ++depth_;
    std::string line(static_cast<std::size_t>(depth_), ' ');
    line.push_back('<');
    AppendTagBody(element, line);
    line.append(">\r\n");
    return WriteLine(line);
}

bool XmlWriter::WriteEmptyElement(const XmlElement& element) {
    std::string line(static_cast<std::size_t>(depth_ + 1), ' ');
    line.push_back('<');
    AppendTagBody(element, line);
    line.append("/>\r\n");
    return WriteLine(line);
}

bool XmlWriter::WriteEndElement(std::string_view name) {
    if (depth_ <= 0) {
        SetError("End element \"" + std::string(name) + "\" without a start element");
        return false;
    }
    std::string line(static_cast<std::size_t>(depth_), ' ');
    --depth_;
    line.append("</");
    line.append(name);
    line.append(">\r\n");
    return WriteLine(line);
}

bool XmlWriter::Close() {
    if (closed_) return !failed_;
    closed_ = true;
    if (file_) {
        const bool flushed = std::fflush(file_.get()) == 0 && std::ferror(file_.get()) == 0;
        const int flushError = errno;
        const bool closedOk = file_.close();
        if (!flushed) {
            SetError("Unable to write \"" + path_ + "\": " + SystemErrorText(flushError));
        } else if (!closedOk) {
            SetError("Unable to close \"" + path_ + "\": " + SystemErrorText(errno));
        }
    }
    return !failed_;
}

}  // namespace qv::xml
