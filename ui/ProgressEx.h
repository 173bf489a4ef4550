// CProgressEx: a progress bar drawn from a bitmap: the done part of the
// control is tiled with the bar bitmap, the rest shows the background colour
// or, with WS_EX_TRANSPARENT, what the parent draws under its statics (the
// brush it answers WM_CTLCOLORSTATIC with: a skinned dialog's skin there),
// taken anew whenever the control's background is erased.
//
//   m_bar.SubclassDlgItem(IDC_SCAN_PROGRESS, m_hWnd);
//   m_bar.LoadBarBitmap(IDB_BAR_PROGRESS);
//   m_bar.SetPos(40);      // of the upper bound, 100 unless set
//   m_bar.Invalidate();    // setters store only; the owner repaints
//
// A marquee bar (SetMarquee) shows an activity, not an amount: a block a
// quarter of the bar long travels from the left edge to the right one as the
// position goes from 0 to the upper bound, and comes in again from the left.
//
// Directions: 0 fills from the left, 1 from the bottom, 2 from the right,
// 3 from the top (a marquee always travels to the right). Positions outside 0 .. upper bound are clamped when
// painted (and stored clamped). Without a bar bitmap, or with an upper bound of 0 or less, no bar is painted.
#pragma once

#include <windows.h>

#include "framework/Gdi.h"
#include "framework/Static.h"

namespace qv::ui {

enum ProgressDirection : int {
    kFillFromLeft = 0,
    kFillFromBottom = 1,
    kFillFromRight = 2,
    kFillFromTop = 3,
};

// The position clamped to 0 .. upper.
int ClampProgress(int position, int upper);
// The part of `client` that shows the bar for a (clamped) position.
RECT ProgressDoneRect(const RECT& client, int position, int upper, int direction);
// The marquee's block for a (clamped) position: a quarter of the width (at
// least one pixel), entering at the left edge at 0 and leaving at the right
// edge at `upper`, cut to `client`; empty when nothing of it is inside.
RECT MarqueeBlockRect(const RECT& client, int position, int upper);

}  // namespace qv::ui

class CProgressEx : public CStatic {
  public:
    CProgressEx() = default;

    // The bar tile: a bitmap resource of the program, or a bitmap the control takes over.
    BOOL LoadBarBitmap(UINT id);
    void SetBarBitmap(qv::framework::Bitmap bitmap) { m_bar = std::move(bitmap); }
    void SetUpper(int upper) { m_upper = upper; }
    void SetPos(int position) { m_position = position; }
    void SetDirection(int direction) { m_direction = direction; }
    void SetBkColor(COLORREF colour) { m_background = colour; }
    void SetMarquee(bool marquee) { m_marquee = marquee; }

    int GetPos() const { return m_position; }
    bool IsMarquee() const { return m_marquee; }
    // The part of the client area the last paint covered with the bar.
    RECT GetPaintedBarRect() const { return m_painted; }

  protected:
    BOOL OnEraseBkgnd(HDC dc) override;
    void OnPaint() override;

  private:
    void Paint(HDC dc);
    void TakeBackground();

    qv::framework::Bitmap m_backgroundCopy;  // the parent's background under a transparent bar
    COLORREF m_background = GetSysColor(COLOR_BTNFACE);
    qv::framework::Bitmap m_bar;
    int m_upper = 100;
    int m_position = 0;
    int m_direction = qv::ui::kFillFromLeft;
    bool m_marquee = false;
    RECT m_painted{};
};
