#include "engine/xml/RegistryXml.h"

#include <algorithm>
#include <utility>

#include "tcl/TextRule.h"

namespace qv::xml {

namespace {

constexpr std::string_view kRegistryElement = "registry";
constexpr std::string_view kKeyElement = "k";
constexpr std::string_view kValueElement = "v";
constexpr std::string_view kHexForm = "hex";

// The bytes of a UTF-8 attribute text by the one text rule. False when the text
// holds a character above U+00FF, which no byte stands for (the rule writes it as
// "?"; a literal "?" is ASCII and never part of a longer sequence, so counting
// them tells the two apart).
bool AttributeBytes(const std::string& utf8, std::string& bytes) {
    bytes = qv::tcltext::Utf8ToAnsi(utf8);
    return std::count(bytes.begin(), bytes.end(), '?') == std::count(utf8.begin(), utf8.end(), '?');
}

// The state of one "v" element while its attributes are read.
struct PendingValue {
    std::string name;
    std::string text;
    std::string typeName = "REG_SZ";
    std::string form;
    int line = 0;
};

class DocumentReader {
  public:
    explicit DocumentReader(XmlReader& reader) : reader_(reader) {}

    bool Read(RegistryDocument& document, std::string& error) {
        while (reader_.Read()) {
            bool ok = true;
            switch (reader_.Kind()) {
                case XmlTokenKind::StartTag:
                    ok = StartElement(reader_.ElementName());
                    break;
                case XmlTokenKind::Attribute:
                    ok = Attribute(reader_.AttributeName(), reader_.AttributeValue());
                    break;
                case XmlTokenKind::EndTag:
                    ok = EndElement(reader_.ElementName());
                    break;
                case XmlTokenKind::Declaration:
                    current_.clear();
                    break;
                default:
                    break;  // text, comments, CDATA
            }
            if (!ok) {
                error = error_;
                return false;
            }
        }
        if (reader_.Failed()) {
            error = reader_.ErrorText();
            return false;
        }
        if (!sawRegistry_) {
            Fail("No registry element");
            error = error_;
            return false;
        }
        document = std::move(document_);
        return true;
    }

  private:
    bool Fail(std::string_view message, int line = 0) {
        error_ = "Parse error in line " + std::to_string(line != 0 ? line : reader_.LineNumber()) + " : (" +
                 std::string(message) + ")";
        return false;
    }

    bool StartElement(const std::string& name) {
        current_ = name;
        if (inValue_) return Fail("Element \"" + name + "\" inside a value element");
        if (name == kRegistryElement) {
            if (sawRegistry_ || reader_.OpenElementCount() != 1) return Fail("Misplaced registry element");
            sawRegistry_ = registryOpen_ = true;
            return true;
        }
        if (name == kKeyElement) {
            if (!registryOpen_) return Fail("Key element outside the registry element");
            if (keys_.size() >= kMaxRegistryKeyDepth) {
                return Fail("Keys nested deeper than " + std::to_string(kMaxRegistryKeyDepth) + " levels");
            }
            keys_.emplace_back();
            keyNamed_.push_back(false);
            return true;
        }
        if (name == kValueElement) {
            if (keys_.empty()) return Fail("Value element outside a key element");
            inValue_ = true;
            value_ = PendingValue{};
            value_.line = reader_.LineNumber();
            return true;
        }
        return Fail("Unexpected element \"" + name + "\"");
    }

    bool Attribute(const std::string& name, const std::string& text) {
        if (current_ == kKeyElement && !inValue_ && !keys_.empty()) {
            if (name != "name") return true;
            if (!AttributeBytes(text, keys_.back().name))
                return Fail("Key name outside the 8-bit character set");
            keyNamed_.back() = true;
            if (keys_.size() == 1 && !PredefinedKeyFromName(keys_.back().name)) {
                return Fail("Unknown registry root \"" + keys_.back().name + "\"");
            }
            return true;
        }
        if (current_ == kValueElement && inValue_) {
            if (name == "name") {
                if (!AttributeBytes(text, value_.name))
                    return Fail("Value name outside the 8-bit character set");
            } else if (name == "value") {
                if (!AttributeBytes(text, value_.text))
                    return Fail("Value text outside the 8-bit character set");
            } else if (name == "type") {
                value_.typeName = text;
            } else if (name == "form") {
                value_.form = text;
            }
        }
        return true;
    }

    bool EndElement(const std::string& name) {
        current_.clear();
        if (name == kValueElement) {
            inValue_ = false;
            return FinishValue();
        }
        if (name == kKeyElement) {
            if (!keyNamed_.back()) return Fail("Key element without a name");
            RegistryKey key = std::move(keys_.back());
            keys_.pop_back();
            keyNamed_.pop_back();
            if (keys_.empty()) {
                document_.keys.push_back(std::move(key));
            } else {
                keys_.back().subkeys.push_back(std::move(key));
            }
            return true;
        }
        if (name == kRegistryElement) registryOpen_ = false;
        return true;
    }

