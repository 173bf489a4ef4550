// The service's working set over many sessions, measured from outside. The bound
// is far from what the fault it guards against costs (about 100 MiB per 1000
// sessions), and far above the noise.
#include <windows.h>

#include "service/ServiceTestSupport.h"

namespace qv::service {
namespace {

using namespace testing;

std::size_t Count(const std::string& text, const std::string& part) {
    std::size_t count = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size()))
        ++count;
    return count;
}

// One whole session as the windowed program has it: connect, load the engine,
// call it, leave; and the service deletes that engine before the next session.
void OneSession(const ConsoleService& service) {
    const std::size_t ended = Count(service.Record(), "delete;");
    {
        RawClient client(service);
        ASSERT_TRUE(client.open());
        ASSERT_TRUE(client.Conn(service.engine()));
        ASSERT_EQ(0, client.Call({"FakeEcho", "x"}).first);
    }
    ASSERT_TRUE(WaitUntil([&] { return Count(service.Record(), "delete;") > ended; }));
}

TEST(EngineHostServiceMemory, SequentialSessionsLeaveTheWorkingSetFlat) {
    ConsoleService service;
    // The first sessions load what every later one shares.
    for (int i = 0; i < 50; ++i) OneSession(service);
    const double before = service.WorkingSetMiB();
    for (int i = 0; i < 1000; ++i) {
        OneSession(service);
        if (HasFatalFailure()) return;
    }
    const double after = service.WorkingSetMiB();
    RecordProperty("working_set_before_kib", int(before * 1024));
    RecordProperty("working_set_after_kib", int(after * 1024));
    // A few session threads may start on the way, each with its stack and Tcl's
    // state for it; 1000 sessions that each kept something would be far above.
    EXPECT_LT(after - before, 6.0) << before << " MiB before, " << after << " MiB after 1000 sessions";
}

}  // namespace
}  // namespace qv::service
