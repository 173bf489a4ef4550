// CMultipartDlg: the container that shows one page at a time.
//
// It holds its pages (not owned), one table of page callbacks shared by the
// container and its pages (indexes handed out in order and never reused), its
// own page buttons, buttons that pop up menus, and listeners that see a command
// before the normal handling.
//
// Switching (`SelectPage`): unless forced, the current page's leave-callback
// and then the new page's enter-callback, both called on the container with the
// new index, may refuse (-1), accept (the index) or redirect (another index:
// that switch runs with its own callbacks). A chain of redirects longer than
// the number of pages is a cycle and is refused. A child page replaces the
// current page inside the page rectangle; a popup page is only shown.
#pragma once

#include <windows.h>

#include <map>
#include <vector>

#include "ui/SubDialog.h"

// The message that selects page wParam (not forced); answers the result.
constexpr UINT WM_MULTIPART_SELECTPAGE = 2024;
// The message that calls callback wParam on the container with lParam; answers its result.
constexpr UINT WM_MULTIPART_CALLBACK = 2025;

// Sees a command of the container before its normal handling.
class MultipartListener {
  public:
    virtual ~MultipartListener() = default;
    virtual bool OnCommand(UINT id) = 0;
};

class CMultipartDlg : public CSubDialog, public PageContainer {
  public:
    explicit CMultipartDlg(int templateId, CWnd* parent = nullptr);

    // Appends the page (hidden) and its callbacks; returns its index.
    int AddPage(CSubDialog* page, PageCallback enter = {}, PageCallback leave = {});
    void SetPageRect(int x, int y, int width, int height) { m_pageRect = RECT{x, y, x + width, y + height}; }
    int FindPage(const CSubDialog* page) const;
    int GetPageCount() const { return static_cast<int>(m_pages.size()); }
    CSubDialog* GetPage(int index) const;
    CSubDialog* GetCurrentPage() const { return m_current; }

    // --- PageContainer ---
    CWnd* GetContainerWnd() override { return this; }
    int GetCurrentPageIndex() const override { return FindPage(m_current); }
    bool HoldsPage(int index, const CSubDialog* page) const override;
    // Shows page `index`; false when it is out of range (negative included),
    // already current, or refused by a callback.
    bool SelectPage(int index, bool forced = false) override;
    // Appends a callback to the table; returns its index (-1 for an empty one).
    int AddCallback(PageCallback callback) override;
    // Calls table entry `index` on `page`, or on the container when null. An
    // index not in the table raises the framework's invalid-argument error.
    int InvokeCallback(int index, CSubDialog* page, int value);

    void AddPageButton(UINT id, int target, PageCallback before = {}, PageCallback after = {}) override;
    bool OnPageButton(UINT id) override;
    // Runs a page button's entry for the page (or container) that owns it.
    bool RunPageButton(CSubDialog& owner, const PageButtonEntry& entry) override;

    // A button that pops up submenu `submenu` of menu resource `menuId` (-1: the whole menu).
    void AddMenuButton(UINT id, UINT menuId, int submenu) { m_menuButtons[id] = MenuButton{menuId, submenu}; }
    bool ShowButtonMenu(UINT id);
    void AddCommandListener(UINT id, MultipartListener* listener) { m_listeners[id] = listener; }

    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

  protected:
    BOOL OnQueryEndSession() override { return TRUE; }

  private:
    struct MenuButton {
        UINT menuId;
        int submenu;
    };
    bool Redirect(int index);

    std::vector<CSubDialog*> m_pages;
    std::vector<PageCallback> m_callbacks;
    std::map<UINT, PageButtonEntry> m_ownPageButtons;
    std::map<UINT, MenuButton> m_menuButtons;
    std::map<UINT, MultipartListener*> m_listeners;
    RECT m_pageRect{0, 0, 0, 0};
    CSubDialog* m_current = nullptr;
    int m_redirects = 0;
};