    bool FinishValue() {
        RegistryValue value;
        value.name = std::move(value_.name);
        value.type = RegistryTypeFromName(value_.typeName);
        bool parsed = false;
        if (value_.form.empty()) {
            parsed = ParseRegistryData(value.type, value_.text, value.data);
        } else if (value_.form == kHexForm) {
            parsed = ParseRegistryHex(value_.text, value.data);
        } else {
            return Fail("Unknown data form \"" + value_.form + "\" of value \"" + value.name + "\"",
                        value_.line);
        }
        if (!parsed) {
            return Fail("Bad data text for " + RegistryTypeName(value.type) + " value \"" + value.name + "\"",
                        value_.line);
        }
        keys_.back().values.push_back(std::move(value));
        return true;
    }

    XmlReader& reader_;
    RegistryDocument document_;
    std::string error_;
    std::string current_;  // the element whose attributes are being read
    bool sawRegistry_ = false;
    bool registryOpen_ = false;
    std::vector<RegistryKey> keys_;  // the open "k" elements, outermost first
    std::vector<bool> keyNamed_;
    bool inValue_ = false;
    PendingValue value_;
};

}  // namespace

std::optional<RegistryKeyPath> ParseRegistryKeyPath(std::string_view path) {
    if (path.empty() || path.front() == '\\') return std::nullopt;
    const std::size_t slash = path.find('\\');
    const auto root = PredefinedKeyFromName(path.substr(0, slash));
    if (!root) return std::nullopt;
    RegistryKeyPath result;
    result.root = *root;
    if (slash == std::string_view::npos) return result;
    std::string_view rest = path.substr(slash + 1);
    while (!rest.empty()) {
        const std::size_t next = rest.find('\\');
        const std::string_view component = rest.substr(0, next);
        if (!component.empty()) result.components.emplace_back(component);
        if (next == std::string_view::npos) break;
        rest.remove_prefix(next + 1);
    }
    return result;
}

RegistryKey MakeRegistryKeyChain(const RegistryKeyPath& path, RegistryKey innermost) {
    std::vector<std::string> names;
    names.emplace_back(PredefinedKeyName(path.root));
    names.insert(names.end(), path.components.begin(), path.components.end());
    innermost.name = names.back();
    RegistryKey chain = std::move(innermost);
    for (std::size_t i = names.size() - 1; i > 0; --i) {
        RegistryKey outer;
        outer.name = names[i - 1];
        outer.subkeys.push_back(std::move(chain));
        chain = std::move(outer);
    }
    return chain;
}

XmlElement RegistryKeyElement(std::string_view name) {
    XmlElement element{std::string(kKeyElement)};
    element.SetAttribute("name", qv::tcltext::AnsiToUtf8(std::string(name)));
    return element;
}

XmlElement RegistryValueElement(const RegistryValue& value) {
    XmlElement element{std::string(kValueElement)};
    const bool exact = HasExactTextForm(value.type, value.data);
    const std::string text =
        exact ? FormatRegistryData(value.type, value.data) : FormatRegistryHex(value.data);
    element.SetAttribute("name", qv::tcltext::AnsiToUtf8(value.name));
    element.SetAttribute("value", qv::tcltext::AnsiToUtf8(text));
    element.SetAttribute("type", RegistryTypeName(value.type));
    if (!exact) element.SetAttribute("form", kHexForm);
    return element;
}

bool WriteRegistryKeyStart(XmlWriter& writer, std::string_view name) {
    return writer.WriteStartElement(RegistryKeyElement(name));
}

bool WriteRegistryValue(XmlWriter& writer, const RegistryValue& value) {
    return writer.WriteEmptyElement(RegistryValueElement(value));
}

bool WriteRegistryKeyEnd(XmlWriter& writer) {
    return writer.WriteEndElement(kKeyElement);
}

bool WriteRegistryKeyTree(XmlWriter& writer, const RegistryKey& key) {
    if (key.values.empty() && key.subkeys.empty())
        return writer.WriteEmptyElement(RegistryKeyElement(key.name));
    bool ok = WriteRegistryKeyStart(writer, key.name);
    for (const RegistryValue& value : key.values) ok = ok && WriteRegistryValue(writer, value);
    for (const RegistryKey& subkey : key.subkeys) ok = ok && WriteRegistryKeyTree(writer, subkey);
    return ok && WriteRegistryKeyEnd(writer);
}

bool WriteRegistryDocument(XmlWriter& writer, const RegistryDocument& document) {
    bool ok = writer.WriteStartElement(XmlElement{std::string(kRegistryElement)});
    for (const RegistryKey& key : document.keys) ok = ok && WriteRegistryKeyTree(writer, key);
    return ok && writer.WriteEndElement(kRegistryElement);
}

bool ReadRegistryDocument(XmlReader& reader, RegistryDocument& document, std::string& error) {
    return DocumentReader(reader).Read(document, error);
}

}  // namespace qv::xml
