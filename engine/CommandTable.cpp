#include "engine/CommandTable.h"

#include "engine/EngineCommand.h"

namespace qv::engine {

namespace {

const bridge::KYRCommandEntry kEngineCommands[] = {
    {"SetOption", &EngineCommand<SetOptionCommand>},
    {"GetOption", &EngineCommand<GetOptionCommand>},
    {nullptr, nullptr},
};

}  // namespace

const bridge::KYRCommandEntry* EngineCommandTable() {
    return kEngineCommands;
}

}  // namespace qv::engine
