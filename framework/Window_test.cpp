#include "framework/Window.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>
#include <string>
#include <vector>

#include "framework/Button.h"
#include "framework/Gdi.h"
#include "framework/Static.h"
#include "framework/testing/LogCapture.h"
#include "framework/testing/WindowHarness.h"

namespace {

RECT Rect(int x, int y, int w, int h) {
    return RECT{x, y, x + w, y + h};
}

// A top-level window that records what reaches its hooks.
class Recorder : public CWnd {
  public:
    std::vector<std::string> events;
    int OnCreate(CREATESTRUCTA* create) override {
        events.push_back("create");
        return CWnd::OnCreate(create);
    }
    void OnTimer(UINT_PTR id) override { events.push_back("timer " + std::to_string(id)); }
    BOOL OnCommand(WPARAM wParam, LPARAM) override {
        events.push_back("command " + std::to_string(LOWORD(wParam)));
        return TRUE;
    }
    BOOL OnNotify(WPARAM, LPARAM lParam, LRESULT* result) override {
        events.push_back("notify " + std::to_string(reinterpret_cast<NMHDR*>(lParam)->code));
        *result = 5;
        return TRUE;
    }
    HBRUSH OnCtlColor(HDC dc, HWND control, UINT type) override {
        events.push_back("ctlcolor " + std::to_string(type));
        return CWnd::OnCtlColor(dc, control, type);
    }
    bool Create() {
        return CreateEx(0, DefaultClassName(), "Recorder", WS_POPUP | WS_BORDER, Rect(40, 40, 300, 200),
                        nullptr, 0);
    }
};

// A button whose object handles its own click, drawing and colour.
class SelfHandlingButton : public CButton {
  public:
    int clicks = 0;
    int draws = 0;
    HBRUSH brush = static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH));
    bool OnReflectedCommand(UINT code) override {
        if (code != BN_CLICKED) return false;
        ++clicks;
        return true;
    }
    void DrawItem(DRAWITEMSTRUCT* item) override {
        ++draws;
        FillRect(item->hDC, &item->rcItem, brush);
    }
    bool OnReflectedNotify(NMHDR* header, LRESULT* result) override {
        *result = 77;
        return header->code == 12345u;
    }
    HBRUSH CtlColor(HDC, UINT type) override { return type == CTLCOLOR_BTN ? brush : nullptr; }
};

TEST(Window, CreationLinksTheObjectAndDestructionUnlinksIt) {
    Recorder window;
    ASSERT_TRUE(window.Create());
    HWND handle = window.GetSafeHwnd();
    EXPECT_EQ(CWnd::FromHandle(handle), &window);
    ASSERT_FALSE(window.events.empty());
    EXPECT_EQ(window.events[0], "create");
    window.SendMessage(WM_TIMER, 9);
    EXPECT_EQ(window.events.back(), "timer 9");
    EXPECT_TRUE(window.DestroyWindow());
    EXPECT_EQ(window.GetSafeHwnd(), nullptr);
    EXPECT_FALSE(IsWindow(handle));
}

