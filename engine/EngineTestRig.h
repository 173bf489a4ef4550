// A whole engine and an interpreter that holds its command table, for the tests that
// drive engine commands the way scripts call them. A fixture derives from it, calls
// EngineRig::SetUp() first and EngineRig::TearDown() before removing its own files.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "bridge/KYREngineApi.h"
#include "engine/CommandTable.h"
#include "engine/Engine.h"
#include "tcl/TclApi.h"

namespace qv::engine::testing {

class EngineRig : public ::testing::Test {
  protected:
    void SetUp() override {
        interp_ = Tcl_CreateInterp();
        ASSERT_NE(interp_, nullptr);
        engine_ = CreateEngine(nullptr);
        ASSERT_NE(engine_, nullptr);
        for (const bridge::KYRCommandEntry* row = EngineCommandTable(); row->name; ++row)
            Tcl_CreateCommand(interp_, row->name, row->procedure, engine_, nullptr);
    }
    void TearDown() override {
        if (interp_) Tcl_DeleteInterp(interp_);
        interp_ = nullptr;
        if (engine_) DestroyEngine(engine_);
        engine_ = nullptr;
    }

    // The completion code and the result of a script.
    std::pair<int, std::string> Run(const std::string& script) {
        const int code = Tcl_EvalEx(interp_, script.c_str(), 0, 0);
        return {code, Tcl_GetStringResult(interp_)};
    }
    // The result of a script that must succeed.
    std::string Ok(const std::string& script) {
        auto [code, result] = Run(script);
        EXPECT_EQ(code, TCL_OK) << script << " -> " << result;
        return result;
    }

    Tcl_Interp* interp_ = nullptr;
    _DunmarelEngine* engine_ = nullptr;
};

}  // namespace qv::engine::testing
