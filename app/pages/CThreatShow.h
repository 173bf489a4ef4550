// CThreatShow: the threat information window, a popup that shows the name,
// category and level of one threat of the scan results, with a link to the
// full threat report. The main window makes it (hidden) with its pages; the
// scan page's results open it. This version carries the window's template,
// skin and addresses; its view is still to come. The close button hides it.
#pragma once

#include <string>
#include <vector>

#include "ui/SubDialog.h"

class CThreatShow : public CSubDialog {
  public:
    explicit CThreatShow(CWnd* container);

    void SetPageAddress(std::string address) { m_pageAddress = std::move(address); }
    void SetLevelPictures(std::vector<std::string> addresses) { m_levelPictures = std::move(addresses); }
    void SetReportAddress(std::string address) { m_reportAddress = std::move(address); }
    const std::string& GetPageAddress() const { return m_pageAddress; }
    const std::vector<std::string>& GetLevelPictures() const { return m_levelPictures; }
    const std::string& GetReportAddress() const { return m_reportAddress; }

    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;

  private:
    std::string m_pageAddress;
    std::vector<std::string> m_levelPictures;
    std::string m_reportAddress;
};
