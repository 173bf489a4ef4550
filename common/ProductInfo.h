// The application identity record: the product name under which folders, registry keys
// and log folders are made, the web domain, and the address of the update information.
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
    // The product name; when empty, string resource 30981 of the executable.
    std::string GetProductTitle() const;
    // The web domain; when empty, string resource 30979 of the executable.
    std::string GetWebDomain() const;
    // "CompanyName" and "ProductVersion" of the executable's version resource.
    std::string GetCompanyName() const;
    std::string GetProductVersion() const;

    // The address of the update information. Until the windowed program names its own, it
    // is the database file on the maker's update server, as the one place of the server
    // addresses holds it now (common/ServerAddresses.h), so tests that point the servers at
    // a stand-in move it too.
    void SetUpdateInfoUrl(const std::string& address) { updateInfoUrl_ = address; }
    std::string GetUpdateInfoUrl() const;

  private:
    std::string productName_;
    std::string webDomain_;
    std::string updateInfoUrl_;  // empty: the default above
};
