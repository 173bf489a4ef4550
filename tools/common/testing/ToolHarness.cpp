#include "tools/common/testing/ToolHarness.h"

#include <commctrl.h>
#include <gtest/gtest.h>

#include <atomic>
#include <memory>

#include "bridge/CreateKYR.h"
#include "common/testing/TestFolders.h"
#include "framework/App.h"
#include "resources/ResourceIds.h"
#include "tcl/TclAnswer.h"
#include "tools/common/ToggleListPage.h"
#include "ui/ProgressThreadDlg.h"
#include "ui/RichLabel.h"

namespace qv::tools::testing {

// --- RecordingHost ---

bool RecordingHost::StartProgram(const std::string& application, const std::string& commandLine) {
    programs.emplace_back(application, commandLine);
    return true;
}

bool RecordingHost::RestartWindows() {
    ++restarts;
    return true;
}

int RecordingHost::ShowPlainMessage(HWND, const char* text, const char* caption, UINT) {
    plainMessages.push_back(std::string(caption ? caption : "") + ": " + (text ? text : ""));
    return IDOK;
}

// --- ScriptedEngine ---

ScriptedEngine::ScriptedEngine() : KYR(nullptr) {
    SetInterp(CreateInterp());
}

ScriptedEngine::~ScriptedEngine() {
    CloseAndWaitForThreads();
}

Tcl_Interp* ScriptedEngine::CreateInterp() {
    Tcl_Interp* interp = Tcl_CreateInterp();
    if (interp) Tcl_CreateCommand(interp, "unknown", &UnknownProc, this, nullptr);
    return interp;
}

void ScriptedEngine::Answer(const std::string& command, Handler handler) {
    std::lock_guard<std::mutex> guard(lock_);
    handlers_[command] = std::move(handler);
}

std::vector<ScriptedEngine::Call> ScriptedEngine::Calls() const {
    std::lock_guard<std::mutex> guard(lock_);
    return calls_;
}

int ScriptedEngine::UnknownProc(ClientData data, Tcl_Interp* interp, int argc, const char* argv[]) {
    auto* self = static_cast<ScriptedEngine*>(data);
    std::vector<std::string> words(argv + 1, argv + argc);
    Handler handler;
    {
        std::lock_guard<std::mutex> guard(self->lock_);
        self->calls_.push_back({words, GetCurrentThreadId()});
        if (!words.empty()) {
            auto found = self->handlers_.find(words[0]);
            if (found != self->handlers_.end()) handler = found->second;
        }
    }
    const Reply reply =
        handler ? handler(words)
                : Reply{TCL_ERROR, "invalid command name \"" + (words.empty() ? "" : words[0]) + "\""};
    SetTclResult(interp, reply.result);
    return reply.code;
}

// --- PageHarness ---

namespace {

std::atomic<int> g_harnessCount{0};
constexpr COLORREF kKeyColour = RGB(255, 0, 255);

// The main window's look: its skin, shape and page rectangle.
class MainLikeContainer : public CMultipartDlg {
  public:
    MainLikeContainer() : CMultipartDlg(IDD_MAIN_WINDOW) {}
    BOOL OnInitDialog() override {
        SetPageRect(14, 113, 731, 483);
        SetBitmap(IDB_MAIN_SKIN);
        SetShaped(TRUE);
        SetTransparentColor(kKeyColour);
        ApplyRegion();
        return CMultipartDlg::OnInitDialog();
    }
};

// A painted page shows more colours than this. The wait for a shown window to
// paint ends as soon as it has; its limit only tells "never" from "slowly".
constexpr size_t kPaintedColours = 16;
constexpr DWORD kPaintWaitMs = 30000;

using qv::testing::ColourCount;

}  // namespace

PageHarness::PageHarness() {
    const int number = g_harnessCount.fetch_add(1);
    char temp[MAX_PATH] = {};
    GetTempPathA(MAX_PATH, temp);
    scratch_ =
        std::string(temp) + "qvtools." + std::to_string(GetCurrentProcessId()) + "." + std::to_string(number);
    qv::testing::RemoveTree(scratch_);
    CreateDirectoryA(scratch_.c_str(), nullptr);
    host_.dataFolder = MakeFolder("data");
    container_ = std::make_unique<MainLikeContainer>();

    INITCOMMONCONTROLSEX classes{sizeof classes, ICC_WIN95_CLASSES};
    InitCommonControlsEx(&classes);
    qv::framework::InitRichEdit();
    SetToolkitSkinDefaults();
    qv::ui::RegisterRichLabelClass();  // the progress dialog's labels
    qv::ui::SetSkinMessageBoxHook([this](const qv::ui::SkinMessageRequest& request) {
        std::function<void(const qv::ui::SkinMessageRequest&)> act;
        std::function<void(HWND)> show;
        {
            std::lock_guard<std::mutex> guard(lock_);
            skinMessages_.push_back(request);
            act = std::move(onSkinMessage_);
            onSkinMessage_ = nullptr;
            show = std::move(showSkinMessage_);
            showSkinMessage_ = nullptr;
        }
        if (act) act(request);
        if (!show) return skinAnswer_;
        const std::string caption = request.caption;
        qv::testing::AnswerWhenShown answer(
            "the message box \"" + caption + "\"",
            [&caption] {
                const HWND dialog = FindThreadDialog(caption.c_str());
                return dialog && GetDlgItem(dialog, IDC_TEXT_AREA) ? dialog : nullptr;
            },
            show);
        return qv::ui::ShowSkinMessageWindow(request);
    });
}

PageHarness::~PageHarness() {
    container_.reset();
    qv::ui::SetSkinMessageBoxHook(nullptr);
    qv::testing::RemoveTree(scratch_);
}

std::string PageHarness::MakeFolder(const std::string& name) const {
    const std::string folder = scratch_ + "\\" + name;
    CreateDirectoryA(folder.c_str(), nullptr);
    return folder;
}

CMultipartDlg& PageHarness::Container() {
    return *container_;
}

std::vector<qv::ui::SkinMessageRequest> PageHarness::SkinMessages() const {
    std::lock_guard<std::mutex> guard(lock_);
    return skinMessages_;
}

void PageHarness::Run(CSubDialog& page, const PageLook& look, std::function<void(CMultipartDlg&)> during,
                      DWORD limitMs) {
    CMultipartDlg& container = *container_;
    qv::testing::RunModalWithin(
        container,
        [&] {
            page.SetPageMode(look.mode);
            page.SetParentWindow(container.GetSafeHwnd());  // made before the container's window
            if (!page.Create()) {
                ADD_FAILURE() << "the page could not be made";
                return;
            }
            page.ShowWindow(SW_HIDE);
            page.SetBitmap(look.skin);
            page.SetShaped(look.mode == kPagePopup ? TRUE : FALSE);
            page.SetTransparentColor(kKeyColour);
            page.ApplyRegion();
            if (look.buttons) page.AddPictureButtons(look.buttons);
            if (auto* list = dynamic_cast<ToggleListPage*>(&page); list && look.listRect)
                list->SetListRect(*look.listRect);
            container.AddPage(&page);
            container.SelectPage(0, false);
            container.UpdateWindow();
            qv::testing::PumpPending();
            during(container);
            page.DestroyWindow();
        },
        limitMs);
}

void PageHarness::Click(HWND parent, int id) {
    PostMessageA(parent, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED),
                 reinterpret_cast<LPARAM>(GetDlgItem(parent, id)));
}

