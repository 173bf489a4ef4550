// One element to be written by XmlWriter: a name and its attributes in the order
// they were first set.
//
// This file is part of the portable core: it does not include <windows.h>.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qv::xml {

struct XmlElement {
    std::string name;
    // Parallel lists in insertion order; values are kept unescaped.
    std::vector<std::string> attributeNames;
    std::vector<std::string> attributeValues;

    XmlElement() = default;
    explicit XmlElement(std::string elementName) : name(std::move(elementName)) {}

    // Replaces the value of the attribute called attributeName, or appends the
    // attribute when the element has none of that name.
    void SetAttribute(std::string_view attributeName, std::string_view value) {
        for (std::size_t i = 0; i < attributeNames.size(); ++i) {
            if (attributeNames[i] == attributeName) {
                attributeValues[i] = value;
                return;
            }
        }
        attributeNames.emplace_back(attributeName);
        attributeValues.emplace_back(value);
    }
};

}  // namespace qv::xml
