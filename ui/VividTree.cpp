#include "ui/VividTree.h"

#include <algorithm>
#include <set>
#include <string>

#include "resources/ResourceIds.h"

using qv::framework::SelectScope;

namespace {

qv::framework::Bitmap LoadGlyph(UINT id) {
    return qv::framework::Bitmap(static_cast<HBITMAP>(
        LoadImageA(qv::framework::ResourceModule(), MAKEINTRESOURCEA(id), IMAGE_BITMAP, 0, 0, 0)));
}

RECT Box(int left, int top, SIZE size) {
    return RECT{left, top, left + size.cx, top + size.cy};
}

// Copies a glyph by AND, so its white pixels let the row's background through.
void PutGlyph(HDC dc, HBITMAP glyph, const RECT& at) {
    qv::framework::MemoryDC source(dc);
    SelectScope select(source.get(), glyph);
    BitBlt(dc, at.left, at.top, at.right - at.left, at.bottom - at.top, source.get(), 0, 0, SRCAND);
}

}  // namespace

struct VividTree::Fonts {
    HFONT text = static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT));
    qv::framework::Font bold;  // the tree's font, bold
    int textHeight = 0;        // of the text font
};

void VividTree::PrepareFonts(HDC dc, Fonts& fonts) const {
    HFONT treeFont = GetFont();
    LOGFONTA description{};
    if (GetObjectA(treeFont ? treeFont : fonts.text, sizeof description, &description)) {
        description.lfWeight = FW_BOLD;
        fonts.bold.reset(CreateFontIndirectA(&description));
    }
    SelectScope font(dc, fonts.text);
    TEXTMETRICA metrics{};
    GetTextMetricsA(dc, &metrics);
    fonts.textHeight = metrics.tmHeight;
}

VividTree::VividTree()
    : m_collapsed(LoadGlyph(IDB_TREE_COLLAPSED)),
      m_expanded(LoadGlyph(IDB_TREE_EXPANDED)),
      m_unchecked(LoadGlyph(IDB_BOX_UNCHECKED)),
      m_checked(LoadGlyph(IDB_BOX_CHECKED)) {
    if (m_collapsed) m_glyphSize = qv::framework::BitmapSize(m_collapsed.get());
    if (m_unchecked) m_boxSize = qv::framework::BitmapSize(m_unchecked.get());
}

VividTree::~VividTree() = default;

void VividTree::SetItemBold(HTREEITEM item) {
    SetItemState(item, TVIS_BOLD, TVIS_BOLD);
}

VividTree::Record& VividTree::RecordOf(HTREEITEM item) {
    auto found = m_records.find(item);
    if (found != m_records.end()) return found->second;
    Record& made = m_records[item];
    made.colour = GetSysColor(COLOR_WINDOWTEXT);
    return made;
}

const VividTree::Record* VividTree::FindRecord(HTREEITEM item) const {
    auto found = m_records.find(item);
    return found == m_records.end() ? nullptr : &found->second;
}

void VividTree::SetItemTextColor(HTREEITEM item, COLORREF colour) {
    const bool made = !FindRecord(item);
    Record& record = RecordOf(item);
    if (made) record.showBox = FALSE;
    record.colour = colour;
}

void VividTree::AttachItemWindow(HTREEITEM item, CWnd* window, BOOL deleteWithItem) {
    Record& record = RecordOf(item);
    if (record.window && record.window != window && !record.owned && record.window->GetSafeHwnd())
        record.window->ShowWindow(SW_HIDE);
    record.owned.reset(deleteWithItem ? window : nullptr);
    record.window = window;
    if (window && window->GetSafeHwnd()) window->ShowWindow(SW_HIDE);
}

void VividTree::DropRecord(HTREEITEM item) {
    auto found = m_records.find(item);
    if (found == m_records.end()) return;
    Record& record = found->second;
    if (!record.owned && record.window && record.window->GetSafeHwnd()) record.window->ShowWindow(SW_HIDE);
    m_records.erase(found);  // deletes an owned window
}

