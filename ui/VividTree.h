// VividTree: the tree of scan results. The native tree keeps the items, their
// selection, expansion, scrolling and check states; VividTree paints every row
// itself (a soft gradient, glyphs, check boxes, bold categories with a count of
// their items at the right), handles left clicks itself, and places small
// windows (links) right after the text of chosen rows.
//
//   VividTree m_results;                                  // bound to the page's tree
//   HTREEITEM category = m_results.InsertItem("Spyware");
//   m_results.SetItemBold(category);
//   m_results.SetItemData(category, 3);                   // "3 Items" at the right
//   HTREEITEM threat = m_results.InsertItem("Keylogger", category);
//   m_results.SetItemTextColor(threat, RGB(255, 0, 0));   // no check box on this row
//   m_results.AttachItemWindow(threat, link, TRUE);       // the tree deletes the link with the row
//   m_results.SetCheckRecursive(category, TRUE);
//
// A click on a row's check box checks or unchecks the row and everything
// below it (unchecking also unchecks its ancestors) and sends the parent
// WM_NOTIFY with a VividTreeCheckNotify (code kVividTreeCheckChanged). A
// click on a glyph opens or closes the row; on the text it selects the row,
// or opens it when it is selected already. Up and Down move the selection one
// visible row.
//
// Attached windows are hidden whenever rows move (scrolling, the wheel,
// opening and closing) and shown again by the painter where there is room.
// They are children of the tree, which answers their WM_CTLCOLORSTATIC with a
// hollow brush: a link draws its text straight over the painted row (so the
// tree must not clip its children).
#pragma once

#include <windows.h>

#include <memory>
#include <unordered_map>

#include "framework/Gdi.h"
#include "framework/TreeCtrl.h"

// The check-changed notification: a click on a row's check box changed the
// states of `item` and its branch.
constexpr UINT kVividTreeCheckChanged = 1;
struct VividTreeCheckNotify {
    NMHDR hdr;  // the tree, its control id, kVividTreeCheckChanged
    HTREEITEM item;
};

class VividTree : public CTreeCtrl {
  public:
    static constexpr COLORREF kGradientLeft = RGB(0xFF, 0xFF, 0xFF);
    static constexpr COLORREF kGradientRight = RGB(0xD5, 0xD5, 0xE0);
    static constexpr COLORREF kShading = RGB(0xDC, 0xDC, 0xDC);
    static constexpr COLORREF kCountColour = RGB(0xFF, 0x00, 0x00);

    VividTree();
    ~VividTree() override;

    void SetItemBold(HTREEITEM item);
    // The row's text colour. A row first given a colour here shows no check box.
    void SetItemTextColor(HTREEITEM item, COLORREF colour);
    // Puts `window` after the row's text (hidden until the row is painted with
    // room for it). With `deleteWithItem` the tree owns the object: it is
    // deleted with the row or the tree.
    void AttachItemWindow(HTREEITEM item, CWnd* window, BOOL deleteWithItem);

    virtual BOOL GetCheck(HTREEITEM item) const;
    // Sets the item; unchecking also unchecks every ancestor; then the whole
    // subtree takes the state. Returns the result of setting the item.
    virtual BOOL SetCheckRecursive(HTREEITEM item, BOOL check);

    // Where the painter puts the parts of a visible row (client coordinates);
    // false for a row that is not painted now.
    struct RowLayout {
        RECT row{};    // the whole row, widened to the painted width
        RECT glyph{};  // empty for a row that cannot open
        RECT image{};  // empty without an image
        RECT box{};    // empty when the row shows no check box
        RECT text{};   // from the text's left to its right edge
        int textWidth = 0;
        RECT count{};   // empty without a count
        RECT window{};  // where the attached window goes (empty: no room or none)
    };
    bool GetRowLayout(HTREEITEM item, RowLayout& layout);

  protected:
    BOOL OnEraseBkgnd(HDC dc) override;
    void OnPaint() override;
    void OnLButtonDown(UINT flags, POINT point) override;
    void OnVScroll(UINT code, UINT pos, HWND bar) override;
    BOOL OnMouseWheel(UINT flags, short delta, POINT screenPoint) override;
    void OnKeyDown(UINT key, UINT repeat, UINT flags) override;
    void OnDestroy() override;
    bool OnReflectedNotify(NMHDR* header, LRESULT* result) override;
    HBRUSH OnCtlColor(HDC dc, HWND control, UINT type) override;

  private:
    struct Record {
        BOOL showBox = TRUE;
        COLORREF colour = 0;
        CWnd* window = nullptr;
        std::unique_ptr<CWnd> owned;  // set when the tree deletes the window
    };
    struct Geometry {
        int paintedWidth = 0;
        int offset = 0;
    };
    // Fonts and metrics one layout pass needs.
    struct Fonts;
    void PrepareFonts(HDC dc, Fonts& fonts) const;

    Record& RecordOf(HTREEITEM item);
    const Record* FindRecord(HTREEITEM item) const;
    void DropRecord(HTREEITEM item);
    Geometry HorizontalGeometry() const;
    // Lays out the row of `item` whose whole line is `line` (before the offset).
    void LayoutRow(HDC dc, const Fonts& fonts, HTREEITEM item, RECT line, const Geometry& geometry,
                   RowLayout& layout);
    // The visible rows as the painter lays them out, top to bottom.
    template <typename Visit>
    void ForEachRow(HDC dc, const Fonts& fonts, const Geometry& geometry, Visit visit);
    void Paint(HDC target);
    void HideVisibleWindows();
    void NotifyCheckChanged(HTREEITEM item);

    qv::framework::Bitmap m_collapsed, m_expanded, m_unchecked, m_checked;
    SIZE m_glyphSize{16, 16};
    SIZE m_boxSize{13, 13};
    std::unordered_map<HTREEITEM, Record> m_records;
};
