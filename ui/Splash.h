// Splash: the skinned, shaped, layered window that fades in while the program
// loads its definitions and fades out afterwards. The main window creates it
// modelessly (hidden and fully transparent), calls ShowAndFadeIn, and later
// FadeOutAndClose; nothing else closes it (Cancel and Escape do nothing).
#pragma once

#include <windows.h>

#include <string>

#include "ui/BitmapDialog.h"
#include "ui/PictureEx.h"

namespace qv::ui {

// Steps of the fade-in and the fade-out.
constexpr int kSplashFadeInSteps = 300;   // steps 1 .. 300
constexpr int kSplashFadeOutSteps = 101;  // steps 0 .. 100

// The alpha after fade-in step `step` (1 .. 300): (step / 3) x 255 / 100 in
// integers, so 0 for the first two steps and 255 at the last.
int SplashFadeInAlpha(int step);
// The alpha of fade-out step `step` (0 .. 100): 255 down by 2.55 a step to 0.
int SplashFadeOutAlpha(int step);

}  // namespace qv::ui

class Splash : public CBitmapDialog {
  public:
    // `productName` titles the window ("<product> Running...").
    Splash(UINT templateId, CWnd* parent, std::string productName);

    void ShowAndFadeIn();
    void FadeOutAndClose();

    void DoDataExchange(CDataExchange* dx) override;
    BOOL OnInitDialog() override;
    void OnCancel() override {}

  private:
    CPictureEx m_picture;  // stays empty: no caller loads a picture into it
    std::string m_productName;
};
