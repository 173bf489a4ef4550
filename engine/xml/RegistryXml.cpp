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
constexpr std::string_view kWideForm = "wide";
constexpr std::string_view kLinkYes = "1";

// A name attribute: the UTF-8 of its bytes, or the hex of its UTF-16 units.
std::string NameText(const std::string& name, bool wide) {
    return wide ? FormatRegistryHex(name) : qv::tcltext::AnsiToUtf8(name);
}

// The bytes of a wide name: whole UTF-16 units in hex pairs.
bool WideNameBytes(const std::string& text, std::string& bytes) {
    return ParseRegistryHex(text, bytes) && bytes.size() % 2 == 0;
}

// A link holds its target and nothing else.
bool IsWellFormedLink(const RegistryKey& key) {
    return key.subkeys.empty() && key.values.size() == 1 && key.values[0].type == kRegLink &&
           !key.values[0].wideName && key.values[0].name == kRegistryLinkValueName;
}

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
    std::string nameForm;
    int line = 0;
};

// The attributes of an open "k" element that are only understood together.
struct PendingKey {
    std::string nameText;
    std::string nameForm;
    std::string link;
    bool named = false;
    bool settled = false;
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
            if (!keys_.empty() && !SettleKey()) return false;
            if (keys_.size() >= kMaxRegistryKeyDepth) {
                return Fail("Keys nested deeper than " + std::to_string(kMaxRegistryKeyDepth) + " levels");
            }
            keys_.emplace_back();
            pendingKeys_.emplace_back();
            pendingKeys_.back().line = reader_.LineNumber();
            return true;
        }
        if (name == kValueElement) {
            if (keys_.empty()) return Fail("Value element outside a key element");
            if (!SettleKey()) return false;
            inValue_ = true;
            value_ = PendingValue{};
            value_.line = reader_.LineNumber();
            return true;
        }
        return Fail("Unexpected element \"" + name + "\"");
    }

    bool Attribute(const std::string& name, const std::string& text) {
        if (current_ == kKeyElement && !inValue_ && !keys_.empty()) {
            PendingKey& key = pendingKeys_.back();
            if (name == "name") {
                key.nameText = text;
                key.named = true;
            } else if (name == "nameform") {
                key.nameForm = text;
            } else if (name == "link") {
                key.link = text;
            }
            return true;
        }
        if (current_ == kValueElement && inValue_) {
            if (name == "name") {
                value_.name = text;
            } else if (name == "value") {
                if (!AttributeBytes(text, value_.text))
                    return Fail("Value text outside the 8-bit character set");
            } else if (name == "type") {
                value_.typeName = text;
            } else if (name == "form") {
                value_.form = text;
            } else if (name == "nameform") {
                value_.nameForm = text;
            }
        }
        return true;
    }

    // The name of a "k" or "v" from its attribute text and its name form.
    bool NameFromText(const std::string& text, const std::string& form, const char* what, std::string& name,
                      bool& wide, int line) {
        if (form.empty()) {
            wide = false;
            if (!AttributeBytes(text, name))
                return Fail(std::string(what) + " name outside the 8-bit character set", line);
            return true;
        }
        if (form != kWideForm) return Fail("Unknown name form \"" + form + "\"", line);
        wide = true;
        if (!WideNameBytes(text, name)) return Fail(std::string(what) + " name is no UTF-16 hex text", line);
        return true;
    }

    // Takes in the attributes of the innermost "k" once they are all read (at its
    // first child or its end).
    bool SettleKey() {
        PendingKey& pending = pendingKeys_.back();
        if (pending.settled) return true;
        pending.settled = true;
        RegistryKey& key = keys_.back();
        if (!pending.named) return Fail("Key element without a name");
        if (!NameFromText(pending.nameText, pending.nameForm, "Key", key.name, key.wideName, pending.line))
            return false;
        if (keys_.size() == 1 && (key.wideName || !PredefinedKeyFromName(key.name))) {
            return Fail("Unknown registry root \"" + pending.nameText + "\"", pending.line);
        }
        if (!pending.link.empty()) {
            if (pending.link != kLinkYes)
                return Fail("Unknown link mark \"" + pending.link + "\"", pending.line);
            if (keys_.size() == 1) return Fail("A registry root cannot be a link", pending.line);
            key.link = true;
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
            if (!SettleKey()) return false;
            RegistryKey key = std::move(keys_.back());
            keys_.pop_back();
            pendingKeys_.pop_back();
            if (key.link && !IsWellFormedLink(key))
                return Fail("Link \"" + key.name + "\" holds more than its link value");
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
        if (!NameFromText(value_.name, value_.nameForm, "Value", value.name, value.wideName, value_.line))
            return false;
        value.type = RegistryTypeFromName(value_.typeName);
        bool parsed = false;
        if (value_.form.empty()) {
            parsed = ParseRegistryData(value.type, value_.text, value.data);
        } else if (value_.form == kHexForm) {
            parsed = ParseRegistryHex(value_.text, value.data);
        } else if (value_.form == kWideForm) {
            parsed = ParseRegistryHex(value_.text, value.data);
            value.wideData = true;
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
    std::vector<PendingKey> pendingKeys_;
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
    return RegistryKeyElement(RegistryKey{std::string(name), {}, {}});
}

XmlElement RegistryKeyElement(const RegistryKey& key) {
    XmlElement element{std::string(kKeyElement)};
    element.SetAttribute("name", NameText(key.name, key.wideName));
    if (key.wideName) element.SetAttribute("nameform", kWideForm);
    if (key.link) element.SetAttribute("link", kLinkYes);
    return element;
}

XmlElement RegistryValueElement(const RegistryValue& value) {
    XmlElement element{std::string(kValueElement)};
    const bool exact = !value.wideData && HasExactTextForm(value.type, value.data);
    const std::string text =
        exact ? FormatRegistryData(value.type, value.data) : FormatRegistryHex(value.data);
    element.SetAttribute("name", NameText(value.name, value.wideName));
    element.SetAttribute("value", qv::tcltext::AnsiToUtf8(text));
    element.SetAttribute("type", RegistryTypeName(value.type));
    if (value.wideData)
        element.SetAttribute("form", kWideForm);
    else if (!exact)
        element.SetAttribute("form", kHexForm);
    if (value.wideName) element.SetAttribute("nameform", kWideForm);
    return element;
}

bool WriteRegistryKeyStart(XmlWriter& writer, std::string_view name) {
    return writer.WriteStartElement(RegistryKeyElement(name));
}

bool WriteRegistryKeyStart(XmlWriter& writer, const RegistryKey& key) {
    return writer.WriteStartElement(RegistryKeyElement(key));
}

bool WriteRegistryValue(XmlWriter& writer, const RegistryValue& value) {
    return writer.WriteEmptyElement(RegistryValueElement(value));
}

bool WriteRegistryKeyEnd(XmlWriter& writer) {
    return writer.WriteEndElement(kKeyElement);
}

bool WriteRegistryKeyTree(XmlWriter& writer, const RegistryKey& key) {
    if (key.values.empty() && key.subkeys.empty()) return writer.WriteEmptyElement(RegistryKeyElement(key));
    bool ok = WriteRegistryKeyStart(writer, key);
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
