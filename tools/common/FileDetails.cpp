#include "tools/common/FileDetails.h"

#include "resources/ResourceIds.h"
#include "tools/common/PageText.h"

namespace qv::tools {

namespace {
const char* const kLabels[kDetailCount] = {"File Name:", "Product Name:", "Description:", "Company:"};
}

DetailTexts DescribeFile(const std::string& path, const CLibraryInfo& info, bool read) {
    if (!read || path.empty()) return {kNotAvailable, kNotAvailable, kNotAvailable, kNotAvailable};
    const size_t slash = path.find_last_of('\\');
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    return {name + " (Version: " + info.versionText + ")",
            info.productName + " (Version: " + info.productVersion + ")", info.fileDescription,
            info.companyName};
}

void FileDetails::SetLabels(CWnd& page) {
    for (int i = 0; i < kDetailCount; ++i) SetFieldText(page, IDC_TOOL_DETAIL_LABEL_FIRST + i, kLabels[i]);
}

void FileDetails::Clear(CWnd& page) {
    for (int i = 0; i < kDetailCount; ++i) SetFieldText(page, IDC_TOOL_DETAIL_VALUE_FIRST + i, "");
    m_shownRow = -1;
}

void FileDetails::ShowRow(CWnd& page, int row, const std::string& path) {
    if (row == m_shownRow) return;
    bool read = false;
    if (!path.empty()) {
        m_info.SetFileName(path);
        read = m_info.Query();
    }
    const DetailTexts texts = DescribeFile(path, m_info, read);
    const std::string* values[kDetailCount] = {&texts.file, &texts.product, &texts.description,
                                               &texts.company};
    for (int i = 0; i < kDetailCount; ++i) {
        SetFieldText(page, IDC_TOOL_DETAIL_VALUE_FIRST + i, *values[i]);
        if (HWND field = page.GetDlgItem(IDC_TOOL_DETAIL_VALUE_FIRST + i))
            ::RedrawWindow(field, nullptr, nullptr, RDW_ERASE | RDW_INVALIDATE | RDW_UPDATENOW);
    }
    m_shownRow = row;
}

}  // namespace qv::tools
