// BhoDialog: the browser-helper-object manager, a page of the main window. It lists
// the Browser Helper Objects that Internet Explorer loads (class identifiers under the
// machine's "Browser Helper Objects" key whose class has an "InprocServer32" library),
// shows the version details of the selected library and switches checked objects off
// (their keys move whole to "DisabledBHO") and back on, each through the engine's
// "ToggleObject BHO ...".
#pragma once

#include <string>
#include <vector>

#include "tools/common/ToggleListPage.h"

namespace qv::tools {

constexpr char kBhoKey[] = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Browser Helper Objects";
constexpr char kDisabledBhoKey[] = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Explorer\\DisabledBHO";

// One listed object: its class identifier and the library registered for it.
struct BhoEntry {
    std::string classId;
    std::string library;
};

// The subkeys of HKEY_LOCAL_MACHINE\path whose class, HKEY_CLASSES_ROOT
// "CLSID\<name>\InprocServer32", has a default string value, in the registry's order;
// every key is opened for reading only.
std::vector<BhoEntry> ReadBhoEntries(const char* path);

ToggleOutcome DisableBho(qv::bridge::IKYR* engine, const std::string& classId);
ToggleOutcome EnableBho(qv::bridge::IKYR* engine, const std::string& classId);

}  // namespace qv::tools

// The object list: a CMyList that takes its own item-changed notifications and does
// nothing with them.
class BhoList : public CMyList {
  protected:
    bool OnReflectedNotify(NMHDR* header, LRESULT* result) override;
};

class BhoDialog : public qv::tools::ToggleListPage {
  public:
    // The skinned buttons the main window gives the page, with their tool tips.
    static const PictureButtonEntry kPageButtons[];
    // Where the main window puts the list (page coordinates, pixels): as wide as the
    // texts above it, so the columns fit without scrolling.
    static constexpr RECT kListRect{27, 155, 707, 285};

    BhoDialog(CWnd* container, qv::tools::ToolHost& host);

    const std::vector<qv::tools::BhoEntry>& GetEntries() const { return m_entries; }

    BOOL OnInitDialog() override;

  protected:
    void ShowModeTexts(Mode mode) override;
    void FillList(Mode mode) override;
    std::string EmptyText() const override { return "No browser helper objects were found."; }
    void ClearEntries() override { m_entries.clear(); }
    qv::tools::ToggleOutcome ToggleEntry(LPARAM data, bool on) override;
    std::string EntryLabel(LPARAM data) const override;
    // The library as listed.
    std::string DetailsPath(int row) const override;

  private:
    const qv::tools::BhoEntry* EntryOf(LPARAM data) const;

    std::vector<qv::tools::BhoEntry> m_entries;
};
