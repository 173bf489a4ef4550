#include "ui/PictureButtonDlg.h"

CPictureButtonDlg::CPictureButtonDlg(int templateId, CWnd* parent, SkinSource skin)
    : CBitmapDialog(templateId == -1 ? 0 : static_cast<UINT>(templateId), parent, skin),
      m_pictureTemplateId(templateId) {}

bool CPictureButtonDlg::Create() {
    if (m_pictureTemplateId == -1 && m_templateName.empty()) return false;
    return CDialog::Create(0, m_parentWindow);
}

void CPictureButtonDlg::DoDataExchange(CDataExchange* dx) {
    CBitmapDialog::DoDataExchange(dx);
    for (auto& [id, button] : m_buttons) BindControl(dx, id, *button);
}

void CPictureButtonDlg::AddPictureButtons(const PictureButtonEntry* table) {
    if (!table) return;
    for (const PictureButtonEntry* e = table; e->id != 0; ++e) {
        m_buttons.emplace_back(e->id, std::make_unique<CxSkinButton>());
    }
    UpdateData(false);
    for (const PictureButtonEntry* e = table; e->id != 0; ++e) {
        CxSkinButton* button = FindPictureButton(e->id);
        if (!button || !button->GetSafeHwnd()) continue;
        if (e->normal != 0) {
            button->SetSkin(e->normal, e->down, e->over, e->disabled, e->mask, e->drawMode, e->border,
                            e->focusMargin);
            button->SetOwnerDraw(true);
        } else {
            button->SetOwnerDraw(false);
        }
        button->SetToolTipText(e->tooltip);
    }
}

CxSkinButton* CPictureButtonDlg::FindPictureButton(int id) const {
    for (auto it = m_buttons.rbegin(); it != m_buttons.rend(); ++it) {
        if (it->first == id) return it->second.get();
    }
    return nullptr;
}
