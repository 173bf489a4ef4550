#include "ui/ProgressThreadDlg.h"

#include <objbase.h>

#include <gtest/gtest.h>

#include <atomic>
#include <climits>
#include <functional>
#include <string>
#include <vector>

#include "framework/Gdi.h"
#include "framework/Handle.h"
#include "framework/testing/WindowHarness.h"
#include "resources/ResourceIds.h"
#include "ui/RichLabel.h"

namespace {

using qv::framework::KernelHandle;

// A manual-reset event the worker and the interface thread meet at.
class Gate {
  public:
    Gate() : event_(CreateEventA(nullptr, TRUE, FALSE, nullptr)) {}
    void Open() { SetEvent(event_.get()); }
    void Close() { ResetEvent(event_.get()); }
    // The worker waits; the limit only keeps a broken test from hanging.
    bool Wait() { return WaitForSingleObject(event_.get(), 20000) == WAIT_OBJECT_0; }

  private:
    KernelHandle event_;
};

// Calls `action` from the dialog's loop once `ready` holds.
void When(std::function<bool()> ready, std::function<void()> action, int tries = 2000) {
    qv::testing::RunSoon([=] {
        if (ready()) {
            action();
        } else if (tries > 0) {
            When(ready, action, tries - 1);
        } else {
            ADD_FAILURE() << "the worker never got there";
        }
    });
}

int Width(HWND window) {
    RECT r{};
    GetWindowRect(window, &r);
    return r.right - r.left;
}

void Click(CProgressThreadDlg& dialog) {
    SendMessageA(dialog.GetDlgItem(IDCANCEL), BM_CLICK, 0, 0);
}

class ProgressDialog : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        ASSERT_EQ(qv::ui::RegisterRichLabelClass(), 0u);
        CProgressThreadDlg::SetDefaultSkinBitmap(IDB_DIALOG_SKIN);
        CProgressThreadDlg::SetDefaultBarBitmap(IDB_BAR_ACTIVITY);
        CProgressThreadDlg::SetDefaultStatusLabel(RECT{35, 5, 200, 20}, RGB(255, 255, 255));
    }
    static void TearDownTestSuite() { qv::ui::UnregisterRichLabelClass(); }
};

TEST(ProgressFillWidth, IsTheRangesShareOfTheInnerWidth) {
    struct Row {
        int inner, low, high, position, fill;
    };
    const Row rows[] = {
        {200, 0, 100, 50, 100},
        {200, 0, 100, 150, 200},
        {200, 0, 100, -5, 0},
        {200, 10, 20, 15, 100},
        {200, 0, 100, 0, 0},
        {200, 0, 100, 100, 200},
        {200, 0, 3, 1, 66},  // truncated
        {200, 5, 5, 6, 200},
        {200, 5, 5, 5, 0},
        {200, 5, 5, 4, 0},                // an empty range
        {200, INT_MIN, INT_MAX, 0, 100},  // no overflow
        {0, 0, 100, 50, 0},
        {-2, 0, 100, 50, 0},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(qv::ui::ProgressFillWidth(row.inner, row.low, row.high, row.position), row.fill)
            << row.inner << " " << row.low << ".." << row.high << " at " << row.position;
    }
}

TEST_F(ProgressDialog, AWorkerThatFinishesAtOnceGivesDoModalItsResult) {
    std::atomic<DWORD> workerThread{0};
    std::atomic<HRESULT> com{E_FAIL};
    CProgressThreadDlg dialog(
        [&](CProgressThreadDlg* self) -> DWORD {
            workerThread = GetCurrentThreadId();
            com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);  // S_FALSE: set up already
            if (SUCCEEDED(com.load())) CoUninitialize();
            self->Finish(7);
            return 0;
        },
        nullptr, nullptr);
    EXPECT_EQ(dialog.DoModal(), 7);
    EXPECT_NE(workerThread.load(), 0u);
    EXPECT_NE(workerThread.load(), GetCurrentThreadId());
    EXPECT_EQ(com.load(), S_FALSE);  // the worker runs in a single-threaded apartment
}

