// A table from message codes to handlers, checked when it is compiled.
//
// Whoever serves a pipe lists what it serves in one table:
//
//   constexpr PipeHandlerTable<Session, bool, 2> kSessionHandlers{{{
//       {PipeCode::CONN, &Session::OnConnect},
//       {PipeCode::CALL, &Session::OnCall},
//   }}};
//
// The table must name each code at most once, only codes of the protocol, and a
// handler for every entry; otherwise its constant initialisation fails and the
// program does not compile. Dispatch finds the handler of a message's code; a code
// the table does not name is reported as not served, never guessed at.
//
// This file is part of the portable core: it does not include <windows.h>.
#pragma once

#include <array>
#include <cstddef>
#include <optional>

#include "bridge/pipe/PipeMessage.h"

namespace qv::pipe {

template <typename Context, typename Result>
struct PipeHandler {
    PipeCode code;
    Result (*handle)(Context& context, const PipeMessage& message);
};

template <typename Context, typename Result, std::size_t N>
constexpr bool IsValidHandlerTable(const std::array<PipeHandler<Context, Result>, N>& entries) {
    for (std::size_t i = 0; i < N; ++i) {
        if (!IsKnownPipeCode(std::uint32_t(entries[i].code)) || entries[i].handle == nullptr) return false;
        for (std::size_t j = i + 1; j < N; ++j)
            if (entries[i].code == entries[j].code) return false;
    }
    return true;
}

template <typename Context, typename Result, std::size_t N>
class PipeHandlerTable {
  public:
    using Entries = std::array<PipeHandler<Context, Result>, N>;

    consteval PipeHandlerTable(const Entries& entries) : entries_(entries) {
        if (!IsValidHandlerTable(entries))
            throw "pipe handler table: a code twice, a code not of the protocol, or no handler";
    }

    // The handler's result, or nullopt when the table has no handler for the code.
    std::optional<Result> Dispatch(Context& context, const PipeMessage& message) const {
        for (const auto& entry : entries_)
            if (std::uint32_t(entry.code) == message.code()) return entry.handle(context, message);
        return std::nullopt;
    }

    constexpr bool Serves(PipeCode code) const {
        for (const auto& entry : entries_)
            if (entry.code == code) return true;
        return false;
    }

  private:
    Entries entries_;
};

}  // namespace qv::pipe
