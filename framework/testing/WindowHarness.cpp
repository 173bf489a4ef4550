#include "framework/testing/WindowHarness.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <unordered_set>

#include "framework/Gdi.h"
#include "framework/Log.h"

namespace qv::testing {
namespace {

thread_local std::map<UINT_PTR, std::function<void()>> t_actions;

void CALLBACK RunAction(HWND, UINT, UINT_PTR id, DWORD) {
    KillTimer(nullptr, id);
    auto found = t_actions.find(id);
    if (found == t_actions.end()) return;
    std::function<void()> action = std::move(found->second);
    t_actions.erase(found);
    try {  // a timer procedure is called by the system: nothing may leave it
        action();
    } catch (...) {
        framework::LogCurrentException("a test action");
    }
}

}  // namespace

void RunSoon(std::function<void()> action, UINT delayMs) {
    UINT_PTR id = SetTimer(nullptr, 0, delayMs, RunAction);
    if (id) t_actions[id] = std::move(action);
}

bool PumpUntil(const std::function<bool()>& done, DWORD limitMs) {
    DWORD start = GetTickCount();
    while (!done()) {
        if (GetTickCount() - start > limitMs) return done();
        MSG msg;
        while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&msg);
            DispatchMessageA(&msg);
        }
        if (!done()) MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
    }
    return true;
}

void PumpPending() {
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
    }
}

namespace {

// The pixels of one window as it drew them (its own surface, whatever covers it).
std::vector<DWORD> WindowPixels(HWND window, int width, int height) {
    std::vector<DWORD> pixels;
    framework::WindowDC source(window);
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = -height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    framework::Bitmap dib(CreateDIBSection(source.get(), &info, DIB_RGB_COLORS, &bits, nullptr, 0));
    if (!dib) return pixels;
    framework::MemoryDC memory(source.get());
    {
        framework::SelectScope select(memory.get(), dib.get());
        BitBlt(memory.get(), 0, 0, width, height, source.get(), 0, 0, SRCCOPY);
        GdiFlush();
    }
    const auto* p = static_cast<const DWORD*>(bits);
    pixels.assign(p, p + static_cast<size_t>(width) * height);
    return pixels;
}

// Which pixels of the window its region keeps (all of them without a region).
std::vector<bool> RegionMask(HWND window, int width, int height) {
    std::vector<bool> mask(static_cast<size_t>(width) * height, true);
    framework::Region region(CreateRectRgn(0, 0, 0, 0));
    int kind = GetWindowRgn(window, region.get());
    if (kind != SIMPLEREGION && kind != COMPLEXREGION) return mask;
    DWORD size = GetRegionData(region.get(), 0, nullptr);
    std::vector<unsigned char> data(size);
    auto* header = reinterpret_cast<RGNDATA*>(data.data());
    if (!size || GetRegionData(region.get(), size, header) != size) return mask;
    std::fill(mask.begin(), mask.end(), false);
    const auto* rects = reinterpret_cast<const RECT*>(header->Buffer);
    for (DWORD i = 0; i < header->rdh.nCount; ++i) {
        for (int y = std::max(0L, rects[i].top); y < std::min<long>(height, rects[i].bottom); ++y) {
            for (int x = std::max(0L, rects[i].left); x < std::min<long>(width, rects[i].right); ++x) {
                mask[static_cast<size_t>(y) * width + x] = true;
            }
        }
    }
    return mask;
}

BOOL CALLBACK CollectOwnWindow(HWND window, LPARAM list) {
    DWORD process = 0;
    GetWindowThreadProcessId(window, &process);
    if (process == GetCurrentProcessId() && IsWindowVisible(window)) {
        reinterpret_cast<std::vector<HWND>*>(list)->push_back(window);
    }
    return TRUE;
}

}  // namespace

