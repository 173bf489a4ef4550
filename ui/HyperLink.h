// CHyperLink: a static text that opens a web address when clicked (or when
// Space is pressed while it has the focus), coloured like a link. A click and
// Space do the same: the click callback, then the address unless told not to.
//
//   m_link.SubclassDlgItem(IDC_REPORT_LINK, m_hWnd);   // or bound by data exchange
//   m_link.SetURL("https://example.com/report");
//   m_link.ModifyLinkStyle(0, CHyperLink::kHoverColour);
//   m_link.SetClickCallback([this](const std::string&) { ShowReport(); }, FALSE);  // only the callback
//
// Colours: red while the mouse is over it (with kHoverColour; the framework's
// hover tracking, `IsHovering`), teal while it is pressed or focused (unless
// kNoFocusColour), purple once visited, else blue.
// Addresses are opened through GotoURL (ui/UrlOpener.h), which opens only web
// and mail addresses.
#pragma once

#include <windows.h>

#include <functional>
#include <string>

#include "framework/Gdi.h"
#include "framework/Static.h"

class CHyperLink : public CStatic {
  public:
    // Link style bits.
    static constexpr DWORD kUnderline = 0x01;      // underlined, centred text
    static constexpr DWORD kHoverColour = 0x02;    // red while the mouse is over it
    static constexpr DWORD kFitToText = 0x04;      // the window takes the size of its text
    static constexpr DWORD kNeverOpen = 0x08;      // a click only calls the callback
    static constexpr DWORD kNoHandCursor = 0x20;   // the arrow stays
    static constexpr DWORD kNoFocusColour = 0x40;  // no teal while pressed or focused
    static constexpr DWORD kDefaultStyle = 0x15;   // underline, fit, and a bit nothing reads

    static constexpr COLORREF kLinkColour = RGB(0, 0, 255);
    static constexpr COLORREF kVisitedColour = RGB(128, 0, 128);
    static constexpr COLORREF kHoverLinkColour = RGB(255, 0, 0);
    static constexpr COLORREF kActiveColour = RGB(0, 128, 128);

    using ClickCallback = std::function<void(const std::string& address)>;

    CHyperLink();
    ~CHyperLink() override;

    // Called with the address on every click; `openToo` false keeps the click
    // from opening the address.
    void SetClickCallback(ClickCallback callback, BOOL openToo = TRUE);
    // style = add | (style without remove). A bit both removed and added fails
    // and changes nothing. With `redraw` and a window: an underline change
    // rebuilds the font and refits, adding kFitToText refits, removing
    // kHoverColour repaints.
    BOOL ModifyLinkStyle(DWORD remove, DWORD add, BOOL redraw = TRUE);
    DWORD GetLinkStyle() const { return m_style; }
    void SetURL(const char* address);
    const std::string& GetURL() const { return m_address; }
    void SetLinkText(const char* text);
    // Uses a copy of `font`, underlined by the style (the caller keeps its own).
    void SetLinkFont(HFONT font);

    bool IsVisited() const { return m_visited; }
    // The colour the text is drawn in now.
    COLORREF GetTextColour() const;

    void PreSubclassWindow() override;

  protected:
    LRESULT OnNcHitTest(POINT screenPoint) override { return HTCLIENT; }
    BOOL OnSetCursor(HWND window, UINT hitTest, UINT message) override;
    void OnMouseEnter() override;
    void OnMouseLeave() override;
    void OnLButtonDown(UINT flags, POINT point) override;
    void OnLButtonUp(UINT flags, POINT point) override;
    void OnSetFocus(HWND previous) override;
    void OnKillFocus(HWND next) override;
    void OnKeyDown(UINT key, UINT repeat, UINT flags) override;
    BOOL OnEraseBkgnd(HDC dc) override;
    void OnPaint() override;

  private:
    void BuildFont();
    void FitToText();
    void Paint(HDC dc);
    void Open();
    void Activate(bool mayOpen);
    // Hides the window, runs `change`, refits and shows it again.
    template <typename Change>
    void WhileHidden(Change change);

    bool m_pressed = false;
    bool m_visited = false;
    DWORD m_style = kDefaultStyle;
    std::string m_address;
    qv::framework::Font m_font;
    ClickCallback m_callback;
    bool m_openToo = true;
    HCURSOR m_hand = nullptr;  // the shared system cursor: never destroyed
};
