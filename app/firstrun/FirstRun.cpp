// QvFirstRun: watches a running windowed program of the product from outside.
//
//   QvFirstRun <program file> <title> <seconds> answer
//       When the program asks its first-run question (the Threat Watch, before the
//       main window shows), answers it "No"; then waits until the main window
//       shows and prints "main window <width>x<height>".
//   QvFirstRun <program file> <title> <seconds> question
//       Waits until the first-run question shows and leaves it there.
//
// The program's windows are the top-level windows of the processes whose image file
// is <program file> (its name, such as Quellivarno.exe). The question is a visible
// window of the program that has an owner and whose text, or a control's, names the
// Threat Watch; its answer "No" is the click of its button IDNO, or of IDCANCEL
// where it has no IDNO (the skinned message box's second button), or else closing
// it, whichever button is the default. The main window shows when it is the
// program's only visible top-level window: titled <title>, without owner, enabled,
// opaque, and so for half a second. Exit code 0 when done, 1 at the time-out (the
// program's visible windows are printed), 2 on wrong arguments.
#include <windows.h>

#include <psapi.h>

#include <cstdio>
#include <string>
#include <vector>

#include "common/Handle.h"

namespace {

constexpr DWORD kPollMs = 100;
constexpr DWORD kSteadyMs = 500;
constexpr DWORD kAnswerTimeoutMs = 5000;

struct ProgramWindow {
    HWND window;
    std::string title;
    bool owned;
};

std::string ImageFileName(DWORD processId) {
    qv::KernelHandle process(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, processId));
    char image[MAX_PATH + 1] = {};
    DWORD size = MAX_PATH;
    if (!process || !QueryFullProcessImageNameA(process.get(), 0, image, &size)) return std::string();
    std::string path(image, size);
    return path.substr(path.find_last_of('\\') + 1);
}

// The text of a window of another process, without waiting on a hung one.
std::string TextOf(HWND window) {
    char text[4096] = {};
    DWORD_PTR copied = 0;
    if (!SendMessageTimeoutA(window, WM_GETTEXT, sizeof(text), reinterpret_cast<LPARAM>(text),
                             SMTO_ABORTIFHUNG, kAnswerTimeoutMs, &copied))
        return std::string();
    return std::string(text, strnlen(text, sizeof(text)));
}

// The visible top-level windows of the program's processes.
std::vector<ProgramWindow> VisibleProgramWindows(const std::string& program) {
    struct Search {
        const std::string& program;
        std::vector<ProgramWindow> found;
    } search{program, {}};
    EnumWindows(
        [](HWND window, LPARAM parameter) -> BOOL {
            auto& s = *reinterpret_cast<Search*>(parameter);
            if (!IsWindowVisible(window)) return TRUE;
            DWORD processId = 0;
            GetWindowThreadProcessId(window, &processId);
            if (lstrcmpiA(ImageFileName(processId).c_str(), s.program.c_str()) != 0) return TRUE;
            char title[512] = {};
            GetWindowTextA(window, title, sizeof(title));
            s.found.push_back({window, title, GetWindow(window, GW_OWNER) != nullptr});
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&search));
    return search.found;
}

// True when the window or one of its controls names the first-run question.
bool IsFirstRunQuestion(const ProgramWindow& candidate) {
    if (!candidate.owned) return false;
    struct Search {
        bool found = false;
    } search;
    const auto names = [](const std::string& text) { return text.find("Threat Watch") != std::string::npos; };
    if (names(candidate.title)) return true;
    EnumChildWindows(
        candidate.window,
        [](HWND child, LPARAM parameter) -> BOOL {
            auto& s = *reinterpret_cast<Search*>(parameter);
            if (TextOf(child).find("Threat Watch") != std::string::npos) s.found = true;
            return !s.found;
        },
        reinterpret_cast<LPARAM>(&search));
    return search.found;
}

void AnswerNo(HWND question) {
    for (int button : {IDNO, IDCANCEL}) {
        if (HWND control = GetDlgItem(question, button)) {
            PostMessageA(question, WM_COMMAND, MAKEWPARAM(button, BN_CLICKED),
                         reinterpret_cast<LPARAM>(control));
            return;
        }
    }
    PostMessageA(question, WM_CLOSE, 0, 0);
}

bool IsOpaque(HWND window) {
    if (!(GetWindowLongA(window, GWL_EXSTYLE) & WS_EX_LAYERED)) return true;
    BYTE alpha = 255;
    DWORD flags = 0;
    return !GetLayeredWindowAttributes(window, nullptr, &alpha, &flags) || !(flags & LWA_ALPHA) ||
           alpha == 255;
}

// The main window when it shows alone, else null.
HWND ShownMainWindow(const std::vector<ProgramWindow>& windows, const std::string& title) {
    if (windows.size() != 1) return nullptr;
    const ProgramWindow& only = windows[0];
    if (only.owned || only.title != title || !IsWindowEnabled(only.window) || !IsOpaque(only.window))
        return nullptr;
    return only.window;
}

void PrintWindows(const std::vector<ProgramWindow>& windows) {
    std::printf("the program shows %zu window(s):\n", windows.size());
    for (const ProgramWindow& w : windows) {
        RECT r{};
        GetWindowRect(w.window, &r);
        std::printf("  \"%s\" %ldx%ld%s%s\n", w.title.c_str(), r.right - r.left, r.bottom - r.top,
                    w.owned ? " owned" : "", IsFirstRunQuestion(w) ? " (the first-run question)" : "");
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 5) {
        std::fprintf(stderr, "usage: QvFirstRun <program file> <title> <seconds> answer|question\n");
        return 2;
    }
    const std::string program = argv[1], title = argv[2], mode = argv[4];
    const ULONGLONG deadline = GetTickCount64() + std::strtoul(argv[3], nullptr, 10) * 1000ull;
    if (mode != "answer" && mode != "question") return 2;
    bool answered = false;
    HWND steady = nullptr;
    ULONGLONG steadySince = 0;
    std::vector<ProgramWindow> windows;
    while (GetTickCount64() < deadline) {
        windows = VisibleProgramWindows(program);
        for (const ProgramWindow& w : windows) {
            if (!IsFirstRunQuestion(w)) continue;
            if (mode == "question") {
                std::printf("first run: the Threat Watch question shows\n");
                return 0;
            }
            if (!answered) {
                AnswerNo(w.window);
                answered = true;
                std::printf("first run: the Threat Watch question was answered No\n");
            }
        }
        HWND main = mode == "answer" ? ShownMainWindow(windows, title) : nullptr;
        if (main != steady) {
            steady = main;
            steadySince = GetTickCount64();
        } else if (main && GetTickCount64() - steadySince >= kSteadyMs) {
            // Whatever the window had queued (its painting among it) is handled first.
            DWORD_PTR answer = 0;
            SendMessageTimeoutA(main, WM_NULL, 0, 0, SMTO_ABORTIFHUNG, kAnswerTimeoutMs, &answer);
            RECT r{};
            GetWindowRect(main, &r);
            std::printf("main window %ldx%ld\n", r.right - r.left, r.bottom - r.top);
            std::fflush(stdout);
            return 0;
        }
        Sleep(kPollMs);
    }
    std::printf("time-out: %s\n", mode == "question" ? "no first-run question" : "no main window");
    PrintWindows(windows);
    return 1;
}
