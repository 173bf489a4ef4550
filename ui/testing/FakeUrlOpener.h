// An address opener for tests: records what it was asked to open and answers
// a chosen result, so no test starts a browser.
//
//   auto opener = std::make_shared<qv::ui::testing::FakeUrlOpener>();
//   qv::ui::SetUrlOpener(opener);
//   ... click the link ...
//   EXPECT_EQ(opener->opened, ...);
//   qv::ui::SetUrlOpener(nullptr);
#pragma once

#include <string>
#include <vector>

#include "ui/UrlOpener.h"

namespace qv::ui::testing {

class FakeUrlOpener : public IUrlOpener {
  public:
    int Open(const std::string& address, int showCommand) override {
        opened.push_back(address);
        return answer;
    }
    std::vector<std::string> opened;
    int answer = 42;  // above 32: opened
};

}  // namespace qv::ui::testing
