#include "common/ServerAddresses.h"

#include <gtest/gtest.h>

namespace {

using qv::net::MakerServers;

TEST(ServerAddresses, EveryRequestHasItsPathAndQuery) {
    const MakerServers s = qv::net::DefaultServers();
    struct Case {
        std::string address;
        std::string expected;
    };
    const Case cases[] = {
        {s.UpdateInfoUrl(), "http://update.quellivarno.com/update/info"},
        {s.DatabaseFileUrl(), "http://update.quellivarno.com/DataBase.ref"},
        {s.CleanScriptUrl("20261212-77"), "http://analysis.quellivarno.com/parser/get_cs2?ID=20261212%2D77"},
        {s.LogResultsPageUrl("a+b@mail.example", "7 8"),
         "http://analysis.quellivarno.com/results.php?email=a%2Bb%40mail%2Eexample&ID=7+8"},
        {s.HardwareReportUrl(), "http://hardware.quellivarno.com/driver_data/post.php"},
        {s.MissingFileUrl("C:\\Program Files\\x.exe /s", "Quellivarno", "1.0.2"),
         "http://samples.quellivarno.com/services/missingfile.php?path=C%3A%5CProgram+Files%5Cx%2Eexe+%2Fs"
         "&app=Quellivarno&ver=1%2E0%2E2"},
        {s.WantFileUrl("d41d8cd98f00b204e9800998ecf8427e"),
         "http://samples.quellivarno.com/services/wantfile.php?md5=d41d8cd98f00b204e9800998ecf8427e"},
        {s.SamplePostUrl("IEBar"), "http://samples.quellivarno.com/services/postfile.php?section=IEBar"},
        {s.ScanResultsPostUrl(), "http://reports.quellivarno.com/services/scanresults2.php"},
        {s.ThreatReportUrl("463"), "http://www.quellivarno.com/threat_report_big.php?ID=463"},
        // A hostile id cannot add keys or end the address.
        {s.ThreatReportUrl("1&x=2#y"), "http://www.quellivarno.com/threat_report_big.php?ID=1%26x%3D2%23y"},
    };
    for (const Case& c : cases) EXPECT_EQ(c.address, c.expected);
}

TEST(ServerAddresses, PortsAndTheProcessWideServers) {
    EXPECT_EQ((qv::net::ServerAddress{"127.0.0.1", 80}.Origin()), "http://127.0.0.1");
    EXPECT_EQ((qv::net::ServerAddress{"127.0.0.1", 49152}.Origin()), "http://127.0.0.1:49152");

    MakerServers moved = qv::net::DefaultServers();
    moved.update = {"127.0.0.1", 8080};
    moved.samples = {"127.0.0.1", 65535};
    const MakerServers previous = qv::net::SetCurrentServers(moved);
    EXPECT_EQ(previous.UpdateInfoUrl(), qv::net::DefaultServers().UpdateInfoUrl());
    const MakerServers now = qv::net::CurrentServers();
    EXPECT_EQ(now.UpdateInfoUrl(), "http://127.0.0.1:8080/update/info");
    EXPECT_EQ(now.WantFileUrl("ab"), "http://127.0.0.1:65535/services/wantfile.php?md5=ab");
    EXPECT_EQ(now.HardwareReportUrl(), "http://hardware.quellivarno.com/driver_data/post.php");
    qv::net::SetCurrentServers(previous);
    EXPECT_EQ(qv::net::CurrentServers().UpdateInfoUrl(), "http://update.quellivarno.com/update/info");
}

}  // namespace
