// Where the product lives on the web: its web domain and the pages of its web
// site that the windowed program opens. The servers the program asks
// (updates, log analysis, uploads) are in common/ServerAddresses.h.
#pragma once

#include <string>

namespace qv::app {

// The product's web domain, as the identity record carries it.
inline constexpr char kProductWebDomain[] = "www.quellivarno.com";

// Pages of the product's web site.
inline constexpr char kSupportPagePath[] = "/support.htm";
inline constexpr char kInstallPagePath[] = "/install.php";
inline constexpr char kThreatReportPagePath[] = "/threat_report_big.php";

// A web address made of the web domain and a path ("/support.htm").
inline std::string WebSiteAddress(const std::string& webDomain, const char* path) {
    return "http://" + webDomain + path;
}

}  // namespace qv::app
