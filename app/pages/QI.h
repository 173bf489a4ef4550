// QI: the quarantine and ignore-list page (page 3). In package view it lists
// the quarantine packages, shows their records and restores or deletes them;
// in ignore-list view it lists the ignore items and removes them. The main
// window's quarantine and ignore-list buttons choose the view; the button of
// the view on screen is the one disabled while the page shows.
//
// This version carries the page's template, the views' skins, rectangles and
// buttons as the main window sets them up, and the view switch; the lists and
// their actions are still to come.
#pragma once

#include "ui/SubDialog.h"

class QI : public CSubDialog {
  public:
    static constexpr int kIgnoreView = 1;
    static constexpr int kPackageView = 2;

    explicit QI(CWnd* container);

    // The quarantine view's navigation button (the page's own), and the ignore view's.
    void SetNavButton(HWND button) override;
    virtual void SetIgnoreNavButton(HWND button) { m_ignoreNavButton = button; }

    virtual void SetViewMode(int mode);
    int GetViewMode() const { return m_viewMode; }

    // --- the main window's set-up, per view ---
    void SetViewSkins(UINT packageView, UINT ignoreView);
    void SetListRects(const RECT& ignoreView, const RECT& packageView);
    void SetRemoveRects(const RECT& ignoreView, const RECT& packageView);
    void SetHeaderFlags(bool ignoreView, bool packageView);

  protected:
    void OnShowWindow(BOOL show, UINT status) override;

  private:
    void ApplyView();

    int m_viewMode = kIgnoreView;
    HWND m_packageNavButton = nullptr;
    HWND m_ignoreNavButton = nullptr;
    UINT m_skins[3] = {0, 0, 0};  // by view mode
    RECT m_listRects[3] = {};
    RECT m_removeRects[3] = {};
    bool m_headerFlags[3] = {true, true, true};
};
