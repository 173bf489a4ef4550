// The limits on clients that hold a session without asking for an engine, and the
// service's working set while they try, measured from outside. The bounds are far
// from what the faults they guard against cost (about 2 GiB), and far above the
// noise.
#include <windows.h>

#include "bridge/pipe/PipeMessage.h"
#include "service/ServiceTestSupport.h"

namespace qv::service {
namespace {

using namespace testing;

TEST(EngineHostServiceLimits, ClientsThatAskForNoEngineCostLittleAndEnd) {
    ConsoleService service;
    // A client with an engine, silent from here on: it keeps its session.
    auto served = Connect(service);
    ASSERT_TRUE(served);
    const double before = service.WorkingSetMiB();

    // 120 clients whose frames promise 16 MiB and bring a header, or a header and
    // a few bytes, in batches that fit the free sessions (also while the sessions of
    // the batch before are still on their way out).
    constexpr int kBatch = (kMaxSessions - 1) / 2;
    for (int batch = 0; batch < 120 / kBatch; ++batch) {
        std::vector<std::unique_ptr<RawClient>> promising;
        for (int i = 0; i < kBatch; ++i) {
            promising.push_back(std::make_unique<RawClient>(service));
            ASSERT_TRUE(promising.back()->open()) << batch << " " << i;
            ASSERT_TRUE(promising.back()->SendFrame(Code("CALL"), pipe::kMaxPipePayloadLength,
                                                    i % 2 ? Bytes(1024, 'x') : Bytes()))
                << batch << " " << i;
        }
        for (auto& client : promising) EXPECT_TRUE(client->Ended());
    }
    EXPECT_LT(service.WorkingSetMiB() - before, 48.0);

    // 120 clients that connect and say nothing: a few hold the free sessions, the
    // rest are turned away, and a client beyond them all finds no room.
    const ULONGLONG start = GetTickCount64();
    std::vector<std::unique_ptr<RawClient>> silent;
    for (int i = 0; i < 120; ++i) silent.push_back(std::make_unique<RawClient>(service));
    // The service takes connections in turn: by the time this one is taken, every
    // silent one before it has its session or has been turned away.
    EXPECT_FALSE(RawClient(service).Conn(service.engine()));
    EXPECT_LT(service.WorkingSetMiB() - before, 48.0);
    // Their sessions end once their time to ask for an engine has passed.
    for (auto& client : silent) EXPECT_TRUE(client->Ended());
    const ULONGLONG waited = GetTickCount64() - start;
    EXPECT_GE(waited, ULONGLONG(kHandshakeTimeoutMs - 1000));
    EXPECT_LT(waited, ULONGLONG(kHandshakeTimeoutMs + 60000));

    // Room again (once the ended sessions have let go of their places), and the
    // silent client with an engine is still served.
    EXPECT_TRUE(WaitUntil([&] { return RawClient(service).Conn(service.engine()); }));
    EXPECT_EQ("here", served->EvalString("FakeEcho here"));
    EXPECT_TRUE(service.Running());
}

}  // namespace
}  // namespace qv::service
