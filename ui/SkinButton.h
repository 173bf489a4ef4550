// CxSkinButton: an owner-drawn push button painted from up to five bitmaps
// (normal, down, over, disabled and a mask), shaped by the mask, with hover
// tracking, the hand cursor and a tooltip.
//
// Dialogs bind their template's owner-drawn buttons to CxSkinButton members in
// their data exchange and then skin them all at once from a table:
//
//   const SkinButtonEntry kButtons[] = {
//       {&m_ok, IDB_OK, IDB_OK_DOWN, 0, 0, 0, 0, 0, 0, "Close this window"},
//       {nullptr},
//   };
//   ApplySkinButtonTable(kButtons);
//
// Every picture is drawn by one painter from the button's state (pushed, hot,
// focused, disabled), which painting never changes; hot is the framework's hover
// tracking. The hand cursor is this button's own: it answers
// WM_SETCURSOR, so no other button of the process changes.
#pragma once

#include <windows.h>

#include "framework/Button.h"
#include "framework/Gdi.h"
#include "framework/ToolTipCtrl.h"

class CxSkinButton : public CButton {
  public:
    CxSkinButton();

    // Loads the pictures (0 = none) from the program's bitmap resources and sizes
    // the button to the normal picture. Draw mode: 0 plain, 1 stretched, 2 tiled
    // (above 2 gives 2, below 0 gives 0). A mask shapes the window: black pixels
    // are the button, white ones are cut away. A missing disabled picture is the
    // normal one.
    void SetSkin(UINT normal, UINT down, UINT over, UINT disabled, UINT mask, short drawMode, short border,
                 short focusMargin);
    // Sets or clears BS_OWNERDRAW, only when it changes.
    void SetOwnerDraw(bool ownerDraw);
    // The tooltip: created the first time, updated later.
    void SetToolTipText(const char* text);
    void SetTextColor(COLORREF color) { m_textColor = color; }

    short GetDrawMode() const { return m_drawMode; }
    short GetFocusMargin() const { return m_focusMargin; }
    BOOL GetBorder() const { return m_border; }
    bool IsHot() const { return IsHovering(); }
    CToolTipCtrl& ToolTip() { return m_tooltip; }

    void DrawItem(DRAWITEMSTRUCT* item) override;
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

  protected:
    BOOL OnEraseBkgnd(HDC dc) override { return TRUE; }
    void OnLButtonDown(UINT flags, POINT point) override;
    void OnLButtonUp(UINT flags, POINT point) override;
    void OnMouseMove(UINT flags, POINT point) override;
    void OnLButtonDblClk(UINT flags, POINT point) override;
    void OnMouseEnter() override;
    void OnMouseLeave() override;
    void OnKillFocus(HWND next) override;
    BOOL OnSetCursor(HWND window, UINT hitTest, UINT message) override;

  private:
    void Relay(UINT message, UINT flags, POINT point);
    void DrawPicture(HDC dc, const RECT& rect, HBITMAP picture);

    CToolTipCtrl m_tooltip;
    bool m_tracking = false;
    bool m_inClick = false;  // BM_CLICK is pressing the button
    HCURSOR m_hand;          // the shared system cursor: never destroyed
    qv::framework::Bitmap m_normal, m_down, m_over, m_disabled, m_mask;
    short m_focusMargin = 0;
    COLORREF m_textColor;
    BOOL m_border = FALSE;
    short m_drawMode = 1;
};

// One record of a skin table; a record with a null button ends the table.
struct SkinButtonEntry {
    CxSkinButton* button;
    UINT normal;
    UINT down;
    UINT over;
    UINT disabled;
    UINT mask;
    short drawMode;
    short border;
    short focusMargin;
    const char* tooltip;
};

// SetSkin and SetToolTipText for every record up to the null button.
void ApplySkinButtonTable(const SkinButtonEntry* table);

// The region of a mask picture: every pixel that is not white, in runs of rows
// (a run reaching the right edge ends at the bitmap's width). The caller owns it.
HRGN BuildRegionFromMask(HBITMAP mask);

// The twin of CxSkinButton for the buttons that carry an animation; with its
// overlay turned off (as the main window does) it behaves exactly like it.
class CxSkinAniButton : public CxSkinButton {
  public:
    void SetOverlayEnabled(bool enabled) { m_overlay = enabled; }
    bool IsOverlayEnabled() const { return m_overlay; }

  private:
    bool m_overlay = true;
};

// A button-sized activity bar: each tick of its timer advances the level by
// one (back to 0 after 100); it paints a black bar as long as the level.
class InnerAnim : public CxSkinButton {
  public:
    void SetTimerId(UINT_PTR id) { m_timerId = id; }
    void SetLevel(int level);
    int GetLevel() const { return m_level; }
    void StopTimer();

  protected:
    void OnTimer(UINT_PTR id) override;
    void OnPaint() override;

  private:
    UINT_PTR m_timerId = 0;
    int m_level = 0;
};
