// PageHarness: a page of the main window under test without the program. The
// page gets a recording host (RecordingPageHost.h) and runs inside a container
// window like the main window (its skin and page rectangle), made the way the
// main window makes its pages, with the test's actions inside the container's
// modal loop. Skinned message boxes are answered (0 until AnswerSkinMessages
// says otherwise) and recorded. One harness at a time per process.
//
//   qv::app::testing::PageHarness harness;
//   harness.Host().engine = &engine;
//   ScanLocations page(&harness.Container(), harness.Host());
//   harness.Run(page, {kPageChild, IDB_LOCATIONS_SKIN, false, false}, [&](CMultipartDlg&) {
//       PageHarness::Click(page, IDC_LOCATIONS_START_SCAN);
//       ASSERT_TRUE(qv::testing::PumpUntil([&] { return harness.Host().Called("ShowPage 1"); }));
//   });
#pragma once

#include <windows.h>

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "app/pages/PageLook.h"
#include "app/testing/RecordingPageHost.h"
#include "framework/testing/WindowHarness.h"
#include "ui/MultipartDlg.h"
#include "ui/SkinMessageDlg.h"

namespace qv::app::testing {

class PageHarness {
  public:
    // The host's data folder ("data") and program folder ("program") lie in a
    // scratch folder of the harness's own.
    PageHarness();
    ~PageHarness();
    PageHarness(const PageHarness&) = delete;
    PageHarness& operator=(const PageHarness&) = delete;

    RecordingPageHost& Host() { return host_; }
    // The container the pages are made in (its window exists while Run runs).
    CMultipartDlg& Container() { return *container_; }
    const std::string& Scratch() const { return scratch_; }
    // A new folder below the scratch folder.
    std::string MakeFolder(const std::string& name) const;

    // Makes `page` (constructed with Container()) as the main window makes its
    // pages, adds and selects it, and runs `during` inside the container's loop
    // once it has painted; the host's owner window is the container meanwhile.
    // The container ends when `during` returns (or after `limitMs`, failing the
    // test). Once per harness.
    void Run(CSubDialog& page, const PageLook& look, std::function<void(CMultipartDlg&)> during,
             DWORD limitMs = 60000);
    // The same without a page.
    void Run(std::function<void(CMultipartDlg&)> during, DWORD limitMs = 60000);

    void AnswerSkinMessages(int answer) { skinAnswer_ = answer; }
    std::vector<qv::ui::SkinMessageRequest> SkinMessages() const;

    // Posts the button's click (BN_CLICKED with the button's window) to `parent`.
    static void Click(HWND parent, int id);
    // Captures the window once it has painted, saves it as build/screenshots/<name>
    // and fails the test when it shows fewer colours than a painted skin.
    static qv::testing::Capture Screenshot(HWND window, const char* name);

  private:
    RecordingPageHost host_;
    std::unique_ptr<CMultipartDlg> container_;
    std::string scratch_;
    int skinAnswer_ = 0;
    mutable std::mutex lock_;
    std::vector<qv::ui::SkinMessageRequest> skinMessages_;
};

}  // namespace qv::app::testing
