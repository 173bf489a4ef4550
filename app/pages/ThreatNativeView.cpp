#include "app/pages/ThreatNativeView.h"

#include <cstdlib>
#include <cstring>

using qv::app::ThreatElementKind;

namespace {

constexpr int kMargin = 10;
constexpr int kNameTop = 6;
constexpr int kPictureTop = 32;
constexpr int kPictureWidth = 279;
constexpr int kPictureHeight = 126;
constexpr int kCategoryTop = 162;
constexpr int kLinkTop = 188;
constexpr int kRowHeight = 22;
constexpr char kHtmlResourceType[] = "%2323/%23";

bool Is(const char* id, const char* name) {
    return id && std::strcmp(id, name) == 0;
}

}  // namespace

namespace qv::app {

UINT HtmlResourceIdOf(const std::string& address) {
    if (address.compare(0, 6, "res://") != 0) return 0;
    const size_t type = address.rfind(kHtmlResourceType);
    if (type == std::string::npos || type == 0 || address[type - 1] != '/') return 0;
    const std::string digits = address.substr(type + std::strlen(kHtmlResourceType));
    if (digits.empty() || digits.size() > 5 || digits.find_first_not_of("0123456789") != std::string::npos)
        return 0;
    const unsigned long id = std::strtoul(digits.c_str(), nullptr, 10);
    return id > 0 && id <= 0xFFFF ? static_cast<UINT>(id) : 0;
}

}  // namespace qv::app

void ThreatNativeView::Build() {
    ModifyStyle(0, WS_CLIPCHILDREN);
    m_bold.reset(
        CreateFontA(-16, 0, 0, 0, FW_BOLD, 0, 0, 0, ANSI_CHARSET, 0, 0, CLEARTYPE_QUALITY, 0, "Arial"));
    m_linkFont.reset(
        CreateFontA(-12, 0, 0, 0, FW_BOLD, 0, 0, 0, ANSI_CHARSET, 0, 0, CLEARTYPE_QUALITY, 0, "Arial"));
    m_white.reset(CreateSolidBrush(RGB(255, 255, 255)));
    const RECT picture = PictureRect();
    m_picture.CreateEx(0, "STATIC", "", WS_CHILD, picture, m_hWnd, 1);
    m_link.CreateEx(0, "STATIC", "View Full Threat Report", WS_CHILD | WS_VISIBLE | SS_NOTIFY,
                    RECT{kMargin, kLinkTop, kMargin + 200, kLinkTop + 16}, m_hWnd, 2);
    m_link.SetLinkFont(m_linkFont.get());
    m_link.ModifyLinkStyle(CHyperLink::kUnderline, CHyperLink::kHoverColour);
}

RECT ThreatNativeView::PictureRect() const {
    const RECT client = GetClientRect();
    const int left = (client.right - kPictureWidth) / 2;
    return RECT{left, kPictureTop, left + kPictureWidth, kPictureTop + kPictureHeight};
}

void ThreatNativeView::Reset() {
    m_name.clear();
    m_category.clear();
    m_pictureText.clear();
    m_pictureId = 0;
    if (m_picture.GetSafeHwnd()) {
        m_picture.UnLoad();
        m_picture.ShowWindow(SW_HIDE);
    }
    m_link.SetURL("");
    if (m_hWnd) Invalidate();
}

bool ThreatNativeView::HasElement(const char* id, ThreatElementKind kind) {
    if (Is(id, qv::app::kThreatNameElement) || Is(id, qv::app::kThreatCategoryElement))
        return kind == ThreatElementKind::kText;
    if (Is(id, qv::app::kThreatImageElement)) return kind == ThreatElementKind::kImage;
    if (Is(id, qv::app::kThreatReportElement)) return kind == ThreatElementKind::kLink;
    return false;
}

bool ThreatNativeView::SetElementText(const char* id, const std::string& text) {
    if (Is(id, qv::app::kThreatNameElement)) {
        m_name = text;
    } else if (Is(id, qv::app::kThreatCategoryElement)) {
        m_category = text;
    } else {
        return false;
    }
    if (m_hWnd) Invalidate();
    return true;
}

bool ThreatNativeView::SetElementImage(const char* id, const std::string& source,
                                       const std::string& alternative) {
    if (!Is(id, qv::app::kThreatImageElement) || !m_picture.GetSafeHwnd()) return false;
    const UINT resource = qv::app::HtmlResourceIdOf(source);
    if (resource == 0 || !m_picture.LoadResource(resource, RT_HTML)) return false;
    m_pictureId = resource;
    m_pictureText = alternative;
    m_picture.SetWindowText(alternative.c_str());
    const RECT picture = PictureRect();
    m_picture.MoveWindow(picture.left, picture.top, picture.right - picture.left,
                         picture.bottom - picture.top);
    m_picture.Draw();
    m_picture.ShowWindow(SW_SHOW);
    return true;
}

bool ThreatNativeView::SetElementLink(const char* id, const std::string& address) {
    if (!Is(id, qv::app::kThreatReportElement)) return false;
    m_link.SetURL(address.c_str());
    return true;
}

HBRUSH ThreatNativeView::OnCtlColor(HDC dc, HWND control, UINT type) {
    if (type == CTLCOLOR_STATIC && m_white) {
        SetBkColor(dc, RGB(255, 255, 255));
        return m_white.get();
    }
    return CStatic::OnCtlColor(dc, control, type);
}

void ThreatNativeView::DrawField(HDC dc, int top, const char* label, const std::string& value) {
    const RECT client = GetClientRect();
    RECT at{kMargin, top, client.right - kMargin, top + kRowHeight};
    SetTextColor(dc, kLabelColour);
    DrawTextA(dc, label, -1, &at, DT_LEFT | DT_SINGLELINE | DT_NOPREFIX | DT_VCENTER);
    SIZE extent{};
    GetTextExtentPoint32A(dc, label, static_cast<int>(std::strlen(label)), &extent);
    at.left += extent.cx + 6;
    SetTextColor(dc, kValueColour);
    DrawTextA(dc, value.c_str(), static_cast<int>(value.size()), &at,
              DT_LEFT | DT_SINGLELINE | DT_NOPREFIX | DT_VCENTER | DT_END_ELLIPSIS);
}

void ThreatNativeView::OnPaint() {
    qv::framework::PaintDC paint(m_hWnd);
    const RECT client = GetClientRect();
    FillRect(paint.get(), &client, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
    qv::framework::SelectScope font(
        paint.get(), m_bold ? static_cast<HGDIOBJ>(m_bold.get()) : GetStockObject(DEFAULT_GUI_FONT));
    SetBkMode(paint.get(), TRANSPARENT);
    DrawField(paint.get(), kNameTop, "Detection Name:", m_name);
    DrawField(paint.get(), kCategoryTop, "Category:", m_category);
}
