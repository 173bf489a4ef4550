// FileDetails: the version details of the program file in the selected row of the
// startup-program and browser-helper pages, in the page's four value fields (318 to
// 321, beside the labels 314 to 317): file name and file version, product name and
// product version, description, company. The file's version information is read from
// the file itself; its code is never loaded or run.
#pragma once

#include <windows.h>

#include <string>

#include "common/LibraryInfo.h"
#include "framework/Window.h"

namespace qv::tools {

// The number of labels (314 to 317) and of values (318 to 321).
constexpr int kDetailCount = 4;

// The four texts of `path`; with `read` false (or an empty path) all four read
// "<Not available>".
struct DetailTexts {
    std::string file, product, description, company;
};
DetailTexts DescribeFile(const std::string& path, const CLibraryInfo& info, bool read);

class FileDetails {
  public:
    // Gives the four labels their texts.
    static void SetLabels(CWnd& page);
    // Empties the four values; no row is shown.
    void Clear(CWnd& page);
    // Shows the details of `path` for row `row`, unless that row is shown already;
    // an empty path (a row that names no program file) shows "<Not available>".
    // The values are redrawn at once.
    void ShowRow(CWnd& page, int row, const std::string& path);
    int GetShownRow() const { return m_shownRow; }

  private:
    CLibraryInfo m_info;
    int m_shownRow = -1;
};

}  // namespace qv::tools
