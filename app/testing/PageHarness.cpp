#include "app/testing/PageHarness.h"

#include <commctrl.h>
#include <gtest/gtest.h>

#include <atomic>

#include "app/SkinDefaults.h"
#include "common/testing/TestFolders.h"
#include "framework/App.h"
#include "resources/ResourceIds.h"
#include "ui/RichLabel.h"

namespace qv::app::testing {

namespace {

std::atomic<int> g_harnessCount{0};
constexpr COLORREF kKeyColour = RGB(255, 0, 255);
// A painted window shows more colours than this. The wait for a shown window to
// paint ends as soon as it has; its limit only tells "never" from "slowly".
constexpr size_t kPaintedColours = 16;
constexpr DWORD kPaintWaitMs = 30000;

// The main window's look: its skin, shape and page rectangle.
class MainLikeContainer : public CMultipartDlg {
  public:
    MainLikeContainer() : CMultipartDlg(IDD_MAIN_WINDOW) {}
    BOOL OnInitDialog() override {
        SetPageRect(14, 113, 731, 483);
        SetBitmap(IDB_MAIN_SKIN);
        SetShaped(TRUE);
        SetTransparentColor(kKeyColour);
        ApplyRegion();
        return CMultipartDlg::OnInitDialog();
    }
};

}  // namespace

PageHarness::PageHarness() {
    const int number = g_harnessCount.fetch_add(1);
    char temp[MAX_PATH] = {};
    GetTempPathA(MAX_PATH, temp);
    scratch_ =
        std::string(temp) + "qvpage." + std::to_string(GetCurrentProcessId()) + "." + std::to_string(number);
    qv::testing::RemoveTree(scratch_);
    CreateDirectoryA(scratch_.c_str(), nullptr);
    host_.dataFolder = MakeFolder("data");
    host_.moduleFolder = MakeFolder("program");
    container_ = std::make_unique<MainLikeContainer>();

    INITCOMMONCONTROLSEX classes{sizeof classes, ICC_WIN95_CLASSES | ICC_DATE_CLASSES};
    InitCommonControlsEx(&classes);
    qv::framework::InitRichEdit();
    qv::ui::RegisterRichLabelClass();
    SetSkinDefaults();
    qv::ui::SetSkinMessageBoxHook([this](const qv::ui::SkinMessageRequest& request) {
        std::lock_guard<std::mutex> guard(lock_);
        skinMessages_.push_back(request);
        return skinAnswer_;
    });
}

PageHarness::~PageHarness() {
    container_.reset();
    qv::ui::SetSkinMessageBoxHook(nullptr);
    qv::testing::RemoveTree(scratch_);
}

std::string PageHarness::MakeFolder(const std::string& name) const {
    const std::string folder = scratch_ + "\\" + name;
    CreateDirectoryA(folder.c_str(), nullptr);
    return folder;
}

std::vector<qv::ui::SkinMessageRequest> PageHarness::SkinMessages() const {
    std::lock_guard<std::mutex> guard(lock_);
    return skinMessages_;
}

void PageHarness::Run(CSubDialog& page, const PageLook& look, std::function<void(CMultipartDlg&)> during,
                      DWORD limitMs) {
    Run(
        [&](CMultipartDlg& container) {
            page.SetParentWindow(container.GetSafeHwnd());  // made before the container's window
            if (!CreatePage(page, look)) {
                ADD_FAILURE() << "the page could not be made";
                return;
            }
            container.AddPage(&page);
            container.SelectPage(0, false);
            container.UpdateWindow();
            qv::testing::PumpPending();
            during(container);
            page.DestroyWindow();
        },
        limitMs);
}

void PageHarness::Run(std::function<void(CMultipartDlg&)> during, DWORD limitMs) {
    CMultipartDlg& container = *container_;
    qv::testing::RunModalWithin(
        container,
        [&] {
            host_.owner = container.GetSafeHwnd();
            container.UpdateWindow();
            qv::testing::PumpPending();
            during(container);
            host_.owner = nullptr;
        },
        limitMs);
}

void PageHarness::Click(HWND parent, int id) {
    PostMessageA(parent, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED),
                 reinterpret_cast<LPARAM>(GetDlgItem(parent, id)));
}

qv::testing::Capture PageHarness::Screenshot(HWND window, const char* name) {
    // A window shown a moment ago may not have drawn itself yet: its picture is
    // taken once it has (a window that never draws still fails below).
    qv::testing::Capture capture;
    qv::testing::PumpUntil(
        [&] {
            capture = qv::testing::CaptureWindow(window);
            return qv::testing::ColourCount(capture) > kPaintedColours;
        },
        kPaintWaitMs);
    qv::testing::SaveScreenshot(capture, name, kPaintedColours + 1);
    return capture;
}

}  // namespace qv::app::testing