BOOL VividTree::GetCheck(HTREEITEM item) const {
    return CTreeCtrl::GetCheck(item);
}

BOOL VividTree::SetCheckRecursive(HTREEITEM item, BOOL check) {
    const BOOL result = CTreeCtrl::SetCheck(item, check);
    if (!check) {
        for (HTREEITEM up = GetParentItem(item); up; up = GetParentItem(up)) CTreeCtrl::SetCheck(up, FALSE);
    }
    auto down = [&](auto&& self, HTREEITEM parent) -> void {
        for (HTREEITEM child = GetChildItem(parent); child; child = GetNextSiblingItem(child)) {
            CTreeCtrl::SetCheck(child, check);
            self(self, child);
        }
    };
    down(down, item);
    Invalidate(FALSE);
    return result;
}

VividTree::Geometry VividTree::HorizontalGeometry() const {
    const RECT client = GetClientRect();
    Geometry geometry{client.right - client.left, client.left};
    SCROLLINFO info{};
    info.cbSize = sizeof info;
    info.fMask = SIF_ALL;
    if (!GetScrollInfo(m_hWnd, SB_HORZ, &info)) return geometry;
    geometry.paintedWidth = std::max<int>(info.nMax + 48, client.right - client.left);
    int d = info.nMax - static_cast<int>(info.nPage);
    if (d == 0) d = geometry.paintedWidth;
    geometry.offset = static_cast<int>(static_cast<double>(d + 46) / d * -info.nPos);
    return geometry;
}

void VividTree::LayoutRow(HDC dc, const Fonts& fonts, HTREEITEM item, RECT line, const Geometry& geometry,
                          RowLayout& layout) {
    layout = RowLayout();
    RECT row = line;
    row.left += geometry.offset;
    row.right = geometry.paintedWidth;
    layout.row = row;
    const int middle = (row.top + row.bottom) / 2;

    int depth = 0;
    for (HTREEITEM up = GetParentItem(item); up; up = GetParentItem(up)) ++depth;
    int x = row.left + depth * static_cast<int>(GetIndent());
    const bool root = GetParentItem(item) == nullptr;

    if (ItemHasChildren(item) || root) {
        layout.glyph = Box(x + 6, middle - m_glyphSize.cy / 2, m_glyphSize);
        x += m_glyphSize.cx + 6;
    } else {
        x += m_glyphSize.cx;
    }
    if (HIMAGELIST images = GetImageList(TVSIL_NORMAL)) {
        int image = -1, selected = -1;
        GetItemImage(item, image, selected);
        int cx = 0, cy = 0;
        if (image >= 0 && image < ImageList_GetImageCount(images) &&
            ImageList_GetIconSize(images, &cx, &cy)) {
            layout.image = Box(x + 6, middle - cy / 2, SIZE{cx, cy});
            x += cx + 6;
        }
    }
    const Record* record = FindRecord(item);
    if (!record || record->showBox) layout.box = Box(x + 6, middle - m_boxSize.cy / 2, m_boxSize);
    x += m_boxSize.cx + 6;

    // Wide text: a row may name a file the code page cannot carry.
    const std::wstring text = GetItemTextW(item);
    const bool bold = (GetItemState(item, TVIS_BOLD) & TVIS_BOLD) != 0;
    SIZE extent{0, 0};
    {
        SelectScope font(dc, bold && fonts.bold ? fonts.bold.get() : fonts.text);
        GetTextExtentPoint32W(dc, text.c_str(), static_cast<int>(text.size()), &extent);
    }
    layout.textWidth = extent.cx;
    layout.text =
        RECT{x + 6, row.top + (row.bottom - row.top) / 2 - fonts.textHeight / 2, row.right - 2, row.bottom};
    if (extent.cx > layout.text.right - layout.text.left) layout.text.right = layout.text.left + extent.cx;

    int roomEnd = layout.text.right;
    if (root && GetItemData(item) != 0) {
        const RECT client = GetClientRect();
        layout.count = RECT{client.right - 90, layout.text.top, client.right, row.bottom};
        roomEnd = layout.count.left - 6;
    }
    if (record && record->window && record->window->GetSafeHwnd()) {
        const RECT own = record->window->GetWindowRect();
        const int width = own.right - own.left;
        const int left = layout.text.left + layout.textWidth + 6;
        if (roomEnd - left >= width) layout.window = RECT{left, layout.text.top, left + width, row.bottom};
    }
}

