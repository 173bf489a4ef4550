#include "bridge/pipe/PipeHandlerTable.h"

#include <gtest/gtest.h>

#include <string>

namespace qv::pipe {
namespace {

struct Served {
    std::string log;
};

bool OnCall(Served& s, const PipeMessage& m) {
    return s.log += "CALL:" + std::string(m.text()), true;
}
bool OnThrd(Served& s, const PipeMessage&) {
    return s.log += "THRD", true;
}
bool OnRtrn(Served& s, const PipeMessage&) {
    return s.log += "RTRN", false;
}

using Entries = std::array<PipeHandler<Served, bool>, 3>;
using Two = std::array<PipeHandler<Served, bool>, 2>;

// The checks a table must pass to be compiled at all.
static_assert(IsValidHandlerTable(Entries{
    {{PipeCode::CALL, &OnCall}, {PipeCode::THRD, &OnThrd}, {PipeCode::RTRN, &OnRtrn}}}));
static_assert(!IsValidHandlerTable(Two{{{PipeCode::CALL, &OnCall}, {PipeCode::CALL, &OnThrd}}}));
static_assert(!IsValidHandlerTable(Two{{{PipeCode::CALL, &OnCall}, {PipeCode::THRD, nullptr}}}));
static_assert(!IsValidHandlerTable(Two{{{PipeCode::CALL, &OnCall}, {PipeCode(0x4C4C4143), &OnThrd}}}));

constexpr PipeHandlerTable<Served, bool, 3> kTable{Entries{{
    {PipeCode::CALL, &OnCall},
    {PipeCode::THRD, &OnThrd},
    {PipeCode::RTRN, &OnRtrn},
}}};
static_assert(kTable.Serves(PipeCode::THRD) && !kTable.Serves(PipeCode::CONN));

TEST(PipeHandlerTable, DispatchesByCodeAndReportsWhatItDoesNotServe) {
    Served served;
    const std::string word = std::string("Echo\0", 5);
    PipeMessage call(std::uint32_t(PipeCode::CALL),
                     {reinterpret_cast<const std::uint8_t*>(word.data()), word.size()});
    EXPECT_EQ(std::optional<bool>(true), kTable.Dispatch(served, call));
    EXPECT_EQ(std::optional<bool>(false),
              kTable.Dispatch(served, PipeMessage(std::uint32_t(PipeCode::RTRN), {})));
    EXPECT_EQ(std::nullopt, kTable.Dispatch(served, PipeMessage(std::uint32_t(PipeCode::CONN), {})));
    EXPECT_EQ(std::nullopt, kTable.Dispatch(served, PipeMessage(0xDEADBEEF, {})));
    EXPECT_EQ("CALL:EchoRTRN", served.log);
}

}  // namespace
}  // namespace qv::pipe
