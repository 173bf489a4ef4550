// CPictureButtonDlg: a skinned dialog that is created modelessly from its
// template and can make its skinned buttons from a table.
#pragma once

#include <windows.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "ui/BitmapDialog.h"
#include "ui/SkinButton.h"

// One record of the table given to AddPictureButtons; id 0 ends the table. The
// fields after the id mean what they mean in SkinButtonEntry.
struct PictureButtonEntry {
    int id;
    UINT normal;
    UINT down;
    UINT over;
    UINT disabled;
    UINT mask;
    short drawMode;
    short border;
    short focusMargin;
    const char* tooltip;
};

class CPictureButtonDlg : public CBitmapDialog {
  public:
    // `templateId` -1 names the template by `m_templateName` (set by a derived class).
    explicit CPictureButtonDlg(int templateId, CWnd* parent = nullptr, SkinSource skin = {});

    // Creates the dialog modelessly as a child of its parent window; false
    // without a template.
    virtual bool Create();
    // Binds every button made by AddPictureButtons to its control.
    void DoDataExchange(CDataExchange* dx) override;
    // Makes one owned CxSkinButton per record, binds them, skins those with a
    // normal picture (owner-drawn) and leaves the others plain; every button
    // gets its tooltip. Call once the window exists.
    virtual void AddPictureButtons(const PictureButtonEntry* table);

    CxSkinButton* FindPictureButton(int id) const;

  private:
    std::vector<std::pair<int, std::unique_ptr<CxSkinButton>>> m_buttons;
    int m_pictureTemplateId;
};
