// QI: the quarantine and ignore-list page (page 3): one check-box list in two
// views. The main window's quarantine and ignore-list buttons choose the view;
// the button of the view on screen is the one disabled while the page shows.
//
// Ignore view: the engine's ignore list, one row per item (category, threat
// name, object); "Remove Checked" deletes the checked items from the engine's
// list, from the last row up so the indexes of the rows still to come stay
// valid, and saves the list.
//
// Package view: the quarantine packages in the data folder's "Quarantine"
// (QuarantinePackages.h), read from disk at every listing; "View Content"
// shows the records of the selected package (OK goes back), "Restore Checked"
// restores the checked packages through the engine and "Remove Checked"
// deletes them. A restore never loses an item: records are sent newest item
// first and newest package first; a package goes only when every one of its
// records was restored; from a package that stays only the records that were
// restored are deleted, so a second attempt sends only what is left. Records
// the engine could not restore (unreadable, or of a type it does not know)
// are never sent and keep their package.
//
// With the engine in the service, the packages lie in the service's data
// folder, where the program deletes nothing: the service marks what went back
// (the list passes over it) and removes a package once it is wholly restored.
// A package whose items all went back but that stays (other packages' lines
// of the same file still out, or an item still on its way in) is named in the
// restore's message, and "Remove Checked" says that the packages stay.
//
// Everything runs on the main window's thread; the engine is asked through
// the host's engine client.
#pragma once

#include <windows.h>

#include <memory>
#include <string>
#include <vector>

#include "app/pages/QuarantinePackages.h"
#include "ui/MyList.h"
#include "ui/SubDialog.h"

namespace qv::app {
class PageHost;
}

class QI : public CSubDialog {
  public:
    static constexpr int kIgnoreView = 1;
    static constexpr int kPackageView = 2;

    QI(CWnd* container, qv::app::PageHost& host);
    ~QI() override;

    // The quarantine view's navigation button (the page's own), and the ignore view's.
    void SetNavButton(HWND button) override;
    virtual void SetIgnoreNavButton(HWND button) { m_ignoreNavButton = button; }

    virtual void SetViewMode(int mode);
    int GetViewMode() const { return m_viewMode; }
    // True while the records of one package are shown (package view).
    bool InRecordView() const { return m_recordView; }

    // --- the main window's set-up, per view ---
    void SetViewSkins(UINT packageView, UINT ignoreView);
    void SetListRects(const RECT& ignoreView, const RECT& packageView);
    void SetRemoveRects(const RECT& ignoreView, const RECT& packageView);
    void SetHeaderFlags(bool ignoreView, bool packageView);

    // --- the views ---
    // The engine's ignore list, one row per item (item data: its index).
    void FillIgnoreList();
    // The packages on disk, one row per package (item data: its index in
    // Packages()); "NumberQuarantine" := the number of records of them all.
    void LoadPackages();
    // The records of the package of the selected row (command 1092), each by
    // its original name and place.
    void ShowPackageItems();
    // Back from the records to the package list (command 1058).
    void LeaveRecordView();
    // Restores the checked packages (command 311), once the user agreed to the
    // question that names how many items go back; "Objects removed" loses
    // what came back.
    void OnRestoreChecked();
    // That question: "Restore the 3 items of the checked package? ...".
    static std::string RestoreQuestionText(int items, int packages);
    // Removes the checked ignore items, or deletes the checked packages (command 323).
    void OnRemoveChecked();

    const std::vector<qv::app::QuarantinePackage>& Packages() const { return m_packages; }
    CMyList* List() const { return m_list.get(); }

    BOOL OnInitDialog() override;
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;

  protected:
    void OnShowWindow(BOOL show, UINT status) override;
    void OnDestroy() override;

    // What the record view shows of a record: type, the item's original name
    // and its original place.
    struct RecordRow {
        std::wstring type, name, place;
    };
    static RecordRow ShownRecord(const qv::app::PackageRecord& record);

  private:
    struct RestoreCount {
        int restored = 0;
        int kept = 0;
    };
    RestoreCount RestorePackage(std::size_t index);
    void DeletePackage(std::size_t index);
    void ApplyView();
    void SetColumns(std::initializer_list<std::pair<const char*, int>> columns);
    void DeleteColumns();
    void ShowControl(int id, bool show);
    std::vector<int> CheckedRows() const;
    std::string QuarantineFolder() const;
    // The packages lie in the engine service's data folder: the program deletes nothing there.
    bool PackagesOfTheService() const;
    // `style` names the message's sign (a partial failure: MB_ICONEXCLAMATION).
    void Message(const char* text, UINT style = MB_OK);

    qv::app::PageHost& m_host;
    int m_viewMode = kIgnoreView;
    bool m_recordView = false;
    std::vector<qv::app::QuarantinePackage> m_packages;
    std::unique_ptr<CMyList> m_list;
    HWND m_packageNavButton = nullptr;
    HWND m_ignoreNavButton = nullptr;
    UINT m_skins[3] = {0, 0, 0};  // by view mode
    RECT m_listRects[3] = {};
    RECT m_removeRects[3] = {};
    bool m_headerFlags[3] = {true, true, true};
};
