#include "ui/RegionScan.h"

#include "framework/Gdi.h"

namespace qv::ui {

std::vector<RECT> ScanRuns(int width, int height, const PixelTest& inShape) {
    std::vector<RECT> runs;
    for (int y = 0; y < height; ++y) {
        int x = 0;
        while (x < width) {
            while (x < width && !inShape(x, y)) ++x;
            if (x >= width) break;
            int start = x;
            while (x < width && inShape(x, y)) ++x;
            runs.push_back(RECT{start, y, x, y + 1});
        }
    }
    return runs;
}

BitmapPixels PixelsOf(HBITMAP bitmap) {
    BitmapPixels out;
    SIZE size = framework::BitmapSize(bitmap);
    if (size.cx <= 0 || size.cy <= 0) return out;
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = size.cx;
    info.bmiHeader.biHeight = -size.cy;  // top-down
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    std::vector<DWORD> bgra(static_cast<size_t>(size.cx) * size.cy);
    framework::ClientDC screen(nullptr);
    // GetDIBits wants the bitmap not selected into any device context.
    if (GetDIBits(screen.get(), bitmap, 0, static_cast<UINT>(size.cy), bgra.data(), &info, DIB_RGB_COLORS) !=
        size.cy) {
        return out;
    }
    out.width = size.cx;
    out.height = size.cy;
    out.pixels.resize(bgra.size());
    for (size_t i = 0; i < bgra.size(); ++i) {
        DWORD p = bgra[i];
        out.pixels[i] = RGB((p >> 16) & 0xFF, (p >> 8) & 0xFF, p & 0xFF);
    }
    return out;
}

HRGN RegionFromRects(const std::vector<RECT>& rects) {
    std::vector<unsigned char> block(sizeof(RGNDATAHEADER) + rects.size() * sizeof(RECT));
    auto* data = reinterpret_cast<RGNDATA*>(block.data());
    data->rdh.dwSize = sizeof(RGNDATAHEADER);
    data->rdh.iType = RDH_RECTANGLES;
    data->rdh.nCount = static_cast<DWORD>(rects.size());
    data->rdh.nRgnSize = static_cast<DWORD>(rects.size() * sizeof(RECT));
    RECT bounds{0, 0, 0, 0};
    for (const RECT& r : rects) UnionRect(&bounds, &bounds, &r);
    data->rdh.rcBound = bounds;
    if (!rects.empty()) memcpy(data->Buffer, rects.data(), rects.size() * sizeof(RECT));
    HRGN region = ExtCreateRegion(nullptr, static_cast<DWORD>(block.size()), data);
    return region ? region : CreateRectRgn(0, 0, 0, 0);
}

}  // namespace qv::ui
