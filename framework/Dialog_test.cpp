#include "framework/Dialog.h"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <string>
#include <vector>

#include "framework/Button.h"
#include "framework/Handle.h"
#include "framework/testing/FrameworkTestIds.h"
#include "framework/testing/LogCapture.h"
#include "framework/testing/WindowHarness.h"

namespace {

using qv::testing::RunSoon;

// An edit control that records the messages offered to it on the way up.
class RecordingEdit : public CWnd {
  public:
    std::vector<std::string>* trace = nullptr;
    BOOL PreTranslateMessage(MSG* msg) override {
        if (msg->message == WM_KEYDOWN) trace->push_back("edit");
        return FALSE;
    }
};

class KeysDialog : public CDialog {
  public:
    KeysDialog() : CDialog(IDD_TEST_KEYS) { edit.trace = &trace; }
    std::vector<std::string> trace;
    RecordingEdit edit;
    bool swallowEscape = false;
    void DoDataExchange(CDataExchange* dx) override { BindControl(dx, IDC_TEST_EDIT, edit); }
    BOOL PreTranslateMessage(MSG* msg) override {
        if (msg->message == WM_KEYDOWN) trace.push_back("dialog");
        if (swallowEscape && msg->message == WM_KEYDOWN && msg->wParam == VK_ESCAPE) return TRUE;
        return CDialog::PreTranslateMessage(msg);
    }
    void OnOK() override {
        trace.push_back("OnOK");
        CDialog::OnOK();
    }
    void OnCancel() override {
        trace.push_back("OnCancel");
        CDialog::OnCancel();
    }
};

void PostKey(HWND window, UINT key) {
    PostMessageA(window, WM_KEYDOWN, key, 1);
}

TEST(ModalLoop, EnterAndEscapeWalkPreTranslateMessageFromTheTargetUp) {
    struct Row {
        UINT key;
        INT_PTR result;
        const char* handler;
    };
    for (const Row& row : {Row{VK_RETURN, IDOK, "OnOK"}, Row{VK_ESCAPE, IDCANCEL, "OnCancel"}}) {
        KeysDialog dialog;
        RunSoon([&] { PostKey(dialog.edit, row.key); });
        EXPECT_EQ(dialog.DoModal(), row.result);
        ASSERT_EQ(dialog.trace.size(), 3u);
        EXPECT_EQ(dialog.trace[0], "edit");  // the target first
        EXPECT_EQ(dialog.trace[1], "dialog");
        EXPECT_EQ(dialog.trace[2], row.handler);
        EXPECT_EQ(dialog.GetSafeHwnd(), nullptr);  // destroyed when the loop ended
    }
}

TEST(ModalLoop, ADialogThatConsumesEscapeStaysOpen) {
    KeysDialog dialog;
    dialog.swallowEscape = true;
    RunSoon([&] { PostKey(dialog.edit, VK_ESCAPE); });
    RunSoon([&] { dialog.EndDialog(55); }, 300);
    EXPECT_EQ(dialog.DoModal(), 55);
    EXPECT_EQ(std::count(dialog.trace.begin(), dialog.trace.end(), "OnCancel"), 0);
}

class EndsInInit : public CDialog {
  public:
    EndsInInit() : CDialog(IDD_TEST_KEYS) {}
    bool shown = false;
    BOOL OnInitDialog() override {
        CDialog::OnInitDialog();
        EndDialog(31);
        return TRUE;
    }
    void OnShowWindow(BOOL show, UINT status) override {
        if (show) shown = true;
        CDialog::OnShowWindow(show, status);
    }
};

TEST(ModalLoop, EndDialogInOnInitDialogReturnsWithoutShowingTheDialog) {
    EndsInInit dialog;
    EXPECT_EQ(dialog.DoModal(), 31);
    EXPECT_FALSE(dialog.shown);
    EXPECT_EQ(dialog.GetSafeHwnd(), nullptr);
}

TEST(ModalLoop, AMissingTemplateFails) {
    CDialog dialog(4242);
    EXPECT_EQ(dialog.DoModal(), -1);
}

// A window on a thread of its own that pumps messages until it is closed.
class OwnerThread {
  public:
    OwnerThread() {
        ready_.reset(CreateEventA(nullptr, TRUE, FALSE, nullptr));
        thread_.reset(CreateThread(nullptr, 0, &OwnerThread::Main, this, 0, nullptr));
        WaitForSingleObject(ready_.get(), 30000);
    }
    ~OwnerThread() {
        PostMessageA(window_, WM_CLOSE, 0, 0);
        WaitForSingleObject(thread_.get(), 30000);
    }
    HWND window() const { return window_; }
    DWORD threadId() const { return threadId_; }