TEST_F(ProgressDialog, TheFillFollowsThePositionInTheFramesInnerWidth) {
    Gate go;
    std::atomic<bool> shown{false};
    std::vector<int> fills;
    int inner = 0;
    int userData = 42;
    void* seenUserData = nullptr;
    CProgressThreadDlg dialog(
        [&](CProgressThreadDlg* self) -> DWORD {
            HWND frame = self->GetDlgItem(IDC_BAR_FRAME);
            HWND fill = self->GetDlgItem(IDC_BAR_FILL);
            inner = Width(frame) - 2;
            seenUserData = self->GetUserData();
            fills.push_back(Width(fill));  // empty at first
            self->SetStatusText("Downloading definitions");
            self->SetDetailText("Receiving the newest definitions, please wait...");
            for (int position : {50, 150, -5}) {
                self->SetPos(position);
                fills.push_back(Width(fill));
            }
            self->SetRange(10, 20);
            self->SetPos(15);
            fills.push_back(Width(fill));
            self->SetRange(0, 100);
            self->SetPos(62);
            shown = true;
            go.Wait();
            self->Finish(1);
            return 0;
        },
        &userData, nullptr);
    std::string status, detail;
    COLORREF statusColor = 0;
    RECT frame{}, window{};
    COLORREF besideStatus = 0;
    When([&] { return shown.load(); },
         [&] {
             qv::testing::PumpPending();  // the posted colour
             status = dialog.GetDlgItemText(IDC_STATUS_LABEL);
             detail = dialog.GetDlgItemText(IDC_DETAIL_LABEL);
             statusColor = static_cast<COLORREF>(
                 SendMessageA(dialog.GetDlgItem(IDC_STATUS_LABEL), RLM_GETTEXTCOLOR, 0, 0));
             GetWindowRect(dialog.GetDlgItem(IDC_BAR_FRAME), &frame);
             GetWindowRect(dialog, &window);
             qv::testing::Capture shot = qv::testing::CaptureWindow(dialog);
             besideStatus = shot.At(192, 8);  // in the status label, right of its text
             qv::testing::SaveScreenshot(shot, "ui_progress_dialog");
             go.Open();
         });
    EXPECT_EQ(dialog.DoModal(), 1);
    EXPECT_EQ(seenUserData, &userData);
    ASSERT_GT(inner, 100);
    EXPECT_EQ(fills, (std::vector<int>{0, inner / 2, inner, 0, inner / 2}));
    EXPECT_EQ(status, "Downloading definitions");
    EXPECT_EQ(detail, "Receiving the newest definitions, please wait...");
    EXPECT_EQ(statusColor, RGB(255, 255, 255));
    // The transparent label shows the skin's title band behind it.
    qv::framework::Bitmap skin(static_cast<HBITMAP>(
        LoadImageA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(IDB_DIALOG_SKIN), IMAGE_BITMAP, 0, 0, 0)));
    qv::framework::MemoryDC dc;
    {
        qv::framework::SelectScope select(dc.get(), skin.get());
        EXPECT_EQ(besideStatus, GetPixel(dc.get(), 192, 8));
    }
    // The dialog has the skin's size; the frame is centred in it.
    EXPECT_EQ(window.right - window.left, 446);
    EXPECT_EQ(frame.left - window.left, window.right - frame.right);
}

TEST_F(ProgressDialog, CancelOnlyAsksTheWorkerToStop) {
    struct Row {
        bool withConfirm;
        bool confirmAnswer;
        bool cancelled;
    };
    const Row rows[] = {{false, false, true}, {true, true, true}, {true, false, false}};
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.withConfirm ? "confirm " : "no confirm ") +
                     (row.confirmAnswer ? "yes" : "no"));
        Gate go;
        std::atomic<bool> started{false};
        std::atomic<bool> sawCancel{false};
        int asked = 0;
        CancelConfirm confirm;
        if (row.withConfirm) {
            confirm = [&](CProgressThreadDlg*) {
                ++asked;
                return row.confirmAnswer;
            };
        }
        CProgressThreadDlg dialog(
            [&](CProgressThreadDlg* self) -> DWORD {
                started = true;
                go.Wait();
                sawCancel = self->IsCancelled();
                self->Finish(sawCancel ? 3 : 4);
                return 0;
            },
            nullptr, nullptr, confirm);
        bool openAfterTwo = false;
        When([&] { return started.load(); },
             [&] {
                 Click(dialog);
                 Click(dialog);
                 PostMessageA(dialog, WM_KEYDOWN, VK_ESCAPE, 1);
                 PostMessageA(dialog, WM_CLOSE, 0, 0);
                 qv::testing::PumpPending();
                 openAfterTwo = IsWindowVisible(dialog) && !dialog.IsEnded();
                 go.Open();
             });
        EXPECT_EQ(dialog.DoModal(), row.cancelled ? 3 : 4);
        EXPECT_TRUE(openAfterTwo);
        EXPECT_EQ(sawCancel.load(), row.cancelled);
        EXPECT_EQ(asked, row.withConfirm ? 3 : 0);  // two presses and the window's close
    }
}

TEST_F(ProgressDialog, OneWorkerPerRunAndEachStartsWithCancelEnabledAndClear) {
    Gate go;
    std::atomic<int> runs{0};
    std::atomic<bool> started{false};
    std::vector<bool> enabledAtStart, clearAtStart;
    CProgressThreadDlg dialog(
        [&](CProgressThreadDlg* self) -> DWORD {
            ++runs;
            enabledAtStart.push_back(IsWindowEnabled(self->GetDlgItem(IDCANCEL)) != FALSE);
            clearAtStart.push_back(!self->IsCancelled());
            self->EnableCancel(FALSE);
            started = true;
            go.Wait();
            self->Finish(runs.load());
            return 0;
        },
        nullptr, nullptr);
    for (int run = 1; run <= 2; ++run) {
        SCOPED_TRACE("run " + std::to_string(run));
        started = false;
        bool disabled = false;
        When([&] { return started.load(); },
             [&] {
                 disabled = !IsWindowEnabled(dialog.GetDlgItem(IDCANCEL));
                 // The main window comes back from the tray: its owned windows are shown again.
                 SendMessageA(dialog, WM_SHOWWINDOW, TRUE, SW_PARENTOPENING);
                 ShowWindow(dialog, SW_HIDE);
                 ShowWindow(dialog, SW_SHOW);
                 qv::testing::PumpPending();
                 dialog.OnCancel();  // this run ends cancelled; the next starts clear
                 go.Open();
             });
        EXPECT_EQ(dialog.DoModal(), run);
        EXPECT_TRUE(disabled);
        EXPECT_TRUE(dialog.IsCancelled());
        go.Close();  // the worker has passed it: it finished after waiting
    }
    EXPECT_EQ(runs.load(), 2);
    EXPECT_EQ(enabledAtStart, (std::vector<bool>{true, true}));
    EXPECT_EQ(clearAtStart, (std::vector<bool>{true, true}));
}

}  // namespace
