#include "ui/ProgressThreadDlg.h"

#include <objbase.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <functional>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "bridge/KYR.h"
#include "framework/Gdi.h"
#include "framework/Handle.h"
#include "framework/Thread.h"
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
    // The limit only keeps a broken test from hanging.
    bool Wait(DWORD limitMs = 20000) { return WaitForSingleObject(event_.get(), limitMs) == WAIT_OBJECT_0; }
    bool IsOpen() { return Wait(0); }
    HANDLE get() const { return event_.get(); }

  private:
    KernelHandle event_;
};

// Calls an action from the dialog's loop once the worker got where the test
// waits for; the test fails and the dialog ends when it does not get there.
using qv::testing::When;

// An engine client without an engine: an interpreter per thread, as the
// program's clients give their workers.
class ThreadBridge : public qv::bridge::KYR {
  public:
    ThreadBridge() : KYR(nullptr) { SetInterp(CreateInterp()); }
    ~ThreadBridge() override { CloseAndWaitForThreads(); }
    Tcl_Interp* CreateInterp() override { return Tcl_CreateInterp(); }
    void Close() { CloseAndWaitForThreads(); }
};

// Workers start through `engine`, as the program has them start through its client.
qv::ui::ThreadStarter StartsThrough(qv::bridge::IKYR& engine) {
    return [&engine](qv::ui::ThreadProcedure procedure, void* parameter) {
        return engine.StartThread(procedure, parameter);
    };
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
        CProgressThreadDlg::SetDefaultCancelButtonSkin(IDB_CANCEL_BUTTON, IDB_CANCEL_BUTTON_DOWN,
                                                       IDB_CANCEL_BUTTON_DOWN, IDB_CANCEL_BUTTON_DISABLED, 0);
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
        [&](ProgressReport* self) -> DWORD {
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
    // The worker takes one step at a time; after each the interface thread shows
    // what was posted and measures the fill before the worker goes on.
    std::atomic<int> reached{0};
    std::atomic<int> allowed{0};
    auto step = [&](int number) {
        reached = number;
        for (int waited = 0; allowed.load() < number && waited < 20000; waited += 5) Sleep(5);
    };
    int userData = 42;
    void* seenUserData = nullptr;
    CProgressThreadDlg dialog(
        [&](ProgressReport* self) -> DWORD {
            seenUserData = self->GetUserData();
            step(1);  // empty at first
            self->SetStatusText("Downloading definitions");
            self->SetDetailText("Receiving the newest definitions, please wait...");
            int number = 2;
            for (int position : {50, 150, -5}) {
                self->SetPos(position);
                step(number++);
            }
            self->SetRange(10, 20);
            self->SetPos(15);
            step(number++);
            self->SetRange(0, 100);
            self->SetPos(62);
            step(number++);
            self->Finish(1);
            return 0;
        },
        &userData, nullptr);
    std::vector<int> fills;
    int inner = 0;
    std::string status, detail;
    COLORREF statusColor = 0;
    RECT frame{}, window{}, cancel{};
    COLORREF besideStatus = 0;
    std::vector<std::unique_ptr<When>> steps;
    std::function<void(int)> measure = [&](int number) {
        steps.push_back(std::make_unique<When>(
            "the worker's step " + std::to_string(number), [&, number] { return reached.load() == number; },
            [&, number] {
                qv::testing::PumpPending();  // the posted update
                inner = Width(dialog.GetDlgItem(IDC_BAR_FRAME)) - 2;
                fills.push_back(Width(dialog.GetDlgItem(IDC_BAR_FILL)));
                if (number == 6) {
                    status = dialog.GetDlgItemText(IDC_STATUS_LABEL);
                    detail = dialog.GetDlgItemText(IDC_DETAIL_LABEL);
                    statusColor = static_cast<COLORREF>(
                        SendMessageA(dialog.GetDlgItem(IDC_STATUS_LABEL), RLM_GETTEXTCOLOR, 0, 0));
                    GetWindowRect(dialog.GetDlgItem(IDC_BAR_FRAME), &frame);
                    GetWindowRect(dialog.GetDlgItem(IDCANCEL), &cancel);
                    GetWindowRect(dialog, &window);
                    qv::testing::Capture shot = qv::testing::CaptureWindow(dialog);
                    besideStatus = shot.At(192, 8);  // in the status label, right of its text
                    qv::testing::SaveScreenshot(shot, "ui_progress_dialog");
                }
                allowed = number;
                if (number < 6) measure(number + 1);
            }));
    };
    measure(1);
    EXPECT_EQ(dialog.DoModal(), 1);
    EXPECT_EQ(seenUserData, &userData);
    ASSERT_GT(inner, 100);
    EXPECT_EQ(fills, (std::vector<int>{0, inner / 2, inner, 0, inner / 2, inner * 62 / 100}));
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
    // The dialog has the skin's size; the frame is centred in it; Cancel lies
    // inside the dialog and clear of the bar.
    EXPECT_EQ(window.right - window.left, 446);
    EXPECT_EQ(frame.left - window.left, window.right - frame.right);
    RECT overlap{};
    EXPECT_FALSE(IntersectRect(&overlap, &frame, &cancel));
    EXPECT_GE(cancel.left, window.left);
    EXPECT_LE(cancel.right, window.right);
    EXPECT_LE(cancel.bottom, window.bottom);
}

TEST_F(ProgressDialog, TheWorkerReportsWithoutWaitingForTheInterfaceThread) {
    // The interface thread stops pumping while the worker reports: a report
    // that sent a message to a window, or set a window's text, would wait
    // for it and never reach the end.
    Gate go, reported;
    std::atomic<bool> started{false};
    CProgressThreadDlg dialog(
        [&](ProgressReport* self) -> DWORD {
            started = true;
            go.Wait();
            self->SetStatusText("Working");
            self->SetDetailText("Step 1 of 2");
            self->SetRange(0, 2);
            self->SetPos(1);
            self->EnableCancel(FALSE);
            self->SetDetailText("Step 2 of 2");
            self->SetPos(2);
            reported.Open();
            go.Wait();
            self->Finish(5);
            return 0;
        },
        nullptr, nullptr);
    bool reportedWhileBusy = false;
    std::string detail;
    bool cancelEnabled = true;
    int fill = -1, inner = 0;
    When busy(
        "the worker's start", [&] { return started.load(); },
        [&] {
            go.Open();
            reportedWhileBusy = reported.Wait(30000);
            qv::testing::PumpPending();
            detail = dialog.GetDlgItemText(IDC_DETAIL_LABEL);
            cancelEnabled = IsWindowEnabled(dialog.GetDlgItem(IDCANCEL)) != FALSE;
            fill = Width(dialog.GetDlgItem(IDC_BAR_FILL));
            inner = Width(dialog.GetDlgItem(IDC_BAR_FRAME)) - 2;
        });
    EXPECT_EQ(dialog.DoModal(), 5);
    EXPECT_TRUE(reportedWhileBusy);
    EXPECT_EQ(detail, "Step 2 of 2");  // the newest text wins
    EXPECT_FALSE(cancelEnabled);
    EXPECT_EQ(fill, inner);
}

TEST_F(ProgressDialog, TheWorkerRunsOnAThreadOfTheEngineClient) {
    ThreadBridge engine;
    CProgressThreadDlg::SetDefaultWorkerStarter(StartsThrough(engine));
    std::atomic<Tcl_Interp*> workerInterp{nullptr};
    std::atomic<int> threadsDuringWork{0};
    std::string workerValue;
    CProgressThreadDlg dialog(
        [&](ProgressReport* self) -> DWORD {
            workerInterp = engine.GetInterp();
            threadsDuringWork = engine.GetThreadCount();
            engine.Eval("set where worker");
            workerValue = engine.EvalString("set where");
            self->Finish(3);
            return 0;
        },
        nullptr, nullptr);
    engine.Eval("set where main");
    EXPECT_EQ(dialog.DoModal(), 3);
    CProgressThreadDlg::SetDefaultWorkerStarter(nullptr);
    EXPECT_NE(workerInterp.load(), nullptr);
    EXPECT_NE(workerInterp.load(), engine.GetInterp());  // a clone of its own
    EXPECT_EQ(threadsDuringWork.load(), 1);
    EXPECT_EQ(workerValue, "worker");
    EXPECT_EQ(engine.EvalString("set where"), "main");

    // A closing engine client starts no thread: the dialog ends at once with -1.
    engine.Close();
    bool ran = false;
    CProgressThreadDlg::SetDefaultWorkerStarter(StartsThrough(engine));
    CProgressThreadDlg refused(
        [&](ProgressReport* self) -> DWORD {
            ran = true;
            self->Finish(1);
            return 0;
        },
        nullptr, nullptr);
    EXPECT_EQ(refused.DoModal(), -1);
    CProgressThreadDlg::SetDefaultWorkerStarter(nullptr);
    EXPECT_FALSE(ran);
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
            [&](ProgressReport* self) -> DWORD {
                started = true;
                go.Wait();
                sawCancel = self->IsCancelled();
                self->Finish(sawCancel ? 3 : 4);
                return 0;
            },
            nullptr, nullptr, confirm);
        bool openAfterTwo = false;
        When presses(
            "the worker's start", [&] { return started.load(); },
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

// The dialog is a stack object of its caller: whichever way DoModal returns,
// the worker has seen the cancel and ended by then, and what it sent to a
// window of the interface thread on its way out was answered meanwhile.
TEST_F(ProgressDialog, EveryWayOutOfDoModalStopsTheWorkerFirst) {
    struct Row {
        const char* way;
        std::function<void(CProgressThreadDlg&)> leave;
        INT_PTR result;
    };
    const Row rows[] = {
        {"a quit message", [](CProgressThreadDlg&) { PostQuitMessage(3); }, -1},
        {"an end from elsewhere", [](CProgressThreadDlg& dialog) { dialog.EndDialog(9); }, 9},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.way);
        HWND served =
            CreateWindowA("STATIC", "served", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
        ASSERT_NE(served, nullptr);
        Gate release, ended;
        std::atomic<bool> started{false}, sawCancel{false};
        std::atomic<LRESULT> answered{-1};
        {
            CProgressThreadDlg dialog(
                [&](ProgressReport* self) -> DWORD {
                    started = true;
                    while (!self->IsCancelled() && !release.Wait(10)) {
                    }
                    sawCancel = self->IsCancelled();
                    answered = SendMessageA(served, WM_GETTEXTLENGTH, 0, 0);
                    self->SetDetailText("Stopping");
                    self->SetPos(100);
                    ended.Open();
                    return 0;
                },
                nullptr, nullptr);
            When leave(
                "the worker's start", [&] { return started.load(); }, [&] { row.leave(dialog); });
            EXPECT_EQ(dialog.DoModal(), row.result);
            EXPECT_TRUE(ended.IsOpen()) << "DoModal returned while the worker ran";
            EXPECT_TRUE(sawCancel.load());
            EXPECT_EQ(answered.load(), 6);
            // Only so a failure above cannot leave the worker behind the dialog.
            release.Open();
            qv::framework::WaitServingSentMessages(ended.get(), 20000);
        }
        MSG quit{};
        EXPECT_EQ(PeekMessageA(&quit, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE) != FALSE, row.result == -1)
            << "the loop gives its WM_QUIT on to the outer loop";
        DestroyWindow(served);
    }
}

TEST_F(ProgressDialog, OneWorkerPerRunAndEachStartsWithCancelEnabledAndClear) {
    Gate go;
    std::atomic<int> runs{0};
    std::atomic<bool> started{false};
    std::vector<bool> enabledAtStart, clearAtStart;
    CProgressThreadDlg dialog(
        [&](ProgressReport* self) -> DWORD {
            ++runs;
            enabledAtStart.push_back(IsWindowEnabled(dialog.GetDlgItem(IDCANCEL)) != FALSE);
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
        When look(
            "the worker's start", [&] { return started.load(); },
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

// A worker that ignores its cancel longer than the stop limit: DoModal returns
// (the dialog let it go, which it says), the dialog is freed, and what the
// worker reports afterwards lands in the report it shares, never in the freed
// dialog: the dialog lived in a buffer that is filled with a canary once the
// dialog is gone, and the canary is whole after the worker's last report.
TEST_F(ProgressDialog, AWorkerThatOutlivesItsStopNeverWritesIntoTheGoneDialog) {
    CProgressThreadDlg::SetDefaultWorkerStopLimit(200);
    Gate release, ended;
    std::atomic<bool> started{false}, sawCancel{false};
    std::atomic<int> posAfter{-1};
    alignas(CProgressThreadDlg) static unsigned char storage[sizeof(CProgressThreadDlg) + 64];
    auto* dialog = new (storage) CProgressThreadDlg(
        [&](ProgressReport* self) -> DWORD {
            started = true;
            release.Wait(60000);  // deaf to the cancel
            sawCancel = self->IsCancelled();
            self->SetRange(0, 10);
            self->SetPos(10);
            self->SetStatusText("late");
            self->SetDetailText("late");
            self->EnableCancel(FALSE);
            posAfter = self->GetPos();
            self->Finish(5);
            ended.Open();
            return 0;
        },
        nullptr, nullptr);
    CProgressThreadDlg::SetDefaultWorkerStopLimit(CProgressThreadDlg::kWorkerStopLimitMs);
    When leave(
        "the worker's start", [&] { return started.load(); }, [&] { dialog->EndDialog(9); });
    EXPECT_EQ(dialog->DoModal(), 9);
    EXPECT_FALSE(ended.IsOpen());
    EXPECT_TRUE(dialog->WorkerOutlivedItsStop());
    dialog->~CProgressThreadDlg();
    constexpr unsigned char kCanary = 0xA5;
    std::fill(std::begin(storage), std::end(storage), kCanary);

    // Another window of the thread must not get the late worker's posts either.
    HWND other = CreateWindowA("STATIC", "other", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(other, nullptr);
    release.Open();
    ASSERT_TRUE(qv::framework::WaitServingSentMessages(ended.get(), 20000));
    EXPECT_TRUE(sawCancel.load());
    EXPECT_EQ(posAfter.load(), 10);  // its own report still answers
    EXPECT_TRUE(std::all_of(std::begin(storage), std::end(storage), [](unsigned char b) {
        return b == kCanary;
    })) << "the worker wrote into the freed dialog";
    MSG late{};
    EXPECT_FALSE(PeekMessageA(&late, nullptr, WM_PROGRESS_FINISH, WM_PROGRESS_UPDATE, PM_REMOVE));
    DestroyWindow(other);
}

}  // namespace