  private:
    static DWORD WINAPI Main(void* self) {
        auto* owner = static_cast<OwnerThread*>(self);
        owner->threadId_ = GetCurrentThreadId();
        owner->window_ = CreateWindowExA(0, "STATIC", "owner", WS_POPUP | WS_BORDER | WS_VISIBLE, 20, 20, 300,
                                         200, nullptr, nullptr, nullptr, nullptr);
        SetEvent(owner->ready_.get());
        MSG msg;
        while (IsWindow(owner->window_) && GetMessageA(&msg, nullptr, 0, 0) > 0) {
            if (msg.message == WM_CLOSE && msg.hwnd == owner->window_) {
                DestroyWindow(owner->window_);
                break;
            }
            TranslateMessage(&msg);
            DispatchMessageA(&msg);
        }
        return 0;
    }
    qv::KernelHandle ready_;
    qv::framework::KernelHandle thread_;
    HWND window_ = nullptr;
    DWORD threadId_ = 0;
};

class OwnedDialog : public CDialog {
  public:
    explicit OwnedDialog(HWND owner) : CDialog(IDD_TEST_KEYS) { SetParentWindow(owner); }
    BOOL ownerEnabledDuringInit = TRUE;
    HWND ownerSeen = nullptr;
    BOOL OnInitDialog() override {
        ownerEnabledDuringInit = ::IsWindowEnabled(GetParentWindow());
        ownerSeen = ::GetWindow(m_hWnd, GW_OWNER);
        return CDialog::OnInitDialog();
    }
};

TEST(ModalLoop, AnOwnerOnAnotherThreadIsDisabledWhileTheDialogRuns) {
    OwnerThread owner;
    ASSERT_NE(owner.window(), nullptr);
    ASSERT_NE(owner.threadId(), GetCurrentThreadId());
    ASSERT_TRUE(IsWindowEnabled(owner.window()));
    OwnedDialog dialog(owner.window());
    BOOL enabledWhileRunning = TRUE;
    RunSoon([&] {
        enabledWhileRunning = IsWindowEnabled(owner.window());
        dialog.EndDialog(7);
    });
    EXPECT_EQ(dialog.DoModal(), 7);
    EXPECT_FALSE(dialog.ownerEnabledDuringInit);
    EXPECT_FALSE(enabledWhileRunning);
    EXPECT_EQ(dialog.ownerSeen, owner.window());
    EXPECT_TRUE(IsWindowEnabled(owner.window()));
}

TEST(ModalLoop, EndDialogFromAnotherThreadEndsTheLoop) {
    KeysDialog dialog;
    struct Ender {
        static DWORD WINAPI Run(void* p) {
            auto* d = static_cast<KeysDialog*>(p);
            // Polled: the dialog signals nothing when it shows. The limit only keeps a
            // dialog that never shows from holding the thread (the end comes then too).
            const ULONGLONG start = GetTickCount64();
            while ((!d->GetSafeHwnd() || !IsWindowVisible(d->GetSafeHwnd())) &&
                   GetTickCount64() - start < qv::testing::kShowLimitMs)
                Sleep(5);
            d->EndDialog(9);
            return 0;
        }
    };
    qv::framework::KernelHandle thread(CreateThread(nullptr, 0, &Ender::Run, &dialog, 0, nullptr));
    EXPECT_EQ(dialog.DoModal(), 9);
    WaitForSingleObject(thread.get(), 30000);
}

TEST(ModalLoop, AQuitMessageEndsTheLoopAndIsPostedAgain) {
    KeysDialog dialog;
    RunSoon([] { PostQuitMessage(12); });
    dialog.DoModal();
    MSG msg;
    ASSERT_TRUE(PeekMessageA(&msg, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE));
    EXPECT_EQ(msg.wParam, 12u);
}

// A handler that runs a nested modal dialog while its own dialog is asked to end.
class Outer : public KeysDialog {
  public:
    INT_PTR innerResult = 0;
    bool aliveAfterInner = false;
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override {
        if (LOWORD(wParam) != IDC_TEST_OWNERDRAW) return KeysDialog::OnCommand(wParam, lParam);
        KeysDialog inner;
        inner.SetParentWindow(m_hWnd);
        RunSoon([&] {
            EndDialog(3);  // the outer one, while the inner loop runs
            inner.EndDialog(4);
        });
        innerResult = inner.DoModal();
        aliveAfterInner = IsWindow(m_hWnd) && FromHandle(m_hWnd) == this;
        return TRUE;
    }
};

TEST(ModalLoop, ANestedLoopKeepsTheOuterDialogAliveUntilItsHandlerReturns) {
    Outer outer;
    RunSoon([&] {
        outer.PostMessage(WM_COMMAND, MAKEWPARAM(IDC_TEST_OWNERDRAW, BN_CLICKED),
                          reinterpret_cast<LPARAM>(outer.GetDlgItem(IDC_TEST_OWNERDRAW)));
    });
    EXPECT_EQ(outer.DoModal(), 3);
    EXPECT_EQ(outer.innerResult, 4);
    EXPECT_TRUE(outer.aliveAfterInner);
}

class ThrowingDialog : public KeysDialog {
  public:
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override {
        if (LOWORD(wParam) == IDC_TEST_OWNERDRAW) throw std::logic_error("button handler failed");
        return KeysDialog::OnCommand(wParam, lParam);
    }
};

TEST(ModalLoop, AnExceptionInADialogHandlerIsLoggedAndTheLoopGoesOn) {
    qv::testing::LogCapture log;
    ThrowingDialog dialog;
    RunSoon([&] {
        dialog.PostMessage(WM_COMMAND, MAKEWPARAM(IDC_TEST_OWNERDRAW, BN_CLICKED), 0);
        RunSoon([&] { dialog.EndDialog(IDOK); }, 50);
    });
    EXPECT_EQ(dialog.DoModal(), IDOK);
    EXPECT_TRUE(log.Contains("button handler failed"));
}

class ThrowsInPreTranslate : public KeysDialog {
  public:
    BOOL PreTranslateMessage(MSG* msg) override {
        if (msg->message == WM_KEYDOWN && msg->wParam == 'X') throw std::runtime_error("key filter failed");
        return KeysDialog::PreTranslateMessage(msg);
    }
};

TEST(ModalLoop, AnExceptionInPreTranslateMessageIsLoggedAndTheMessageStillDispatched) {
    qv::testing::LogCapture log;
    ThrowsInPreTranslate dialog;
    RunSoon([&] {
        PostKey(dialog.edit, 'X');
        PostKey(dialog.edit, VK_RETURN);
    });
    EXPECT_EQ(dialog.DoModal(), IDOK);
    EXPECT_TRUE(log.Contains("key filter failed"));
}

class FailsToLink : public KeysDialog {
  public:
    void PreSubclassWindow() override { throw std::runtime_error("cannot prepare the dialog"); }
};

TEST(ModalLoop, ADialogThatCannotBeLinkedFailsAndLeavesTheOwnerEnabled) {
    qv::testing::LogCapture log;
    OwnerThread owner;
    FailsToLink dialog;
    dialog.SetParentWindow(owner.window());
    EXPECT_EQ(dialog.DoModal(), -1);
    EXPECT_EQ(dialog.GetSafeHwnd(), nullptr);
    EXPECT_TRUE(IsWindowEnabled(owner.window()));
    EXPECT_TRUE(log.Contains("cannot prepare the dialog"));
}

// A page template made as a popup, patched into a child before creation.
class ChildPage : public CDialog {
  public:
    ChildPage() : CDialog(IDD_TEST_PAGE) {}
    void PreCreateDialog(DWORD& style, DWORD& exStyle) override {
        style &= ~(WS_POPUP | WS_BORDER);
        style |= WS_CHILD;
    }
};

TEST(Modeless, TheStylePatchAppliesBeforeCreationAndEndDialogHides) {
    KeysDialog host;
    ChildPage page;
    RunSoon([&] {
        ASSERT_TRUE(page.Create(0, host));
        EXPECT_TRUE(page.GetStyle() & WS_CHILD);
        EXPECT_FALSE(page.GetStyle() & WS_POPUP);
        EXPECT_EQ(page.GetParent(), host.GetSafeHwnd());
        page.ShowWindow(SW_SHOW);
        EXPECT_TRUE(page.IsWindowVisible());
        page.EndDialog(5);
        EXPECT_FALSE(page.IsWindowVisible());
        EXPECT_TRUE(IsWindow(page));  // hidden, not destroyed
        EXPECT_EQ(page.GetResult(), 5);
        host.EndDialog(IDOK);
    });
    EXPECT_EQ(host.DoModal(), IDOK);
    EXPECT_EQ(page.GetSafeHwnd(), nullptr);  // destroyed with its parent
}

}  // namespace
