// PageContainer: what a page (CSubDialog) asks of the container that shows it
// (CMultipartDlg is the one container): its window, switching pages, the table
// of page callbacks it shares with its pages, and running page buttons.
#pragma once

#include <windows.h>

#include <functional>

class CSubDialog;
class CWnd;

// A page operation: called on the container, or on the page that owns a page
// button, with one value (a page index, or the argument of message 2025).
// Returns -1 to refuse a switch, the same index to accept it, or another index
// to go there instead.
using PageCallback = std::function<int(CSubDialog& on, int value)>;

// One page button: its target page and callback indexes (-1 for none).
struct PageButtonEntry {
    int target;
    int before;
    int after;
};

class PageContainer {
  public:
    virtual ~PageContainer() = default;

    // The container as a window (the owner of what its pages show modally).
    virtual CWnd* GetContainerWnd() = 0;
    // Shows page `index`; false when it is out of range (negative included),
    // already current, or refused by a callback.
    virtual bool SelectPage(int index, bool forced = false) = 0;
    virtual int GetCurrentPageIndex() const = 0;
    // True when `page` is the container's page `index`.
    virtual bool HoldsPage(int index, const CSubDialog* page) const = 0;
    // Appends a callback to the table; returns its index (-1 for an empty one).
    virtual int AddCallback(PageCallback callback) = 0;
    // Runs a page button's entry for the page (or container) that owns it.
    virtual bool RunPageButton(CSubDialog& owner, const PageButtonEntry& entry) = 0;
    // Runs the container's own page button `id`; true when the switch happened.
    virtual bool OnPageButton(UINT id) = 0;
};
