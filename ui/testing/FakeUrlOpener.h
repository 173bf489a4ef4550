// An address opener for tests: records what it was asked to open and answers
// a chosen result, so no test starts a browser. `FakeUrlOpenerScope` installs
// one for its lifetime and answers the skinned message boxes that failures
// show, recording them.
//
//   qv::ui::testing::FakeUrlOpenerScope links;
//   ... click the link ...
//   EXPECT_EQ(links.opener->opened, ...);
//   EXPECT_TRUE(links.messages.empty());
#pragma once

#include <windows.h>

#include <memory>
#include <string>
#include <vector>

#include "ui/SkinMessageDlg.h"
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

class FakeUrlOpenerScope {
  public:
    FakeUrlOpenerScope() : opener(std::make_shared<FakeUrlOpener>()) {
        SetUrlOpener(opener);
        SetSkinMessageBoxHook([this](const SkinMessageRequest& request) {
            messages.push_back(request);
            return IDOK;
        });
    }
    FakeUrlOpenerScope(const FakeUrlOpenerScope&) = delete;
    FakeUrlOpenerScope& operator=(const FakeUrlOpenerScope&) = delete;
    ~FakeUrlOpenerScope() {
        SetSkinMessageBoxHook(nullptr);
        SetUrlOpener(nullptr);
    }
    std::shared_ptr<FakeUrlOpener> opener;
    std::vector<SkinMessageRequest> messages;
};

}  // namespace qv::ui::testing
