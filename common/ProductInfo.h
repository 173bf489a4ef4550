// The application identity record: the product name under which folders, registry keys
// and log folders are made, and the web domain.
#pragma once

#include <string>

class CProductInfo {
  public:
    // The windowed program's form.
    CProductInfo(std::string productName, std::string webDomain);
    // The engine library's form (the installer actions pass the installation's "ProductName").
    explicit CProductInfo(std::string productName);

    // The product name; when empty, "ProductName" of the executable's version resource.
    std::string GetProductName() const;
    // The web domain; when empty, string resource 30979 of the executable.
    std::string GetWebDomain() const;
    // "CompanyName" and "ProductVersion" of the executable's version resource.
    std::string GetCompanyName() const;
    std::string GetProductVersion() const;

  private:
    std::string productName_;
    std::string webDomain_;
};
