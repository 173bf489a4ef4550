#include "common/ServerAddresses.h"

#include <mutex>

#include "common/HttpText.h"

namespace qv::net {

namespace {

std::mutex& ServersLock() {
    static std::mutex lock;
    return lock;
}

MakerServers& Servers() {
    static MakerServers servers = DefaultServers();
    return servers;
}

}  // namespace

std::string ServerAddress::Origin() const {
    std::string origin = "http://" + host;
    if (port != 80) origin += ":" + std::to_string(port);
    return origin;
}

std::string MakerServers::UpdateInfoUrl() const {
    return update.Origin() + "/update/info";
}

std::string MakerServers::DatabaseFileUrl() const {
    return update.Origin() + "/DataBase.ref";
}

std::string MakerServers::CleanScriptUrl(const std::string& logId) const {
    return cleanScript.Origin() + "/parser/get_cs2?ID=" + UrlEncode(logId);
}

std::string MakerServers::LogResultsPageUrl(const std::string& email, const std::string& logId) const {
    return logResults.Origin() + "/results.php?email=" + UrlEncode(email) + "&ID=" + UrlEncode(logId);
}

std::string MakerServers::HardwareReportUrl() const {
    return hardware.Origin() + "/driver_data/post.php";
}

std::string MakerServers::MissingFileUrl(const std::string& text, const std::string& application,
                                         const std::string& version) const {
    return samples.Origin() + "/services/missingfile.php?path=" + UrlEncode(text) +
           "&app=" + UrlEncode(application) + "&ver=" + UrlEncode(version);
}

std::string MakerServers::WantFileUrl(const std::string& md5) const {
    return samples.Origin() + "/services/wantfile.php?md5=" + UrlEncode(md5);
}

std::string MakerServers::SamplePostUrl(const std::string& section) const {
    return samples.Origin() + "/services/postfile.php?section=" + UrlEncode(section);
}

std::string MakerServers::ScanResultsPostUrl() const {
    return scanResults.Origin() + "/services/scanresults2.php";
}

std::string MakerServers::ThreatReportUrl(const std::string& definitionId) const {
    return web.Origin() + "/threat_report_big.php?ID=" + UrlEncode(definitionId);
}

MakerServers DefaultServers() {
    MakerServers servers;
    servers.update = {"update.quellivarno.com", 80};
    servers.cleanScript = {"analysis.quellivarno.com", 80};
    servers.logResults = {"analysis.quellivarno.com", 80};
    servers.hardware = {"hardware.quellivarno.com", 80};
    servers.samples = {"samples.quellivarno.com", 80};
    servers.scanResults = {"reports.quellivarno.com", 80};
    servers.web = {"www.quellivarno.com", 80};
    return servers;
}

MakerServers CurrentServers() {
    std::lock_guard<std::mutex> hold(ServersLock());
    return Servers();
}

MakerServers SetCurrentServers(const MakerServers& servers) {
    std::lock_guard<std::mutex> hold(ServersLock());
    MakerServers previous = Servers();
    Servers() = servers;
    return previous;
}

}  // namespace qv::net
