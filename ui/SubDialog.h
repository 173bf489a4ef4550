// CSubDialog: one page of a container (PageContainer.h; CMultipartDlg).
//
// A page is a child page (shown inside the container's page rectangle while it
// is the current page) or a popup page (floating above the container until it
// closes itself). It knows its container (only through PageContainer) and its
// index there, and its own page
// buttons: a click on one switches the container to the button's target page,
// with an optional before-callback (may change or refuse the target) and
// after-callback (may send the container back to the page it showed before).
//
// Order of set-up: construct the page, set its mode, create its window, add it
// to the container, then register its page buttons.
#pragma once

#include <windows.h>

#include <functional>
#include <map>

#include "framework/Window.h"
#include "ui/PageContainer.h"
#include "ui/PictureButtonDlg.h"

// A PageCallback of a member function; calling it on an object of another
// class raises the framework's invalid-argument error.
template <typename T>
PageCallback PageMember(int (T::*member)(int)) {
    return [member](CSubDialog& on, int value) {
        T* self = dynamic_cast<T*>(&on);
        if (!self) qv::framework::ThrowInvalidArgument("PageCallback: called on an object of another class");
        return (self->*member)(value);
    };
}

enum PageMode : int { kPageNotAttached = -1, kPageChild = 0, kPagePopup = 1 };

// The style a page's window gets for its mode: a popup page is WS_POPUP and not
// WS_CHILD; a child page is WS_CHILD, without WS_POPUP and WS_BORDER. Other
// bits stay; a page without a mode keeps its template's style.
DWORD PatchPageStyle(int mode, DWORD style);

class CSubDialog : public CPictureButtonDlg {
  public:
    explicit CSubDialog(int templateId, CWnd* parent = nullptr, SkinSource skin = {});

    void SetPageMode(int mode) { m_pageMode = mode; }
    int GetPageMode() const { return m_pageMode; }
    void SetPageCallbacks(int enter, int leave) {
        m_enterCallback = enter;
        m_leaveCallback = leave;
    }
    int GetEnterCallback() const { return m_enterCallback; }
    int GetLeaveCallback() const { return m_leaveCallback; }
    // The container the page was added to (null before).
    PageContainer* GetContainer() const { return m_container; }

    virtual void AttachToContainer(PageContainer* container, int index);
    // Leaves the page: the container selects `next` (-1: a child page sends it
    // to page 0); a popup page ends its dialog with `result` and hides. A page
    // that is not attached raises the framework's invalid-argument error.
    virtual void ClosePage(int result, int next);
    // A window that is disabled while this page shows.
    virtual void SetNavButton(HWND button) { m_navButton = button; }
    // Registers a page button; the callbacks go into the container's table (a
    // page without container records none). A later entry for the id replaces it.
    virtual void AddPageButton(UINT id, int target, PageCallback before = {}, PageCallback after = {});
    // Runs the page button `id`; true when the switch happened.
    virtual bool OnPageButton(UINT id);

    bool HasPageButton(UINT id) const { return m_pageButtons.count(id) != 0; }
    const PageButtonEntry* FindPageButton(UINT id) const;

    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
    void PreCreateDialog(DWORD& style, DWORD& exStyle) override;

  protected:
    void OnShowWindow(BOOL show, UINT status) override;

  private:
    int m_pageMode = kPageNotAttached;
    int m_enterCallback = -1;
    int m_leaveCallback = -1;
    int m_pageIndex = -1;
    PageContainer* m_container = nullptr;
    HWND m_navButton = nullptr;
    std::map<UINT, PageButtonEntry> m_pageButtons;
};