TEST(Window, ControlMessagesAreReflectedToTheControlsObjectFirst) {
    Recorder parent;
    ASSERT_TRUE(parent.Create());
    SelfHandlingButton own;
    ASSERT_TRUE(own.CreateEx(0, "BUTTON", "own", WS_CHILD | WS_VISIBLE | BS_OWNERDRAW, Rect(10, 10, 80, 24),
                             parent, 101));
    CButton plain;  // handles nothing itself
    ASSERT_TRUE(
        plain.CreateEx(0, "BUTTON", "plain", WS_CHILD | WS_VISIBLE, Rect(10, 40, 80, 24), parent, 102));

    // Command: the self-handling button consumes its click, the plain one leaves it to the parent.
    parent.SendMessage(WM_COMMAND, MAKEWPARAM(101, BN_CLICKED), reinterpret_cast<LPARAM>(own.GetSafeHwnd()));
    parent.SendMessage(WM_COMMAND, MAKEWPARAM(102, BN_CLICKED),
                       reinterpret_cast<LPARAM>(plain.GetSafeHwnd()));
    EXPECT_EQ(own.clicks, 1);
    EXPECT_EQ(std::count(parent.events.begin(), parent.events.end(), "command 101"), 0);
    EXPECT_EQ(std::count(parent.events.begin(), parent.events.end(), "command 102"), 1);

    // Notify: handled by the control when it wants, else by the parent's hook.
    NMHDR header{own.GetSafeHwnd(), 101, 12345u};
    EXPECT_EQ(parent.SendMessage(WM_NOTIFY, 101, reinterpret_cast<LPARAM>(&header)), 77);
    header.code = 1;
    EXPECT_EQ(parent.SendMessage(WM_NOTIFY, 101, reinterpret_cast<LPARAM>(&header)), 5);
    EXPECT_EQ(parent.events.back(), "notify 1");

    // Draw item: the owner-drawn button paints itself through its object.
    parent.ShowWindow(SW_SHOW);
    own.Invalidate();
    own.UpdateWindow();
    EXPECT_GE(own.draws, 1);
    EXPECT_EQ(qv::testing::ReadClientPixel(own, 5, 5), RGB(0, 0, 0));

    // Control colour: one hook with the type code; the base offers it to the control.
    const qv::framework::ClientDC ownDC(own);
    const HDC dc = ownDC.get();
    LRESULT brush = parent.SendMessage(WM_CTLCOLORBTN, reinterpret_cast<WPARAM>(dc),
                                       reinterpret_cast<LPARAM>(own.GetSafeHwnd()));
    EXPECT_EQ(reinterpret_cast<HBRUSH>(brush), own.brush);
    EXPECT_EQ(parent.events.back(), "ctlcolor " + std::to_string(CTLCOLOR_BTN));
    parent.SendMessage(WM_CTLCOLORSTATIC, reinterpret_cast<WPARAM>(dc),
                       reinterpret_cast<LPARAM>(plain.GetSafeHwnd()));
    EXPECT_EQ(parent.events.back(), "ctlcolor " + std::to_string(CTLCOLOR_STATIC));
}

// A window that answers some messages in its own WindowProc, before (and without)
// the base: the framework's work on them must still have been done.
class Greedy : public Recorder {
  public:
    int enters = 0;
    int leaves = 0;
    void OnMouseEnter() override { ++enters; }
    void OnMouseLeave() override { ++leaves; }
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
        if (message == WM_COMMAND || message == WM_MOUSEMOVE || message == WM_MOUSELEAVE) {
            events.push_back("own " + std::to_string(message));
            return 0;
        }
        return Recorder::WindowProc(message, wParam, lParam);
    }
};

TEST(Window, ReflectionAndHoverTrackingComeBeforeAnOverriddenWindowProc) {
    Greedy parent;
    ASSERT_TRUE(parent.Create());
    parent.ShowWindow(SW_SHOW);
    SelfHandlingButton own;
    ASSERT_TRUE(own.CreateEx(0, "BUTTON", "own", WS_CHILD | WS_VISIBLE | BS_OWNERDRAW, Rect(10, 10, 80, 24),
                             parent, 101));

    // The control's own click reaches it; the override never sees it.
    parent.SendMessage(WM_COMMAND, MAKEWPARAM(101, BN_CLICKED), reinterpret_cast<LPARAM>(own.GetSafeHwnd()));
    EXPECT_EQ(own.clicks, 1);
    EXPECT_EQ(std::count(parent.events.begin(), parent.events.end(), "own " + std::to_string(WM_COMMAND)), 0);

    // Hover: entered once on the first move, though the override takes every move.
    parent.EnableHoverTracking(true);
    parent.SendMessage(WM_MOUSEMOVE, 0, MAKELPARAM(5, 5));
    parent.SendMessage(WM_MOUSEMOVE, 0, MAKELPARAM(6, 5));
    EXPECT_TRUE(parent.IsHovering());
    EXPECT_EQ(parent.enters, 1);
    EXPECT_EQ(std::count(parent.events.begin(), parent.events.end(), "own " + std::to_string(WM_MOUSEMOVE)),
              2);
    parent.SendMessage(WM_MOUSELEAVE);
    EXPECT_FALSE(parent.IsHovering());
    EXPECT_EQ(parent.leaves, 1);
    parent.SendMessage(WM_MOUSELEAVE);  // one that ends no hovering is no notice
    EXPECT_EQ(parent.leaves, 1);
    EXPECT_EQ(std::count(parent.events.begin(), parent.events.end(), "own " + std::to_string(WM_MOUSELEAVE)),
              2);
}

