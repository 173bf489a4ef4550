#include "ui/DirTreeCtrl.h"

#include <shlobj.h>

#include <algorithm>

#include "common/Handle.h"
#include "framework/Gdi.h"
#include "ui/DriveSource.h"

namespace {

bool SameText(const std::string& a, const std::string& b) {
    return lstrcmpiA(a.c_str(), b.c_str()) == 0;
}

// True when `path` is `at` or lies below it (folder paths end in "\").
bool AtOrBelow(const std::string& path, const std::string& at) {
    if (at.empty()) return true;
    if (path.size() < at.size() || !SameText(path.substr(0, at.size()), at)) return false;
    return path.size() == at.size() || at.back() == '\\' || path[at.size()] == '\\';
}

bool ShownDriveType(UINT type) {
    return type == DRIVE_REMOVABLE || type == DRIVE_FIXED || type == DRIVE_CDROM;
}

// Switches a window's redrawing off for a scope, then redraws it whole.
class RedrawOff {
  public:
    explicit RedrawOff(HWND window) : window_(window) { SendMessageA(window_, WM_SETREDRAW, FALSE, 0); }
    RedrawOff(const RedrawOff&) = delete;
    RedrawOff& operator=(const RedrawOff&) = delete;
    ~RedrawOff() {
        SendMessageA(window_, WM_SETREDRAW, TRUE, 0);
        RedrawWindow(window_, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW);
    }

  private:
    HWND window_;
};

}  // namespace

void CDirTreeCtrl::DisplayTree(BOOL clear, BOOL showFiles) {
    m_showFiles = showFiles != FALSE;
    if (clear) {
        DeleteAllItems();
        m_root = nullptr;
    }
    SetImageList(nullptr, TVSIL_NORMAL);

    char desktop[MAX_PATH] = {};
    qv::CoTaskMemory<LPITEMIDLIST> list;
    if (SUCCEEDED(SHGetSpecialFolderLocation(nullptr, CSIDL_DESKTOP, list.Receive())) && list)
        SHGetPathFromIDListA(list.get(), desktop);
    m_desktopPath = desktop;

    const int cx = GetSystemMetrics(SM_CXSMICON), cy = GetSystemMetrics(SM_CYSMICON);
    m_images.Create(cx, cy, ILC_COLOR24, 50, 50);
    m_images.SetBkColor(GetSysColor(COLOR_WINDOW));
    {
        qv::framework::ClientDC screen(nullptr);
        qv::framework::Bitmap blank(CreateCompatibleBitmap(screen.get(), cx, cy));
        {
            qv::framework::MemoryDC memory(screen.get());
            qv::framework::SelectScope select(memory.get(), blank.get());
            RECT all{0, 0, cx, cy};
            FillRect(memory.get(), &all, GetSysColorBrush(COLOR_WINDOW));
        }
        m_images.Add(blank.get());
    }
    HINSTANCE self = GetModuleHandleA(nullptr);
    qv::framework::Icon desktopIcon(ExtractIconA(self, "shell32.dll", 34));
    qv::framework::Icon computerIcon(ExtractIconA(self, "shell32.dll", 15));
    auto usable = [](const qv::framework::Icon& icon) { return reinterpret_cast<UINT_PTR>(icon.get()) > 1; };
    m_rootImage = 0;
    if (usable(desktopIcon) && m_images.AddIcon(desktopIcon.get()) >= 0) {
        if (usable(computerIcon)) m_rootImage = std::max(0, m_images.AddIcon(computerIcon.get()));
    } else {
        int closed = 0;
        AddShellIcons(m_desktopPath, closed, m_rootImage);
    }

    m_root = InsertTagged(TVI_ROOT, "Drives", kRoot, m_rootImage, m_rootImage);
    InsertPlaceholder(m_root);
    SetImageList(m_images.get(), TVSIL_NORMAL);
    Expand(m_root, TVE_EXPAND);
    // A first programmatic expansion may or may not notify, by the control's version.
    if (HasOnlyPlaceholder(m_root)) LoadBranch(m_root);
}

CDirTreeCtrl::ItemKind CDirTreeCtrl::KindOf(HTREEITEM item) const {
    return static_cast<ItemKind>(GetItemData(item));
}

HTREEITEM CDirTreeCtrl::InsertTagged(HTREEITEM parent, const std::string& text, ItemKind kind, int image,
                                     int selected) {
    TVINSERTSTRUCTA insert{};
    insert.hParent = parent;
    insert.hInsertAfter = TVI_LAST;
    insert.item.mask = TVIF_TEXT | TVIF_IMAGE | TVIF_SELECTEDIMAGE | TVIF_PARAM;
    insert.item.pszText = const_cast<char*>(text.c_str());
    insert.item.iImage = image;
    insert.item.iSelectedImage = selected;
    insert.item.lParam = kind;
    return reinterpret_cast<HTREEITEM>(SendMessage(TVM_INSERTITEMA, 0, reinterpret_cast<LPARAM>(&insert)));
}