Capture CaptureWindow(HWND window) {
    Capture capture;
    RedrawWindow(window, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW);
    PumpPending();
    GdiFlush();
    RECT target{};
    GetWindowRect(window, &target);
    capture.width = target.right - target.left;
    capture.height = target.bottom - target.top;
    if (capture.width <= 0 || capture.height <= 0) return Capture{};
    capture.shown = IsWindowVisible(window) != FALSE;
    // What the screen shows there, made from this process's own windows only
    // (tests of other programs may show windows at the same place): the empty
    // desktop is black, then each visible top-level window from the bottom of
    // the Z order up, inside its region.
    capture.pixels.assign(static_cast<size_t>(capture.width) * capture.height, RGB(0, 0, 0));
    std::vector<HWND> windows;
    EnumWindows(CollectOwnWindow, reinterpret_cast<LPARAM>(&windows));  // top first
    for (auto it = windows.rbegin(); it != windows.rend(); ++it) {
        RECT r{};
        GetWindowRect(*it, &r);
        RECT overlap{};
        if (!IntersectRect(&overlap, &r, &target)) continue;
        int w = r.right - r.left, h = r.bottom - r.top;
        std::vector<DWORD> pixels = WindowPixels(*it, w, h);
        if (pixels.empty()) continue;
        std::vector<bool> mask = RegionMask(*it, w, h);
        for (int y = overlap.top; y < overlap.bottom; ++y) {
            for (int x = overlap.left; x < overlap.right; ++x) {
                size_t local = static_cast<size_t>(y - r.top) * w + (x - r.left);
                if (!mask[local]) continue;
                DWORD bgra = pixels[local];
                capture.pixels[static_cast<size_t>(y - target.top) * capture.width + (x - target.left)] =
                    RGB((bgra >> 16) & 0xFF, (bgra >> 8) & 0xFF, bgra & 0xFF);
            }
        }
    }
    return capture;
}

COLORREF ReadClientPixel(HWND window, int x, int y) {
    framework::ClientDC dc(window);
    return GetPixel(dc.get(), x, y);
}

size_t ColourCount(const Capture& capture) {
    return std::unordered_set<COLORREF>(capture.pixels.begin(), capture.pixels.end()).size();
}

namespace {

// The one check of every saved picture.
void CheckPainted(const Capture& capture, const char* name, size_t minimumColours) {
    if (capture.width <= 0 || capture.height <= 0 || capture.pixels.empty()) {
        ADD_FAILURE() << name << ": the capture is empty (no window, or no size)";
        return;
    }
    if (!capture.shown) {
        ADD_FAILURE() << name << ": the window was not shown when it was captured";
        return;
    }
    const size_t colours = ColourCount(capture);
    if (colours < std::max<size_t>(minimumColours, 2)) {
        ADD_FAILURE() << name << ": the capture is flat (" << colours << " colour"
                      << (colours == 1 ? "" : "s") << ", at least " << std::max<size_t>(minimumColours, 2)
                      << " expected)";
    }
}

}  // namespace

std::string SaveScreenshot(const Capture& capture, const char* name, size_t minimumColours) {
    CheckPainted(capture, name, minimumColours);
    char folder[MAX_PATH] = {};
    DWORD length = GetEnvironmentVariableA("QV_SCREENSHOT_DIR", folder, sizeof folder);
    if (length == 0 || length >= sizeof folder || capture.width <= 0) return std::string();
    CreateDirectoryA(folder, nullptr);
    std::string path = std::string(folder) + "\\" + name + ".bmp";
    qv::CFile file(std::fopen(path.c_str(), "wb"));
    if (!file) return std::string();
    const int rowBytes = (capture.width * 3 + 3) & ~3;
    BITMAPFILEHEADER header{};
    BITMAPINFOHEADER info{};
    info.biSize = sizeof info;
    info.biWidth = capture.width;
    info.biHeight = capture.height;  // bottom-up
    info.biPlanes = 1;
    info.biBitCount = 24;
    info.biCompression = BI_RGB;
    info.biSizeImage = static_cast<DWORD>(rowBytes) * capture.height;
    header.bfType = 0x4D42;
    header.bfOffBits = sizeof header + sizeof info;
    header.bfSize = header.bfOffBits + info.biSizeImage;
    bool ok = std::fwrite(&header, sizeof header, 1, file.get()) == 1 &&
              std::fwrite(&info, sizeof info, 1, file.get()) == 1;
    std::vector<unsigned char> row(static_cast<size_t>(rowBytes), 0);
    for (int y = capture.height - 1; ok && y >= 0; --y) {
        for (int x = 0; x < capture.width; ++x) {
            COLORREF c = capture.At(x, y);
            row[static_cast<size_t>(x) * 3 + 0] = GetBValue(c);
            row[static_cast<size_t>(x) * 3 + 1] = GetGValue(c);
            row[static_cast<size_t>(x) * 3 + 2] = GetRValue(c);
        }
        ok = std::fwrite(row.data(), row.size(), 1, file.get()) == 1;
    }
    ok = file.close() && ok;
    return ok ? path : std::string();
}

std::string SaveScreenshot(HWND window, const char* name, size_t minimumColours) {
    return SaveScreenshot(CaptureWindow(window), name, minimumColours);
}

}  // namespace qv::testing
