// What the registry tests share: the registry fixtures of common/testing (a scratch
// key, keys locked by a deny entry, value and tree helpers, a redirect of a predefined
// root, and the wide side: exact names and bytes, registry links) under the names
// these tests use, and a log that keeps its lines.
#pragma once

#include <string>
#include <vector>

#include "common/LogFile.h"
#include "common/testing/RegistryFixture.h"

namespace qv::engine::registrytest {

using qv::testing::DaclBytes;
using qv::testing::EveryKindOfValue;
using qv::testing::KeyExists;
using qv::testing::KeyObjectName;
using qv::testing::LinkTarget;
using qv::testing::MakeLink;
using qv::testing::PutKey;
using qv::testing::PutValue;
using qv::testing::PutValueW;
using qv::testing::ReadTree;
using qv::testing::ReadTreeW;
using qv::testing::RootOverride;
using qv::testing::ScratchKey;
using qv::testing::SetDacl;
using qv::testing::TypedValue;
using qv::testing::ValuesOutsideTheCodePage;

class LinesLog : public CLogFile {
  public:
    void Write(const char* text) override { lines.emplace_back(text); }
    bool Has(const std::string& text) const {
        for (const std::string& line : lines)
            if (line == text) return true;
        return false;
    }
    std::vector<std::string> lines;
};

}  // namespace qv::engine::registrytest