template <typename Visit>
void VividTree::ForEachRow(HDC dc, const Fonts& fonts, const Geometry& geometry, Visit visit) {
    HTREEITEM item = GetFirstVisibleItem();
    RECT line{};
    if (!item || !GetItemRect(item, &line, FALSE)) return;
    const int height = GetItemHeight();
    const RECT client = GetClientRect();
    while (item) {
        RowLayout layout;
        LayoutRow(dc, fonts, item, line, geometry, layout);
        visit(item, layout);
        if (line.bottom >= client.bottom) break;
        item = GetNextVisibleItem(item);
        OffsetRect(&line, 0, height);
    }
}

bool VividTree::GetRowLayout(HTREEITEM item, RowLayout& layout) {
    qv::framework::ClientDC dc(m_hWnd);
    Fonts fonts;
    PrepareFonts(dc.get(), fonts);
    bool found = false;
    ForEachRow(dc.get(), fonts, HorizontalGeometry(), [&](HTREEITEM row, const RowLayout& rowLayout) {
        if (row == item && !found) {
            layout = rowLayout;
            found = true;
        }
    });
    return found;
}

BOOL VividTree::OnEraseBkgnd(HDC dc) {
    Invalidate(FALSE);
    return TRUE;
}

void VividTree::OnPaint() {
    qv::framework::PaintDC paint(m_hWnd);
    Paint(paint.get());
}