void PageHarness::Screenshot(HWND window, const char* name) {
    // A window shown a moment ago may not have drawn itself yet: its picture is taken
    // once it has (a window that never draws still fails below). Under Wine an owner
    // that takes the focus late can end up stacked above its own popup page; the user
    // sees the popup above its owner, and so does the picture.
    qv::testing::Capture capture;
    qv::testing::PumpUntil(
        [&] {
            if (GetWindow(window, GW_OWNER))
                SetWindowPos(window, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
            capture = qv::testing::CaptureWindow(window);
            return ColourCount(capture) > kPaintedColours;
        },
        kPaintWaitMs);
    qv::testing::SaveScreenshot(capture, name, kPaintedColours + 1);
}

namespace {
struct DialogSearch {
    const char* title;
    HWND found;
};
BOOL CALLBACK MatchDialog(HWND window, LPARAM parameter) {
    auto* search = reinterpret_cast<DialogSearch*>(parameter);
    char className[16] = {}, title[256] = {};
    GetClassNameA(window, className, sizeof className);
    GetWindowTextA(window, title, sizeof title);
    if (IsWindowVisible(window) && lstrcmpA(className, "#32770") == 0 &&
        lstrcmpA(title, search->title) == 0) {
        search->found = window;
        return FALSE;
    }
    return TRUE;
}
}  // namespace

std::string TestProgramFolder() {
    char path[MAX_PATH] = {};
    GetModuleFileNameA(nullptr, path, MAX_PATH);
    const std::string program = path;
    return program.substr(0, program.find_last_of('\\'));
}

std::unique_ptr<qv::bridge::IKYR> MakeEngineInProcess(const std::string& folder) {
    const std::string tests = TestProgramFolder();
    const std::string bin = tests.substr(0, tests.find_last_of('\\')) + "\\bin";
    const std::string engine = folder + "\\Dunmareler.dll";
    if (!CopyFileA((bin + "\\Dunmareler.dll").c_str(), engine.c_str(), FALSE)) return nullptr;
    std::unique_ptr<qv::bridge::IKYR> bridge;
    if (qv::bridge::CreateKYR(bridge, nullptr, engine.c_str()) != 0) return nullptr;
    return bridge;
}

HWND FindThreadDialog(const char* title) {
    DialogSearch search{title, nullptr};
    EnumThreadWindows(GetCurrentThreadId(), MatchDialog, reinterpret_cast<LPARAM>(&search));
    return search.found;
}

void SetToolkitSkinDefaults() {
    const COLORREF white = RGB(255, 255, 255);
    CSkinMessageDlg::SetDefaultSkinBitmap(IDB_DIALOG_SKIN);
    CSkinMessageDlg::SetDefaultYesButtonSkin(IDB_YES, IDB_YES, IDB_YES, IDB_YES, 0);
    CSkinMessageDlg::SetDefaultNoButtonSkin(IDB_NO, IDB_NO, IDB_NO, IDB_YES, 0);
    CSkinMessageDlg::SetDefaultOkButtonSkin(IDB_OK, IDB_OK_DOWN, IDB_OK_DOWN, IDB_OK, 0);
    CSkinMessageDlg::SetDefaultCloseButtonSkin(IDB_CLOSE, IDB_CLOSE_DOWN, IDB_CLOSE_DOWN, IDB_CLOSE_DOWN, 0);
    CSkinMessageDlg::SetDefaultCaptionLayout(RECT{38, 8, 420, 31}, white);
    CSkinMessageDlg::SetDefaultCloseButtonRect(RECT{393, 0, 431, 20});
    CSkinMessageDlg::SetDefaultCheckBoxRect(RECT{30, 125, 47, 137});
    CSkinMessageDlg::SetDefaultCheckBoxTextRect(RECT{50, 124, 423, 138});
    CProgressThreadDlg::SetDefaultSkinBitmap(IDB_DIALOG_SKIN);
    CProgressThreadDlg::SetDefaultBarBitmap(IDB_BAR_ACTIVITY);
    CProgressThreadDlg::SetDefaultStatusLabel(RECT{35, 5, 200, 20}, white);
    CProgressThreadDlg::SetDefaultCancelButtonSkin(IDB_CANCEL_BUTTON, IDB_CANCEL_BUTTON_DOWN,
                                                   IDB_CANCEL_BUTTON_DOWN, IDB_CANCEL_BUTTON_DISABLED, 0);
}

}  // namespace qv::tools::testing
