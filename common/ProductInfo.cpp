#include "common/ProductInfo.h"

#include <windows.h>

#include <vector>

#include "common/ModuleVersion.h"

namespace {

std::string VersionValue(const char* key, size_t maxCharacters) {
    std::vector<char> buffer(maxCharacters + 1, '\0');
    if (!TheModuleVersion().GetValue(buffer.data(), buffer.size(), key)) return std::string();
    return std::string(buffer.data());
}

std::string StringResource(UINT id) {
    char text[1024];
    int length = LoadStringA(GetModuleHandleA(nullptr), id, text, sizeof text);
    return length > 0 ? std::string(text, length) : std::string();
}

}  // namespace

CProductInfo::CProductInfo(std::string productName, std::string webDomain)
    : productName_(std::move(productName)), webDomain_(std::move(webDomain)) {}

CProductInfo::CProductInfo(std::string productName) : CProductInfo(std::move(productName), std::string()) {}

std::string CProductInfo::GetProductName() const {
    return productName_.empty() ? VersionValue("ProductName", 1024) : productName_;
}

std::string CProductInfo::GetWebDomain() const {
    return webDomain_.empty() ? StringResource(30979) : webDomain_;
}

std::string CProductInfo::GetCompanyName() const {
    return VersionValue("CompanyName", 512);
}

std::string CProductInfo::GetProductVersion() const {
    return VersionValue("ProductVersion", 1024);
}
