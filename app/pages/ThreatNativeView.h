// ThreatNativeView: the threat page drawn by the program itself, for systems
// where the web page control cannot show it. It stands in the window at the
// place of the web view and is a threat document of its own, with the page's
// four elements:
//
//   "subtype"     the text after "Detection Name:"
//   "type"        the text after "Category:"
//   "image"       the level picture, taken from the program's own resources by
//                 its "res://<file>/%2323/%23<id>" address
//   "fullreport"  the "View Full Threat Report" link, opened through GotoURL
//
// Labels are bold black, values bold red on white, as on the web page.
#pragma once

#include <windows.h>

#include <string>

#include "app/pages/ThreatDocument.h"
#include "framework/Gdi.h"
#include "framework/Static.h"
#include "ui/HyperLink.h"
#include "ui/PictureEx.h"

class ThreatNativeView : public CStatic, public qv::app::IThreatDocument {
  public:
    static constexpr COLORREF kLabelColour = RGB(0x00, 0x00, 0x00);
    static constexpr COLORREF kValueColour = RGB(0xE3, 0x37, 0x4D);

    // Makes the picture and the link inside the (bound) control.
    void Build();
    // Empties the texts, forgets the picture and the link's address.
    void Reset();

    bool HasElement(const char* id, qv::app::ThreatElementKind kind) override;
    bool SetElementText(const char* id, const std::string& text) override;
    bool SetElementImage(const char* id, const std::string& source, const std::string& alternative) override;
    bool SetElementLink(const char* id, const std::string& address) override;

    const std::string& GetName() const { return m_name; }
    const std::string& GetCategory() const { return m_category; }
    // The resource id of the picture shown (0: none) and its text.
    UINT GetPictureId() const { return m_pictureId; }
    const std::string& GetPictureText() const { return m_pictureText; }
    CHyperLink& ReportLink() { return m_link; }
    CPictureEx& Picture() { return m_picture; }

  protected:
    BOOL OnEraseBkgnd(HDC dc) override { return TRUE; }
    void OnPaint() override;
    HBRUSH OnCtlColor(HDC dc, HWND control, UINT type) override;

  private:
    void DrawField(HDC dc, int top, const char* label, const std::string& value);
    RECT PictureRect() const;

    std::string m_name;
    std::string m_category;
    std::string m_pictureText;
    UINT m_pictureId = 0;
    qv::framework::Font m_bold;
    qv::framework::Font m_linkFont;
    qv::framework::Brush m_white;
    CPictureEx m_picture;
    CHyperLink m_link;
};

namespace qv::app {
// The resource id an address of the form "res://<file>/%2323/%23<id>" names
// (an HTML resource of the program's own file); 0 for any other address.
UINT HtmlResourceIdOf(const std::string& address);
}  // namespace qv::app
