// CBitmapDialog: a dialog painted and shaped by a skin bitmap.
//
// The skin is the whole background; with shaping on, the window is cut to the
// skin's pixels that are not the transparent (key) colour. Static controls and
// buttons get a brush of the skin beneath them, so they seem to lie on it, and
// with dragging on, a press anywhere on the body moves the window. Escape never
// closes a skinned dialog and Enter never presses its default button: closing
// is the business of its buttons.
//
// A skinned dialog is made without a skin; its OnInitDialog loads the skin,
// sets shaping and the key colour, applies the region and places its controls:
//
//   BOOL CMyDialog::OnInitDialog() {
//       SetBitmap(IDB_DIALOG_SKIN);
//       SetShaped(TRUE);
//       SetTransparentColor(RGB(255, 0, 255));
//       ApplyRegion();
//       MoveControls(kPlacements);
//       return CBitmapDialog::OnInitDialog();
//   }
#pragma once

#include <windows.h>

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "framework/Dialog.h"
#include "framework/Gdi.h"

// One record of a placement table; a record with id 0 ends the table.
struct ControlPlacement {
    int id;
    int x;
    int y;
    int width;
    int height;
};

// Where a dialog's skin comes from when the constructor is given one: a bitmap
// resource name, a bitmap resource id, or a bitmap that someone else keeps
// (adopted, not owned). The first one given wins, in that order.
struct SkinSource {
    const char* name = nullptr;
    UINT id = 0;
    HBITMAP bitmap = nullptr;
};

namespace qv::ui {

// What the region of a skinned window is made of.
struct RegionInput {
    bool shaped = false;
    SIZE window{0, 0};  // the window's width and height
    SIZE client{0, 0};  // the client area's width and height
    bool hasSkin = false;
    SIZE skin{0, 0};
    COLORREF key = 0;
    // The skin's pixel at (x, y); only called inside the skin.
    std::function<COLORREF(int, int)> pixel;
};
// The rectangles of the window region, or none when the window should keep no
// region at all (shaped, but without a skin: an empty region would make the
// window invisible and unclickable).
//   - shaping off: the whole window rectangle;
//   - shaping on: the runs of non-key pixels of the skin, scanned over the
//     skin's size limited to the client area.
std::optional<std::vector<RECT>> SkinRegionRects(const RegionInput& input);

}  // namespace qv::ui

class CBitmapDialog : public CDialog {
  public:
    explicit CBitmapDialog(UINT templateId = 0, CWnd* parent = nullptr, SkinSource skin = {});
    ~CBitmapDialog() override;

    // Loads the bitmap resource `id` as the owned skin and sizes the window to
    // it (position kept). False, and no skin, when it does not load.
    bool SetBitmap(UINT id);
    // Adopts `bitmap` as the skin without owning it and sizes the window to it.
    void AttachBitmap(HBITMAP bitmap);
    HBITMAP GetBitmap() const { return m_skinPresent ? m_skin : nullptr; }

    void SetShaped(BOOL shaped) { m_shaped = shaped; }
    void SetTransparentColor(COLORREF color) { m_transparent = color; }
    // Builds the window region from the skin and sets it (see SkinRegionRects).
    void ApplyRegion();
    // Moves the children named by `table` (up to id 0); unknown ids are skipped.
    void MoveControls(const ControlPlacement* table);

    // Dragging by the body; owners turn it on directly.
    void SetDrag(BOOL drag) { m_drag = drag; }
    void SetIconHandle(HICON icon) { m_icon = icon; }

    // Static controls and buttons get a brush of the skin under them; every
    // other type, and any control while there is no skin, the framework's answer.
    HBRUSH OnCtlColor(HDC dc, HWND control, UINT type) override;

    BOOL PreTranslateMessage(MSG* msg) override;
    BOOL OnInitDialog() override;

  protected:
    BOOL OnEraseBkgnd(HDC dc) override;
    void OnPaint() override;
    void OnLButtonDown(UINT flags, POINT point) override;
    void OnShowWindow(BOOL show, UINT status) override;
    void OnWindowPosChanged(WINDOWPOS* pos) override;

    // Copies the skin onto `dc` at (0, 0), client-area size.
    void PaintSkin(HDC dc);

  private:
    void ReplaceSkin(HBITMAP bitmap, bool owned);
    void SizeToSkin();
    HBRUSH MakeControlBrush(HWND control);

    HBITMAP m_skin = nullptr;
    bool m_skinPresent = false;
    bool m_skinOwned = false;
    BOOL m_shaped = FALSE;
    COLORREF m_transparent = 0;
    BOOL m_drag = FALSE;
    HICON m_icon = nullptr;
    std::map<HWND, qv::framework::Brush> m_brushes;
    std::optional<POINT> m_lastPosition;
};
