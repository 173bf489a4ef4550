#include "framework/testing/WindowHarness.h"

#include <cstdio>
#include <map>

#include "framework/Gdi.h"

namespace qv::testing {
namespace {

thread_local std::map<UINT_PTR, std::function<void()>> t_actions;

void CALLBACK RunAction(HWND, UINT, UINT_PTR id, DWORD) {
    KillTimer(nullptr, id);
    auto found = t_actions.find(id);
    if (found == t_actions.end()) return;
    std::function<void()> action = std::move(found->second);
    t_actions.erase(found);
    action();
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

Capture CaptureWindow(HWND window) {
    Capture capture;
    RedrawWindow(window, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW);
    PumpPending();
    GdiFlush();
    RECT rect{};
    GetWindowRect(window, &rect);
    capture.width = rect.right - rect.left;
    capture.height = rect.bottom - rect.top;
    if (capture.width <= 0 || capture.height <= 0) return Capture{};
    framework::ClientDC screen(nullptr);
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = capture.width;
    info.bmiHeader.biHeight = -capture.height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    framework::Bitmap dib(CreateDIBSection(screen.get(), &info, DIB_RGB_COLORS, &bits, nullptr, 0));
    if (!dib) return Capture{};
    framework::MemoryDC memory(screen.get());
    {
        framework::SelectScope select(memory.get(), dib.get());
        BitBlt(memory.get(), 0, 0, capture.width, capture.height, screen.get(), rect.left, rect.top, SRCCOPY);
        GdiFlush();
    }
    capture.pixels.resize(static_cast<size_t>(capture.width) * capture.height);
    const auto* source = static_cast<const DWORD*>(bits);
    for (size_t i = 0; i < capture.pixels.size(); ++i) {
        DWORD bgra = source[i];
        capture.pixels[i] = RGB((bgra >> 16) & 0xFF, (bgra >> 8) & 0xFF, bgra & 0xFF);
    }
    return capture;
}

COLORREF ReadClientPixel(HWND window, int x, int y) {
    framework::ClientDC dc(window);
    return GetPixel(dc.get(), x, y);
}

std::string SaveScreenshot(const Capture& capture, const char* name) {
    char folder[MAX_PATH] = {};
    DWORD length = GetEnvironmentVariableA("QV_SCREENSHOT_DIR", folder, sizeof folder);
    if (length == 0 || length >= sizeof folder || capture.width <= 0) return std::string();
    CreateDirectoryA(folder, nullptr);
    std::string path = std::string(folder) + "\\" + name + ".bmp";
    FILE* file = std::fopen(path.c_str(), "wb");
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
    bool ok =
        std::fwrite(&header, sizeof header, 1, file) == 1 && std::fwrite(&info, sizeof info, 1, file) == 1;
    std::vector<unsigned char> row(static_cast<size_t>(rowBytes), 0);
    for (int y = capture.height - 1; ok && y >= 0; --y) {
        for (int x = 0; x < capture.width; ++x) {
            COLORREF c = capture.At(x, y);
            row[static_cast<size_t>(x) * 3 + 0] = GetBValue(c);
            row[static_cast<size_t>(x) * 3 + 1] = GetGValue(c);
            row[static_cast<size_t>(x) * 3 + 2] = GetRValue(c);
        }
        ok = std::fwrite(row.data(), row.size(), 1, file) == 1;
    }
    ok = std::fclose(file) == 0 && ok;
    return ok ? path : std::string();
}

std::string SaveScreenshot(HWND window, const char* name) {
    return SaveScreenshot(CaptureWindow(window), name);
}

}  // namespace qv::testing
