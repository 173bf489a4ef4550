// CPictureStandIn: a static control that shows the first picture of a GIF
// resource, standing in for the toolkit's animated picture control until the
// main window switches to it. It offers that control's calls (LoadResource,
// Draw, Stop, UnLoad), so the switch changes only the member's type.
#pragma once

#include <windows.h>

#include <ole2.h>
#include <olectl.h>

#include "framework/Static.h"

class CPictureStandIn : public CStatic {
  public:
    CPictureStandIn() = default;
    ~CPictureStandIn() override;

    // Loads resource `id` of type `type` from the program's module through the
    // system's picture loader and sizes the control to the picture. False, and
    // no picture, when it does not load.
    bool LoadResource(UINT id, const char* type);
    // Shows the loaded picture; false without one.
    bool Draw();
    // Stops showing the picture (the control keeps it for the next Draw).
    void Stop();
    // Frees the picture.
    void UnLoad();

    bool IsLoaded() const { return m_picture != nullptr; }
    bool IsDrawn() const { return m_drawn; }
    SIZE GetPictureSize() const { return m_size; }

  protected:
    void OnPaint() override;
    BOOL OnEraseBkgnd(HDC dc) override { return TRUE; }

  private:
    IPicture* m_picture = nullptr;
    SIZE m_size{0, 0};
    bool m_drawn = false;
};
