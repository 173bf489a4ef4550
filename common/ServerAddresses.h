// The maker's servers, in one place: every web address the system asks or posts to is
// built here from a host and a port, so tests can point them all at a stand-in server on
// 127.0.0.1 (common/testing/StandInServer.h) and no test reaches another address.
//
// This file is part of the portable core: it does not include <windows.h>.
//
//   const qv::net::MakerServers servers = qv::net::CurrentServers();
//   std::string url = servers.CleanScriptUrl(logId);   // query values are encoded here
//
// Every request of the system, by the function that gives its address:
//   UpdateInfoUrl       GET; two lines: the remote database version and the download address
//   DatabaseFileUrl     GET; the sealed database ("DataBase.ref"), the identity record's default
//   CleanScriptUrl      GET; the clean script, or the body "403" (analysed, no script) or "404"
//   LogResultsPageUrl   opened in the user's browser: the log analysis's results page
//   HardwareReportUrl   POST; multipart form, field "logfile"; the reply begins with a number
//   MissingFileUrl      GET; reports an autostart entry whose file is missing; reply discarded
//   WantFileUrl         GET; the reply's first character "1" asks for the file
//   SamplePostUrl       POST; multipart form, field "userfile"
//   ScanResultsPostUrl  POST; multipart form, field "reportfile"
//   ThreatReportUrl     opened in the user's browser: the full report on one threat
#pragma once

#include <cstdint>
#include <string>

namespace qv::net {

// One server: a host name (or address) and its port, spoken to over plain http.
struct ServerAddress {
    std::string host;
    uint16_t port = 80;

    // "http://" + host, then ":" + port unless the port is 80.
    std::string Origin() const;
};

// The servers of every request. Only the paths and query keys of the addresses below are
// fixed by the servers; the hosts are ours to choose.
struct MakerServers {
    ServerAddress update;       // update information and the database file
    ServerAddress cleanScript;  // clean scripts of the log analysis
    ServerAddress logResults;   // the log analysis's results pages
    ServerAddress hardware;     // hardware reports
    ServerAddress samples;      // sample collection: wanted files, samples, missing files
    ServerAddress scanResults;  // scan-results reports
    ServerAddress web;          // the product's web site: threat reports

    std::string UpdateInfoUrl() const;    // update + "/update/info"
    std::string DatabaseFileUrl() const;  // update + "/DataBase.ref"
    // cleanScript + "/parser/get_cs2?ID=" + the log id.
    std::string CleanScriptUrl(const std::string& logId) const;
    // logResults + "/results.php?email=" + the address + "&ID=" + the log id.
    std::string LogResultsPageUrl(const std::string& email, const std::string& logId) const;
    std::string HardwareReportUrl() const;  // hardware + "/driver_data/post.php"
    // samples + "/services/missingfile.php?path=" + text + "&app=" + name + "&ver=" + version.
    std::string MissingFileUrl(const std::string& text, const std::string& application,
                               const std::string& version) const;
    // samples + "/services/wantfile.php?md5=" + the digest.
    std::string WantFileUrl(const std::string& md5) const;
    // samples + "/services/postfile.php?section=" + the section code ("o4", "bho", ...).
    std::string SamplePostUrl(const std::string& section) const;
    std::string ScanResultsPostUrl() const;  // scanResults + "/services/scanresults2.php"
    // web + "/threat_report_big.php?ID=" + the definition id.
    std::string ThreatReportUrl(const std::string& definitionId) const;
};
// Every query value above passes through UrlEncode (common/HttpText.h).

// The maker's own hosts, all on port 80.
MakerServers DefaultServers();

// The servers the system uses now (a copy; safe from any thread).
MakerServers CurrentServers();

// Replaces the servers for the whole process and returns the ones it replaced. Tests use
// it (through qv::testing::PointServersAt) before they start what sends requests.
MakerServers SetCurrentServers(const MakerServers& servers);

}  // namespace qv::net