void CDirTreeCtrl::InsertPlaceholder(HTREEITEM parent) {
    InsertTagged(parent, "", kPlaceholder, 0, 0);
}

bool CDirTreeCtrl::AddShellIcons(const std::string& path, int& closedImage, int& openImage) {
    HICON closed = nullptr, open = nullptr;
    if (!qv::ui::CurrentDriveSource()->ShellIcons(path, closed, open)) return false;
    const qv::Icon closedIcon(closed), openIcon(open);  // the list keeps copies
    const int first = m_images.AddIcon(closed);
    const int second = first >= 0 ? m_images.AddIcon(open) : -1;
    if (second < 0) {
        if (first >= 0) m_images.Remove(first);
        return false;
    }
    closedImage = first;
    openImage = second;
    return true;
}

bool CDirTreeCtrl::HasOnlyPlaceholder(HTREEITEM item) const {
    HTREEITEM child = GetChildItem(item);
    return child && KindOf(child) == kPlaceholder && !GetNextSiblingItem(child);
}

HTREEITEM CDirTreeCtrl::InsertEntry(HTREEITEM parent, const std::string& text, ItemKind kind,
                                    const std::string& iconPath, BOOL check) {
    int image = 0, selected = 0;  // the blank image when the item has no icons of its own
    AddShellIcons(iconPath, image, selected);
    HTREEITEM item = InsertTagged(parent, text, kind, image, selected);
    if (!item) return nullptr;
    SetCheck(item, check);
    if (kind != kFile) InsertPlaceholder(item);
    return item;
}

std::vector<HTREEITEM> CDirTreeCtrl::Drives() const {
    std::vector<HTREEITEM> drives;
    if (!m_root) return drives;
    for (HTREEITEM child = GetChildItem(m_root); child; child = GetNextSiblingItem(child)) {
        if (KindOf(child) == kDrive) drives.push_back(child);
    }
    return drives;
}

void CDirTreeCtrl::LoadBranch(HTREEITEM item) {
    RedrawOff quiet(m_hWnd);
    DeleteChildren(item);
    const BOOL check = GetCheck(item);
    const std::shared_ptr<qv::ui::IDriveSource> source = qv::ui::CurrentDriveSource();
    if (item == m_root) {
        for (const std::string& drive : source->DriveStrings()) {
            if (ShownDriveType(source->DriveType(drive))) InsertEntry(item, drive, kDrive, drive, check);
        }
    } else {
        const std::string folder = GetItemPath(item);
        std::vector<qv::ui::FolderEntry> entries;
        source->ListFolder(folder, entries);
        for (const qv::ui::FolderEntry& entry : entries) {
            if (entry.name == "." || entry.name == "..") continue;
            if (!entry.isFolder && !m_showFiles) continue;
            InsertEntry(item, entry.name, entry.isFolder ? kFolder : kFile,
                        folder + entry.name + (entry.isFolder ? "\\" : ""), check);
        }
    }
    for (const std::string& path : m_remembered) {
        if (HTREEITEM found = FindItem(path)) SetCheck(found, TRUE);
    }
}

void CDirTreeCtrl::UnloadBranch(HTREEITEM item) {
    RedrawOff quiet(m_hWnd);
    DeleteChildren(item);
    InsertPlaceholder(item);
}

void CDirTreeCtrl::DeleteChildren(HTREEITEM item) {
    // The images the branch's items own (each drive, folder or file item owns
    // its two), collected before the items go.
    std::vector<int> removed;
    auto collect = [&](auto&& self, HTREEITEM parent) -> void {
        for (HTREEITEM child = GetChildItem(parent); child; child = GetNextSiblingItem(child)) {
            self(self, child);
            int image = 0, selected = 0;
            if (KindOf(child) >= kDrive && GetItemImage(child, image, selected) && image > 0) {
                removed.push_back(image);
                removed.push_back(selected);
            }
        }
    };
    collect(collect, item);
    while (HTREEITEM child = GetChildItem(item)) DeleteItem(child);
    if (removed.empty()) return;

    std::sort(removed.begin(), removed.end());
    for (auto it = removed.rbegin(); it != removed.rend(); ++it) m_images.Remove(*it);
    // Every other item's images move down by the number removed below them.
    auto below = [&](int index) {
        return static_cast<int>(std::lower_bound(removed.begin(), removed.end(), index) - removed.begin());
    };
    auto renumber = [&](auto&& self, HTREEITEM parent) -> void {
        for (HTREEITEM child = GetChildItem(parent); child; child = GetNextSiblingItem(child)) {
            int image = 0, selected = 0;
            if (KindOf(child) >= kDrive && GetItemImage(child, image, selected) && image > 0)
                SetItemImage(child, image - below(image), selected - below(selected));
            self(self, child);
        }
    };
    renumber(renumber, TVI_ROOT);
}