void VividTree::Paint(HDC target) {
    const RECT client = GetClientRect();
    const Geometry geometry = HorizontalGeometry();
    const int height = client.bottom - client.top;
    if (geometry.paintedWidth <= 0 || height <= 0) return;
    qv::framework::MemoryDC dc(target);
    qv::framework::Bitmap surface(CreateCompatibleBitmap(target, geometry.paintedWidth, height));
    if (!surface) return;
    SelectScope keepSurface(dc.get(), surface.get());
    HFONT treeFont = GetFont();
    SelectScope keepFont(dc.get(), treeFont ? treeFont : GetStockObject(DEFAULT_GUI_FONT));
    SetBkMode(dc.get(), TRANSPARENT);

    TRIVERTEX corners[2] = {};
    corners[0].x = geometry.offset;
    corners[0].y = 0;
    corners[0].Red = static_cast<COLOR16>(GetRValue(kGradientLeft) << 8);
    corners[0].Green = static_cast<COLOR16>(GetGValue(kGradientLeft) << 8);
    corners[0].Blue = static_cast<COLOR16>(GetBValue(kGradientLeft) << 8);
    corners[1].x = geometry.offset + geometry.paintedWidth;
    corners[1].y = height;
    corners[1].Red = static_cast<COLOR16>(GetRValue(kGradientRight) << 8);
    corners[1].Green = static_cast<COLOR16>(GetGValue(kGradientRight) << 8);
    corners[1].Blue = static_cast<COLOR16>(GetBValue(kGradientRight) << 8);
    GRADIENT_RECT span{0, 1};
    GradientFill(dc.get(), corners, 2, &span, 1, GRADIENT_FILL_RECT_H);

    Fonts fonts;
    PrepareFonts(dc.get(), fonts);
    SelectScope keepText(dc.get(), fonts.text);
    const COLORREF defaultColour = GetTextColor(dc.get());

    const bool showSelection = GetFocus() == m_hWnd || (GetStyle() & TVS_SHOWSELALWAYS);
    const HTREEITEM selected = GetSelectedItem();
    HIMAGELIST images = GetImageList(TVSIL_NORMAL);
    int shading = 1;
    std::set<CWnd*> placed;

    ForEachRow(dc.get(), fonts, geometry, [&](HTREEITEM item, const RowLayout& layout) {
        const bool root = GetParentItem(item) == nullptr;
        if (root && shading % 2 == 0) {
            qv::framework::Brush grey(CreateSolidBrush(kShading));
            FillRect(dc.get(), &layout.row, grey.get());
        }
        if (!IsRectEmpty(&layout.glyph)) {
            const bool open = (GetItemState(item, TVIS_EXPANDED) & TVIS_EXPANDED) != 0;
            PutGlyph(dc.get(), open ? m_expanded.get() : m_collapsed.get(), layout.glyph);
        }
        if (!IsRectEmpty(&layout.image)) {
            int image = 0, selectedImage = 0;
            GetItemImage(item, image, selectedImage);
            ImageList_Draw(images, image, dc.get(), layout.image.left, layout.image.top, ILD_TRANSPARENT);
        }
        if (!IsRectEmpty(&layout.box))
            PutGlyph(dc.get(), GetCheck(item) ? m_checked.get() : m_unchecked.get(), layout.box);

        const Record* record = FindRecord(item);
        const std::wstring text = GetItemTextW(item);
        const bool bold = (GetItemState(item, TVIS_BOLD) & TVIS_BOLD) != 0;
        {
            SelectScope font(dc.get(), bold && fonts.bold ? fonts.bold.get() : fonts.text);
            RECT at = layout.text;
            if (item == selected && showSelection) {
                SetTextColor(dc.get(), GetSysColor(COLOR_HIGHLIGHTTEXT));
                SetBkColor(dc.get(), GetSysColor(COLOR_HIGHLIGHT));
                SetBkMode(dc.get(), OPAQUE);
            } else {
                SetTextColor(dc.get(), record ? record->colour : defaultColour);
                SetBkMode(dc.get(), TRANSPARENT);
            }
            DrawTextW(dc.get(), text.c_str(), static_cast<int>(text.size()), &at,
                      DT_LEFT | DT_SINGLELINE | DT_NOPREFIX);
            SetBkMode(dc.get(), TRANSPARENT);
        }
        if (!IsRectEmpty(&layout.count)) {
            char count[32];
            wsprintfA(count, "%d Items", static_cast<int>(GetItemData(item)));
            SelectScope font(dc.get(), fonts.bold ? fonts.bold.get() : fonts.text);
            SetTextColor(dc.get(), kCountColour);
            RECT at = layout.count;
            DrawTextA(dc.get(), count, -1, &at, DT_RIGHT | DT_SINGLELINE | DT_NOPREFIX);
            ++shading;
        }
        if (record && record->window && !IsRectEmpty(&layout.window)) {
            record->window->SetWindowPos(
                nullptr, layout.window.left, layout.window.top, layout.window.right - layout.window.left,
                layout.window.bottom - layout.window.top, SWP_NOZORDER | SWP_NOACTIVATE | SWP_SHOWWINDOW);
            record->window->Invalidate();  // it draws over the rows once they are on the screen
            placed.insert(record->window);
        }
    });
    // Windows of rows that are not painted now (or have no room) stay hidden.
    for (auto& [item, record] : m_records) {
        if (record.window && !placed.count(record.window) && record.window->GetSafeHwnd() &&
            record.window->IsWindowVisible())
            record.window->ShowWindow(SW_HIDE);
    }
    BitBlt(target, 0, 0, geometry.paintedWidth, height, dc.get(), 0, 0, SRCCOPY);
}

void VividTree::HideVisibleWindows() {
    for (HTREEITEM item = GetFirstVisibleItem(); item; item = GetNextVisibleItem(item)) {
        const Record* record = FindRecord(item);
        if (record && record->window && record->window->GetSafeHwnd()) record->window->ShowWindow(SW_HIDE);
    }
}

void VividTree::NotifyCheckChanged(HTREEITEM item) {
    VividTreeCheckNotify notice{};
    notice.hdr.hwndFrom = m_hWnd;
    notice.hdr.idFrom = static_cast<UINT_PTR>(GetDlgCtrlID());
    notice.hdr.code = kVividTreeCheckChanged;
    notice.item = item;
    ::SendMessageA(GetParent(), WM_NOTIFY, notice.hdr.idFrom, reinterpret_cast<LPARAM>(&notice));
}

