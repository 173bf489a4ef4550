// What the tool pages' tests share: a host that records what the pages start and
// restart, an engine client whose commands the test answers, and a page run inside a
// container window like the main window (its skin and page rectangle), driven from
// inside the container's modal loop. Skinned message boxes are answered (0 until
// AnswerSkinMessages says otherwise) and recorded. One harness at a time per process.
//
//   qv::tools::testing::PageHarness harness;
//   StartupManagerDialog page(&harness.Container(), harness.Host());
//   harness.Run(page, {kPageChild, IDB_STARTUP_SKIN, StartupManagerDialog::kPageButtons,
//                      &StartupManagerDialog::kListRect}, [&](CMultipartDlg& main) {
//       PageHarness::Click(page, IDC_STARTUP_REMOVE);
//       ASSERT_TRUE(qv::testing::PumpUntil([&] { return page.GetList()->GetItemCount() == 1; }));
//       PageHarness::Screenshot(main, "tools_startup_page");   // fails on a flat picture
//   });
#pragma once

#include <windows.h>

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "bridge/KYR.h"
#include "framework/testing/WindowHarness.h"
#include "tools/common/ToolHost.h"
#include "ui/MultipartDlg.h"
#include "ui/SkinMessageDlg.h"

namespace qv::tools::testing {

class RecordingHost : public ToolHost {
  public:
    qv::bridge::IKYR* GetEngine() override { return engine; }
    std::string GetProductName() override { return "Quellivarno"; }
    std::string GetDataFolder() override { return dataFolder; }
    bool DataFolderIsTheService() override { return serviceData; }
    bool StartProgram(const std::string& application, const std::string& commandLine) override;
    bool RestartWindows() override;
    int ShowPlainMessage(HWND owner, const char* text, const char* caption, UINT type) override;

    qv::bridge::IKYR* engine = nullptr;
    std::string dataFolder;
    bool serviceData = false;  // the data folder stands for the engine service's own
    std::vector<std::pair<std::string, std::string>> programs;  // application, command line
    int restarts = 0;
    std::vector<std::string> plainMessages;  // "caption: text"
};

// An engine client for the pages' tests: every command the test answers with
// Answer() runs the test's handler (on whichever thread evaluates it, worker clones
// included, which StartThread gives as with the engine in process); any other
// command is an error "invalid command name". Every call is recorded.
class ScriptedEngine : public qv::bridge::KYR {
  public:
    struct Reply {
        int code;
        std::string result;
    };
    using Handler = std::function<Reply(const std::vector<std::string>& words)>;
    struct Call {
        std::vector<std::string> words;
        DWORD thread;
    };

    ScriptedEngine();
    ~ScriptedEngine() override;

    void Answer(const std::string& command, Handler handler);
    std::vector<Call> Calls() const;

    Tcl_Interp* CreateInterp() override;

  private:
    static int UnknownProc(ClientData data, Tcl_Interp* interp, int argc, const char* argv[]);

    mutable std::mutex lock_;
    std::map<std::string, Handler> handlers_;
    std::vector<Call> calls_;
};

// A page's set-up in the container, as the main window does it: its mode (kPageChild
// or kPagePopup), skin, skinned buttons and, for a list page, the list's place.
struct PageLook {
    int mode;
    UINT skin;
    const PictureButtonEntry* buttons = nullptr;
    const RECT* listRect = nullptr;
};

class PageHarness {
  public:
    PageHarness();
    ~PageHarness();
    PageHarness(const PageHarness&) = delete;
    PageHarness& operator=(const PageHarness&) = delete;

    RecordingHost& Host() { return host_; }
    // The container the pages are made in (its window exists while Run runs).
    CMultipartDlg& Container();
    // A scratch folder of this harness (removed at the end) and a new folder below it.
    const std::string& Scratch() const { return scratch_; }
    std::string MakeFolder(const std::string& name) const;

    // Creates the page (made with Container() as its container) in a container window
    // like the main window, selects it and runs
    // `during` inside the container's loop once it has painted; the container ends
    // when `during` returns (or after `limitMs`, failing the test). Once per harness.
    void Run(CSubDialog& page, const PageLook& look, std::function<void(CMultipartDlg&)> during,
             DWORD limitMs = 60000);

    void AnswerSkinMessages(int answer) { skinAnswer_ = answer; }
    std::vector<qv::ui::SkinMessageRequest> SkinMessages() const;
    // Runs `act` when the next skinned message box is asked, inside the question (a
    // window of the test's may be looked at then).
    void OnNextSkinMessage(std::function<void(const qv::ui::SkinMessageRequest&)> act) {
        onSkinMessage_ = std::move(act);
    }
    // The next skinned message box is shown as the user sees it (still recorded):
    // `act` runs with its window once it shows and must answer it (press a
    // button); the box answers what the button says.
    void ShowNextSkinMessage(std::function<void(HWND dialog)> act) { showSkinMessage_ = std::move(act); }

    // Posts the button's click (BN_CLICKED with the button's window) to `parent`.
    static void Click(HWND parent, int id);
    // Captures the window, saves it as build/screenshots/<name> and fails the test when
    // the picture is nearly one flat colour.
    static void Screenshot(HWND window, const char* name);

  private:
    RecordingHost host_;
    std::unique_ptr<CMultipartDlg> container_;
    std::string scratch_;
    int skinAnswer_ = 0;
    std::function<void(const qv::ui::SkinMessageRequest&)> onSkinMessage_;
    std::function<void(HWND)> showSkinMessage_;
    mutable std::mutex lock_;
    std::vector<qv::ui::SkinMessageRequest> skinMessages_;
};

// The engine library in this process: Dunmareler.dll copied from the built programs
// folder into `folder` (no service beside it), loaded through the bridge factory. Null
// when it could not be made.
std::unique_ptr<qv::bridge::IKYR> MakeEngineInProcess(const std::string& folder);
// The folder of the running test program.
std::string TestProgramFolder();

// The current thread's visible top-level windows of the class "#32770" (dialogs) whose
// title is `title`, newest first.
HWND FindThreadDialog(const char* title);

// The skins and places the program gives the toolkit's message box and progress
// dialog at start-up (PageHarness sets them).
void SetToolkitSkinDefaults();

}  // namespace qv::tools::testing