void CDirTreeCtrl::SetBranchCheck(HTREEITEM item, BOOL check) {
    SetCheck(item, check);
    for (HTREEITEM child = GetChildItem(item); child; child = GetNextSiblingItem(child)) {
        SetBranchCheck(child, check);
    }
}

void CDirTreeCtrl::Forget(const std::string& path) {
    m_remembered.erase(std::remove_if(m_remembered.begin(), m_remembered.end(),
                                      [&](const std::string& r) { return AtOrBelow(r, path); }),
                       m_remembered.end());
}

void CDirTreeCtrl::SetCheckAll(BOOL check) {
    for (HTREEITEM drive : Drives()) SetBranchCheck(drive, check);
    if (m_root) SetCheck(m_root, check);
    Forget("");
}

BOOL CDirTreeCtrl::IsRootChecked() const {
    return m_root ? GetCheck(m_root) : FALSE;
}

std::string CDirTreeCtrl::GetItemPath(HTREEITEM item) const {
    switch (KindOf(item)) {
        case kDrive:
            return GetItemText(item);
        case kFolder:
            return GetItemPath(GetParentItem(item)) + GetItemText(item) + "\\";
        case kFile:
            return GetItemPath(GetParentItem(item)) + GetItemText(item);
        default:
            return std::string();
    }
}

HTREEITEM CDirTreeCtrl::FindItem(const std::string& path) const {
    if (!m_root) return nullptr;
    std::vector<std::string> parts;
    size_t start = 0;
    const std::string bounded = path.substr(0, MAX_PATH);
    while (start <= bounded.size()) {
        size_t end = bounded.find('\\', start);
        if (end == std::string::npos) end = bounded.size();
        if (end > start) parts.push_back(bounded.substr(start, end - start));
        start = end + 1;
    }
    HTREEITEM item = m_root;
    for (size_t i = 0; i < parts.size(); ++i) {
        const std::string wanted = i == 0 ? parts[0] + "\\" : parts[i];
        HTREEITEM match = nullptr;
        for (HTREEITEM child = GetChildItem(item); child && !match; child = GetNextSiblingItem(child)) {
            if (KindOf(child) != kPlaceholder && SameText(GetItemText(child), wanted)) match = child;
        }
        if (!match) return nullptr;
        item = match;
    }
    return item;
}

void CDirTreeCtrl::CollectChecked(HTREEITEM item, std::vector<std::string>& paths) const {
    for (HTREEITEM child = GetChildItem(item); child; child = GetNextSiblingItem(child)) {
        if (KindOf(child) == kPlaceholder) continue;
        if (GetCheck(child)) {
            paths.push_back(GetItemPath(child));
        } else if (GetChildItem(child)) {
            CollectChecked(child, paths);
        }
    }
}

void CDirTreeCtrl::GetCheckedPaths(std::vector<std::string>& paths) const {
    for (HTREEITEM drive : Drives()) {
        if (GetCheck(drive)) {
            paths.push_back(GetItemPath(drive));
        } else {
            CollectChecked(drive, paths);
        }
    }
    for (const std::string& remembered : m_remembered) {
        if (!FindItem(remembered)) paths.push_back(remembered);
    }
}

void CDirTreeCtrl::SetCheckedPaths(const std::vector<std::string>& paths) {
    for (const std::string& path : paths) {
        if (path.empty()) continue;
        if (HTREEITEM item = FindItem(path)) {
            SetBranchCheck(item, TRUE);
        } else if (std::find(m_remembered.begin(), m_remembered.end(), path) == m_remembered.end()) {
            m_remembered.push_back(path);
        }
    }
}

void CDirTreeCtrl::OnLButtonDown(UINT flags, POINT point) {
    UINT where = 0;
    HTREEITEM item = HitTest(point, &where);
    if (item && item != m_root && (where & TVHT_ONITEMSTATEICON)) {
        // The control toggles the item itself; its branch takes the new state now.
        const BOOL state = GetCheck(item);
        SetBranchCheck(item, !state);
        SetCheck(item, state);
        Forget(GetItemPath(item));
    }
    CTreeCtrl::OnLButtonDown(flags, point);
}

bool CDirTreeCtrl::OnReflectedNotify(NMHDR* header, LRESULT* result) {
    if (header->code != TVN_ITEMEXPANDEDA && header->code != TVN_ITEMEXPANDEDW) return false;
    // The item handle sits at the same place in both character forms.
    HTREEITEM item = reinterpret_cast<NMTREEVIEWA*>(header)->itemNew.hItem;
    *result = 0;
    if (!item) return true;
    if (GetItemState(item, TVIS_EXPANDED) & TVIS_EXPANDED) {
        if (HasOnlyPlaceholder(item)) LoadBranch(item);
    } else {
        std::vector<std::string> checked;
        GetCheckedPaths(checked);
        m_remembered = std::move(checked);
        UnloadBranch(item);
    }
    return true;
}
