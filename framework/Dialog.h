// CDialog: a dialog made from a template resource, modal or modeless.
//
// Creation loads the template from the resource module, lets the object patch
// the template's style (`PreCreateDialog`) and creates the window from the
// patched copy. The window is linked on WM_INITDIALOG: `PreSubclassWindow` runs,
// the framework's procedure takes over the window (so every message goes
// through the one dispatch of CWnd) and `OnInitDialog` runs.
//
// The modal loop is the framework's own: `DoModal` disables the owner (also an
// owner of another thread), creates the dialog, shows it unless `OnInitDialog`
// already ended it, and pumps the thread's messages, offering each one to
// `PreTranslateMessage` from its target window up through the ancestors, until
// `EndDialog`. Then it enables the owner again, destroys the window and returns
// the result. A WM_QUIT ends the loop and is posted again for the outer loop.
//
// `EndDialog` on a modeless dialog hides it and records the result.
//
// Keyboard: the base `PreTranslateMessage` gives the dialog's keyboard
// messages to IsDialogMessage, so Enter presses the default button (IDOK) and
// Escape sends IDCANCEL; `OnOK` and `OnCancel` end the dialog.
#pragma once

#include <atomic>
#include <string>
#include <vector>

#include "framework/Window.h"

class CDialog;

// The direction of one data exchange, handed to DoDataExchange.
struct CDataExchange {
    CDialog* dialog;
    bool saveAndValidate;  // true: controls -> members; false: members -> controls
};

// Links `control` to the dialog's child `id` (subclassing it) the first time;
// later exchanges leave it alone. A missing child raises the framework's
// invalid-argument error.
void BindControl(CDataExchange* dx, int id, CWnd& control);

class CDialog : public CWnd {
  public:
    explicit CDialog(UINT templateId = 0, CWnd* parent = nullptr);
    CDialog(const char* templateName, CWnd* parent);

    // Runs the dialog modally; returns the value given to EndDialog, or -1 when
    // the dialog could not be created.
    virtual INT_PTR DoModal();
    // Creates the dialog modelessly as a child or owned popup of `parent`
    // (null: the parent given to the constructor). Template id 0 uses the one
    // given to the constructor (or the template name).
    bool Create(UINT templateId = 0, HWND parent = nullptr);
    // Ends a modal dialog's loop with `result`; hides a modeless dialog. Safe to
    // call from OnInitDialog and from another thread.
    void EndDialog(int result);
    bool IsEnded() const { return m_ended; }
    // True while DoModal runs the dialog's loop.
    bool IsModal() const { return m_modal; }
    int GetResult() const { return m_result; }

    // Patches the template's style and extended style before the window exists.
    virtual void PreCreateDialog(DWORD& style, DWORD& exStyle) {}
    virtual BOOL OnInitDialog();
    virtual void DoDataExchange(CDataExchange* dx) {}
    // Runs DoDataExchange; false when it raised an error (logged).
    bool UpdateData(bool saveAndValidate = true);
    virtual void OnOK();
    virtual void OnCancel();

    BOOL PreTranslateMessage(MSG* msg) override;
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;

    void SetParentWindow(HWND parent) { m_parentWindow = parent; }
    HWND GetParentWindow() const { return m_parentWindow; }

    // Pumps messages until `done` turns true or WM_QUIT arrives (then posted
    // again); each message walks PreTranslateMessage first. Returns false on WM_QUIT.
    static bool RunMessageLoop(const std::atomic<bool>& done);

  protected:
    UINT m_templateId;
    std::string m_templateName;
    HWND m_parentWindow;

  private:
    bool CreateFromTemplate(UINT templateId, HWND parent);
    bool LoadTemplate(UINT templateId, std::vector<unsigned char>& copy) const;
    static INT_PTR CALLBACK StaticDialogProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

    bool m_modal = false;
    std::atomic<bool> m_ended{false};
    int m_result = -1;
};
