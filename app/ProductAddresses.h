// Where the product lives on the web: its web domain and the pages of its web
// site that the windowed program opens, and the update server's address of
// the update information. The one place that names them.
#pragma once

#include <string>

namespace qv::app {

// The product's web domain, as the identity record carries it.
inline constexpr char kProductWebDomain[] = "www.quellivarno.com";
// The update information on the update server.
inline constexpr char kUpdateInfoAddress[] = "http://update.quellivarno.com/update/info";

// Pages of the product's web site.
inline constexpr char kSupportPagePath[] = "/support.htm";
inline constexpr char kInstallPagePath[] = "/install.php";
inline constexpr char kThreatReportPagePath[] = "/threat_report_big.php";

// A web address made of the web domain and a path ("/support.htm").
inline std::string WebSiteAddress(const std::string& webDomain, const char* path) {
    return "http://" + webDomain + path;
}

}  // namespace qv::app
