// CDirTreeCtrl: a tree of the machine's drives and folders with check boxes,
// for choosing where to scan. Folders are listed when their branch opens and
// forgotten when it closes, so memory and the image list follow what is open;
// check marks survive closing and reopening.
//
//   m_tree bound to a tree control with TVS_CHECKBOXES, then:
//   m_tree.DisplayTree(TRUE, FALSE);              // "Drives" with the local drives
//   ... the user checks drives and folders ...
//   std::vector<std::string> where;
//   m_tree.GetCheckedPaths(where);                // "C:\", "D:\Data\", ...
//
// A checked folder stands for everything below it. Only removable, fixed and
// CD-ROM drives are shown. Paths of folders end in "\". Listing goes through
// the installed drive source (ui/DriveSource.h).
//
// A click on an item's box gives its whole branch the new state and never
// changes its parents. Setting a state on a branch (by such a click or by
// SetCheckAll) also forgets the check marks remembered from closed branches
// below it, so "Deselect All" leaves nothing checked anywhere.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "framework/ImageList.h"
#include "framework/TreeCtrl.h"

class CDirTreeCtrl : public CTreeCtrl {
  public:
    CDirTreeCtrl() = default;

    // Builds the tree: (with `clear`) deletes every item, makes the image list,
    // inserts the root "Drives" and opens it. A control bound by data exchange
    // never sees its own creation, so its owner calls this once bound.
    void DisplayTree(BOOL clear, BOOL showFiles);
    // Every drive item with everything below it, then the root, gets `check`.
    void SetCheckAll(BOOL check);
    BOOL IsRootChecked() const;
    // Appends the checked locations: checked drives, else the highest checked
    // folders below them, then remembered ones whose branch is closed.
    void GetCheckedPaths(std::vector<std::string>& paths) const;
    // Checks the locations `paths` names (as GetCheckedPaths gives them): a
    // shown one with its branch, the others once their branch opens.
    void SetCheckedPaths(const std::vector<std::string>& paths);

    // The path an item stands for ("" for the root, "C:\" for a drive,
    // "C:\Windows\" for a folder, no "\" after a file).
    std::string GetItemPath(HTREEITEM item) const;
    // The item showing `path` now, or null.
    HTREEITEM FindItem(const std::string& path) const;
    const std::vector<std::string>& GetRememberedPaths() const { return m_remembered; }
    int GetImageCount() const { return m_images ? m_images.GetImageCount() : 0; }

  protected:
    void OnLButtonDown(UINT flags, POINT point) override;
    bool OnReflectedNotify(NMHDR* header, LRESULT* result) override;

  private:
    enum ItemKind : LPARAM { kPlaceholder = 0, kRoot = 1, kDrive = 2, kFolder = 3, kFile = 4 };

    ItemKind KindOf(HTREEITEM item) const;
    HTREEITEM InsertTagged(HTREEITEM parent, const std::string& text, ItemKind kind, int image, int selected);
    // Adds the closed and open icons of `path` to the image list; false (and
    // nothing added) when there are none.
    bool AddShellIcons(const std::string& path, int& closedImage, int& openImage);
    HTREEITEM InsertEntry(HTREEITEM parent, const std::string& text, ItemKind kind,
                          const std::string& iconPath, BOOL check);
    void InsertPlaceholder(HTREEITEM parent);
    bool HasOnlyPlaceholder(HTREEITEM item) const;
    void LoadBranch(HTREEITEM item);
    void UnloadBranch(HTREEITEM item);
    // Deletes the children of `item` and the images they own.
    void DeleteChildren(HTREEITEM item);
    void SetBranchCheck(HTREEITEM item, BOOL check);
    void Forget(const std::string& path);
    void CollectChecked(HTREEITEM item, std::vector<std::string>& paths) const;
    std::vector<HTREEITEM> Drives() const;

    std::vector<std::string> m_remembered;
    bool m_showFiles = false;
    std::string m_desktopPath;
    HTREEITEM m_root = nullptr;
    CImageList m_images;
    int m_rootImage = 0;
};