void VividTree::OnLButtonDown(UINT flags, POINT point) {
    HTREEITEM hit = nullptr;
    RowLayout at;
    {
        qv::framework::ClientDC dc(m_hWnd);
        Fonts fonts;
        PrepareFonts(dc.get(), fonts);
        ForEachRow(dc.get(), fonts, HorizontalGeometry(), [&](HTREEITEM item, const RowLayout& layout) {
            if (!hit && point.y >= layout.row.top && point.y < layout.row.bottom) {
                hit = item;
                at = layout;
            }
        });
    }
    if (!hit || point.x < at.row.left || point.x >= at.row.right) return;

    if (PtInRect(&at.glyph, point)) {
        HideVisibleWindows();
        const bool open = (GetItemState(hit, TVIS_EXPANDED) & TVIS_EXPANDED) != 0;
        Expand(hit, open ? TVE_COLLAPSE : TVE_EXPAND);
        Invalidate(FALSE);
    } else if (PtInRect(&at.box, point)) {
        SetCheckRecursive(hit, !GetCheck(hit));
        NotifyCheckChanged(hit);
    } else if (point.x >= at.text.left && point.x < at.row.right && point.y >= at.text.top &&
               point.y < at.row.bottom) {
        if (hit == GetSelectedItem()) {
            HideVisibleWindows();
            Expand(hit, TVE_EXPAND);
            Invalidate(FALSE);
        } else {
            SelectItem(hit);
        }
    }
    SetFocus();
}

void VividTree::OnVScroll(UINT code, UINT pos, HWND bar) {
    HideVisibleWindows();
    CTreeCtrl::OnVScroll(code, pos, bar);
}

BOOL VividTree::OnMouseWheel(UINT flags, short delta, POINT screenPoint) {
    HideVisibleWindows();
    return CTreeCtrl::OnMouseWheel(flags, delta, screenPoint);
}

void VividTree::OnKeyDown(UINT key, UINT repeat, UINT flags) {
    if (key != VK_UP && key != VK_DOWN) {
        CTreeCtrl::OnKeyDown(key, repeat, flags);
        return;
    }
    // One row per press; the control's own handling would move a second time.
    HTREEITEM from = GetSelectedItem();
    if (!from) from = GetFirstVisibleItem();
    if (!from) return;
    HTREEITEM to = key == VK_UP ? GetPrevVisibleItem(from) : GetNextVisibleItem(from);
    if (to) SelectItem(to);
}

void VividTree::OnDestroy() {
    // The rows' windows go before the rows do (their notifications may find no one to reflect to).
    for (auto& [item, record] : m_records) {
        if (!record.owned && record.window && record.window->GetSafeHwnd())
            record.window->ShowWindow(SW_HIDE);
    }
    m_records.clear();
    CTreeCtrl::OnDestroy();
}

bool VividTree::OnReflectedNotify(NMHDR* header, LRESULT* result) {
    switch (header->code) {
        case TVN_ITEMEXPANDINGA:
        case TVN_ITEMEXPANDINGW:
            HideVisibleWindows();
            *result = 0;
            return true;
        case TVN_DELETEITEMA:
        case TVN_DELETEITEMW:
            // The item handle sits at the same place in both character forms.
            DropRecord(reinterpret_cast<NMTREEVIEWA*>(header)->itemOld.hItem);
            *result = 0;
            return true;
        default:
            return false;
    }
}

HBRUSH VividTree::OnCtlColor(HDC dc, HWND control, UINT type) {
    if (type != CTLCOLOR_STATIC) return CTreeCtrl::OnCtlColor(dc, control, type);
    // Windows on the rows (links) draw their text straight over the rows.
    SetBkMode(dc, TRANSPARENT);
    return static_cast<HBRUSH>(GetStockObject(NULL_BRUSH));
}