class Subclassed : public CStatic {
  public:
    bool linkedInPreSubclass = true;
    DWORD styleSeen = 0;
    void PreSubclassWindow() override {
        linkedInPreSubclass = CWnd::FromHandle(m_hWnd) != nullptr;
        ModifyStyle(0, SS_NOTIFY);
        styleSeen = GetStyle();
    }
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
        if (message == WM_USER + 1) return 4321;
        return CStatic::WindowProc(message, wParam, lParam);
    }
};

TEST(Window, PreSubclassWindowRunsBeforeTheSubclassTakesEffect) {
    HWND label =
        CreateWindowExA(0, "STATIC", "x", WS_POPUP, 0, 0, 50, 20, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(SendMessageA(label, WM_USER + 1, 0, 0), 0);
    {
        Subclassed object;
        ASSERT_TRUE(object.SubclassWindow(label));
        EXPECT_FALSE(object.linkedInPreSubclass);
        EXPECT_TRUE(object.styleSeen & SS_NOTIFY);
        EXPECT_EQ(SendMessageA(label, WM_USER + 1, 0, 0), 4321);
        EXPECT_EQ(object.GetWindowText(), "x");  // the control's own procedure still answers
        Subclassed second;
        EXPECT_FALSE(second.SubclassWindow(label));  // one object per window
    }
    // The object is gone: the window is unlinked and answers as before.
    EXPECT_EQ(CWnd::FromHandle(label), nullptr);
    EXPECT_EQ(SendMessageA(label, WM_USER + 1, 0, 0), 0);
    DestroyWindow(label);
}

class Thrower : public Recorder {
  public:
    bool failCreate = false;
    int OnCreate(CREATESTRUCTA* create) override {
        if (failCreate) throw std::runtime_error("cannot build the window");
        return Recorder::OnCreate(create);
    }
    void OnTimer(UINT_PTR id) override { throw std::runtime_error("timer handler failed"); }
};

TEST(ExceptionBoundary, AnExceptionInAHandlerIsCaughtAndLogged) {
    qv::testing::LogCapture log;
    Thrower window;
    ASSERT_TRUE(window.Create());
    EXPECT_EQ(window.SendMessage(WM_TIMER, 1), 0);
    EXPECT_TRUE(log.Contains("timer handler failed"));
    EXPECT_TRUE(log.Contains("0x0113"));  // the message it happened in
    EXPECT_TRUE(IsWindow(window));        // the window lives on

    // Posted and dispatched by a loop: the same.
    window.PostMessage(WM_TIMER, 2);
    qv::testing::PumpPending();
    EXPECT_EQ(log.lines().size(), 2u);
}

TEST(ExceptionBoundary, AFailingCreateHandlerFailsTheCreation) {
    qv::testing::LogCapture log;
    Thrower window;
    window.failCreate = true;
    EXPECT_FALSE(window.Create());
    EXPECT_EQ(window.GetSafeHwnd(), nullptr);
    EXPECT_TRUE(log.Contains("cannot build the window"));
}

// A heap window that deletes itself after its window is gone, and destroys its
// window from inside a handler that still uses the object afterwards.
std::vector<std::string> g_order;
class SelfDeleting : public CWnd {
  public:
    int afterDestroy = 0;
    void OnTimer(UINT_PTR) override {
        DestroyWindow();
        // Still inside the handler: the object must be alive.
        afterDestroy = 1;
        g_order.push_back(std::string("handler ends, window ") + (m_hWnd ? "present" : "gone"));
    }
    void PostNcDestroy() override {
        g_order.push_back("post-nc-destroy");
        delete this;
    }
};

TEST(KeepAlive, PostNcDestroyWaitsUntilTheRunningHandlerReturns) {
    g_order.clear();
    auto* window = new SelfDeleting;
    ASSERT_TRUE(window->CreateEx(0, CWnd::DefaultClassName(), "", WS_POPUP, Rect(0, 0, 10, 10), nullptr, 0));
    HWND handle = *window;
    SendMessageA(handle, WM_TIMER, 1, 0);
    ASSERT_EQ(g_order.size(), 2u);
    EXPECT_EQ(g_order[0], "handler ends, window gone");
    EXPECT_EQ(g_order[1], "post-nc-destroy");
    EXPECT_FALSE(IsWindow(handle));
}

}  // namespace
