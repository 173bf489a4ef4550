// The animated picture under Xvfb: still pictures and GIF animations decoded
// by the platform's OLE picture loader, the player thread, disposal, the
// cursor and hovering under the real pointer.
#include "ui/PictureEx.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "common/Handle.h"
#include "resources/ResourceIds.h"
#include "ui/SkinTestInput.h"
#include "ui/gif/GifTestFiles.h"
#include "ui/testing/ControlTestHost.h"
#include "ui/testing/TakesMouseFirst.h"

namespace {

using qv::ui::gif::testing::GifBuilder;
using Bytes = std::vector<unsigned char>;

constexpr COLORREF kRed = RGB(255, 0, 0);
constexpr COLORREF kBlue = RGB(0, 0, 255);
constexpr COLORREF kGreen = RGB(0, 255, 0);
// Palette entries (0xRRGGBB) in the same order: 0 red, 1 blue, 2 green, 3 white.
const std::vector<uint32_t> kPalette = {0xFF0000, 0x0000FF, 0x00FF00, 0xFFFFFF};

Bytes Fill(unsigned count, unsigned char index) {
    return Bytes(count, index);
}

// A movable global block holding `bytes` (freed by the owner).
struct Block {
    explicit Block(const Bytes& bytes)
        : owner(GlobalAlloc(GMEM_MOVEABLE, bytes.size())), handle(owner.get()) {
        void* p = GlobalLock(handle);
        std::memcpy(p, bytes.data(), bytes.size());
        GlobalUnlock(handle);
    }
    qv::GlobalMemory owner;
    HGLOBAL handle;
};

class PictureTest : public ::testing::Test {
  protected:
    void SetUp() override {
        CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
        ASSERT_TRUE(host.Create(40, 620, 360, 240, "Pictures"));
        RECT rect{20, 20, 60, 60};
        ASSERT_TRUE(picture.CreateEx(0, "STATIC", "", WS_CHILD | WS_VISIBLE | SS_NOTIFY, rect, host, 101));
    }
    void TearDown() override { picture.UnLoad(); }

    bool Load(const Bytes& bytes) {
        Block block(bytes);
        return picture.Load(block.handle, static_cast<DWORD>(bytes.size())) != FALSE;
    }
    COLORREF At(int x, int y) { return qv::testing::PixelOf(picture, x, y); }
    // Pumps until the control shows `color` at (x, y).
    bool WaitFor(int x, int y, COLORREF color) {
        return qv::testing::PumpUntil([&] { return At(x, y) == color; }, 5000);
    }

    qv::testing::ControlTestHost host;
    CPictureEx picture;
};

TEST_F(PictureTest, AStillGifIsDecodedByThePlatformAndDrawnAtOnce) {
    // One image with a control extension is a still picture.
    const Bytes gif =
        GifBuilder(12, 10, kPalette).Control(0, 1).Image(0, 0, 12, 10, Fill(120, 1)).Trailer().bytes;
    ASSERT_TRUE(Load(gif));
    EXPECT_TRUE(picture.IsGif());
    EXPECT_EQ(picture.GetFrameCount(), 0u);
    SIZE size = picture.GetPictureSize();
    EXPECT_EQ(size.cx, 12);
    EXPECT_EQ(size.cy, 10);
    RECT window = picture.GetWindowRect();
    EXPECT_EQ(window.right - window.left, 12);  // the control takes the picture's size
    EXPECT_EQ(window.bottom - window.top, 10);
    EXPECT_EQ(picture.GetBkColor(), GetSysColor(COLOR_BTNFACE));

    EXPECT_TRUE(picture.Draw());
    EXPECT_FALSE(picture.IsPlaying());
    EXPECT_EQ(At(0, 0), kBlue);
    EXPECT_EQ(At(11, 9), kBlue);
}

TEST_F(PictureTest, AStillBitmapIsLoadedThroughTheSamePath) {
    // A 3 x 2 24-bit bitmap file, green.
    const int width = 3, height = 2, row = (width * 3 + 3) & ~3;
    Bytes bmp(sizeof(BITMAPFILEHEADER) + sizeof(BITMAPINFOHEADER) + row * height, 0);
    auto* file = reinterpret_cast<BITMAPFILEHEADER*>(bmp.data());
    auto* info = reinterpret_cast<BITMAPINFOHEADER*>(bmp.data() + sizeof(BITMAPFILEHEADER));
    file->bfType = 0x4D42;
    file->bfSize = static_cast<DWORD>(bmp.size());
    file->bfOffBits = sizeof(BITMAPFILEHEADER) + sizeof(BITMAPINFOHEADER);
    info->biSize = sizeof(BITMAPINFOHEADER);
    info->biWidth = width;
    info->biHeight = height;
    info->biPlanes = 1;
    info->biBitCount = 24;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) bmp[file->bfOffBits + y * row + x * 3 + 1] = 0xFF;
    ASSERT_TRUE(Load(bmp));
    EXPECT_FALSE(picture.IsGif());
    EXPECT_EQ(picture.GetPictureSize().cx, 3);
    EXPECT_TRUE(picture.Draw());
    EXPECT_EQ(At(2, 1), kGreen);
}

TEST_F(PictureTest, BrokenFilesDoNotLoad) {
    Bytes tableTooShort = GifBuilder(4, 4, kPalette).bytes;
    tableTooShort.resize(20);
    const Bytes cases[] = {
        tableTooShort,
        Bytes{'G', 'I', 'F', '8', '9', 'a', 4, 0},
        GifBuilder(4, 4, kPalette).Control(10, 1).Trailer().bytes,  // no graphic block
        Bytes{'n', 'o', 't', ' ', 'a', ' ', 'p', 'i', 'c', 't', 'u', 'r', 'e'},
    };
    for (const Bytes& bytes : cases) {
        EXPECT_FALSE(Load(bytes)) << bytes.size();
        EXPECT_FALSE(picture.Draw());
        EXPECT_EQ(picture.GetPictureSize().cx, 0);
    }
}

TEST_F(PictureTest, AnAnimationPlaysItsFramesInTurn) {
    const Bytes gif = GifBuilder(10, 10, kPalette)
                          .Application()
                          .Control(5, 1)
                          .Image(0, 0, 10, 10, Fill(100, 0))
                          .Control(5, 1)
                          .Image(0, 0, 10, 10, Fill(100, 1))
                          .Trailer()
                          .bytes;
    ASSERT_TRUE(Load(gif));
    EXPECT_EQ(picture.GetFrameCount(), 2u);
    EXPECT_FALSE(picture.Draw());  // an animation answers false and plays
    EXPECT_TRUE(picture.IsPlaying());
    // Red, then blue, then red again: the player comes round.
    EXPECT_TRUE(WaitFor(5, 5, kRed));
    EXPECT_TRUE(WaitFor(5, 5, kBlue));
    EXPECT_TRUE(WaitFor(5, 5, kRed));
    picture.Stop();
    EXPECT_FALSE(picture.IsPlaying());
    EXPECT_EQ(CPictureEx::RunningPlayers(), 0);
}

TEST_F(PictureTest, DrawTwiceThenStopOnALongDelayEndsTheOnePlayerAtOnce) {
    const Bytes gif = GifBuilder(8, 8, kPalette)
                          .Control(6000, 1)  // a minute per frame
                          .Image(0, 0, 8, 8, Fill(64, 2))
                          .Control(6000, 1)
                          .Image(0, 0, 8, 8, Fill(64, 1))
                          .Trailer()
                          .bytes;
    ASSERT_TRUE(Load(gif));
    EXPECT_FALSE(picture.Draw());
    EXPECT_FALSE(picture.Draw());  // playing already: nothing more starts
    ASSERT_TRUE(qv::testing::PumpUntil([] { return CPictureEx::RunningPlayers() == 1; }));
    EXPECT_TRUE(WaitFor(3, 3, kGreen));
    EXPECT_EQ(CPictureEx::RunningPlayers(), 1);

    // A stop that waited for the frame's delay would take a minute.
    const DWORD start = GetTickCount();
    picture.Stop();
    EXPECT_LT(GetTickCount() - start, 30000u);
    EXPECT_EQ(CPictureEx::RunningPlayers(), 0);
    EXPECT_EQ(picture.GetCurrentFrame(), 0u);  // stopped during the first frame's delay

    // Playing again after a stop starts one player again.
    EXPECT_FALSE(picture.Draw());
    EXPECT_TRUE(qv::testing::PumpUntil([] { return CPictureEx::RunningPlayers() == 1; }));
}

TEST_F(PictureTest, DisposalTwoLeavesTheFramesRectangleInTheBackgroundColour) {
    const Bytes gif = GifBuilder(12, 12, kPalette)
                          .Control(5, 1)
                          .Image(0, 0, 12, 12, Fill(144, 0))  // red everywhere
                          .Control(40, 2)
                          .Image(2, 2, 4, 4, Fill(16, 1))  // blue square, then cleared
                          .Control(6000, 1)
                          .Image(10, 10, 2, 2, Fill(4, 2))  // green corner, held
                          .Trailer()
                          .bytes;
    ASSERT_TRUE(Load(gif));
    ASSERT_EQ(picture.GetFrameCount(), 3u);
    picture.Draw();
    // The square lies at its own place in the picture...
    ASSERT_TRUE(WaitFor(3, 3, kBlue));
    EXPECT_EQ(At(2, 2), kBlue);
    EXPECT_EQ(At(5, 5), kBlue);
    EXPECT_EQ(At(1, 1), kRed);
    EXPECT_EQ(At(6, 6), kRed);
    // ...and is cleared before the next frame.
    ASSERT_TRUE(WaitFor(11, 11, kGreen));
    EXPECT_EQ(At(3, 3), GetSysColor(COLOR_BTNFACE));  // where the blue square was
    EXPECT_EQ(At(8, 8), kRed);                        // the first frame elsewhere
    EXPECT_EQ(picture.GetCurrentFrame(), 2u);
}

TEST_F(PictureTest, ATruncatedLastFrameKeepsTheEarlierFrames) {
    Bytes gif = GifBuilder(6, 6, kPalette)
                    .Control(5, 1)
                    .Image(0, 0, 6, 6, Fill(36, 0))
                    .Control(5, 1)
                    .Image(0, 0, 6, 6, Fill(36, 1))
                    .Control(5, 1)
                    .Image(0, 0, 6, 6, Fill(36, 2))
                    .Trailer()
                    .bytes;
    gif.resize(gif.size() - 5);
    ASSERT_TRUE(Load(gif));
    EXPECT_EQ(picture.GetFrameCount(), 2u);
    picture.Draw();
    EXPECT_TRUE(WaitFor(1, 1, kBlue));
}

TEST_F(PictureTest, DestroyingThePlayingControlEndsItsPlayer) {
    ASSERT_TRUE(picture.LoadResource(IDG_UPDATE_ANIMATION, RT_SKINS_NAME));
    EXPECT_GT(picture.GetFrameCount(), 1u);
    picture.Draw();
    ASSERT_TRUE(qv::testing::PumpUntil([] { return CPictureEx::RunningPlayers() == 1; }));
    picture.DestroyWindow();
    EXPECT_EQ(CPictureEx::RunningPlayers(), 0);
}

TEST_F(PictureTest, TheHandIsThePicturesOwnAndStaticsKeepTheirCursor) {
    HWND sibling = CreateWindowExA(0, "STATIC", "", WS_CHILD | WS_VISIBLE | SS_NOTIFY, 100, 20, 40, 20, host,
                                   nullptr, nullptr, nullptr);
    HCURSOR hand = LoadCursorA(nullptr, IDC_HAND);
    HCURSOR arrow = LoadCursorA(nullptr, IDC_ARROW);
    ASSERT_TRUE(picture.LoadResource(IDG_THREAT_LEVEL_1, RT_SKINS_NAME));
    EXPECT_EQ(reinterpret_cast<HCURSOR>(GetClassLongPtrA(sibling, GCLP_HCURSOR)), arrow);
    EXPECT_EQ(reinterpret_cast<HCURSOR>(GetClassLongPtrA(picture, GCLP_HCURSOR)), arrow);

    SetCursor(arrow);
    EXPECT_TRUE(picture.SendMessage(WM_SETCURSOR, reinterpret_cast<WPARAM>(picture.GetSafeHwnd()),
                                    MAKELPARAM(HTCLIENT, WM_MOUSEMOVE)));
    EXPECT_EQ(GetCursor(), hand);
    SetCursor(arrow);
    SendMessageA(sibling, WM_SETCURSOR, reinterpret_cast<WPARAM>(sibling),
                 MAKELPARAM(HTCLIENT, WM_MOUSEMOVE));
    EXPECT_EQ(GetCursor(), arrow);
    DestroyWindow(sibling);
}

// The pointer over a picture that takes clicks: hovering (the framework's, so
// also under a subclass that takes the mouse messages first) with the hand,
// until the pointer leaves.
TEST_F(PictureTest, ThePointerOverThePictureHoversUntilItLeaves) {
    qv::testing::TakesMouseFirst<CPictureEx> greedy;
    ASSERT_TRUE(greedy.CreateEx(0, "STATIC", "", WS_CHILD | WS_VISIBLE | SS_NOTIFY, RECT{100, 20, 140, 60},
                                host, 102));
    ASSERT_TRUE(picture.LoadResource(IDG_THREAT_LEVEL_1, RT_SKINS_NAME));
    ASSERT_TRUE(greedy.LoadResource(IDG_THREAT_LEVEL_1, RT_SKINS_NAME));
    const HCURSOR hand = LoadCursorA(nullptr, IDC_HAND);
    const POINT away = qv::testing::ScreenPoint(host, 300, 200);
    qv::testing::RealMouseLock mouse;
    qv::testing::KeepOnTop(host);
    for (CPictureEx* control : {static_cast<CPictureEx*>(&picture), static_cast<CPictureEx*>(&greedy)}) {
        SCOPED_TRACE(control == &picture ? "picture" : "subclass");
        qv::testing::PostMouse(*control, WM_MOUSEMOVE, qv::testing::ScreenPoint(*control, 5, 5), 0);
        ASSERT_TRUE(qv::testing::PumpUntil([&] { return control->IsHovering(); }));
        EXPECT_EQ(GetCursor(), hand);
        SetCursorPos(away.x, away.y);
        ASSERT_TRUE(qv::testing::PumpUntil([&] { return !control->IsHovering(); }));
    }
    EXPECT_GT(greedy.moves, 0);
}

TEST_F(PictureTest, TheProgramsAnimationsLoadFromTheirResources) {
    struct Row {
        UINT id;
        bool animated;
    };
    const Row rows[] = {{IDG_SCAN_ANIMATION, true},
                        {IDG_UPDATE_ANIMATION, true},
                        {IDG_RESULTS_PICTURE, true},
                        {IDG_THREAT_LEVEL_1, false},
                        {IDG_THREAT_LEVEL_2, false}};
    for (const Row& row : rows) {
        ASSERT_TRUE(picture.LoadResource(row.id, RT_SKINS_NAME)) << row.id;
        EXPECT_EQ(picture.GetFrameCount() > 1, row.animated) << row.id;
        EXPECT_EQ(picture.Draw() != FALSE, !row.animated) << row.id;
    }
    EXPECT_FALSE(picture.LoadResource(4711, RT_SKINS_NAME));

    // The scan animation as the main window shows it, a few frames in.
    picture.MoveWindow(20, 20, 1, 1);
    ASSERT_TRUE(picture.LoadResource(IDG_SCAN_ANIMATION, RT_SKINS_NAME));
    picture.Draw();
    ASSERT_TRUE(qv::testing::PumpUntil([&] { return picture.GetCurrentFrame() >= 3; }));
    qv::testing::Capture shot = qv::testing::CaptureWindow(host);
    qv::testing::SaveScreenshot(shot, "ui_picture_animation");
    EXPECT_GT(qv::testing::CountColor(shot, RGB(255, 255, 255)), 1000);
    // Not one flat colour: the radar's teal and the shield are there.
    RECT r = picture.GetWindowRect();
    EXPECT_EQ(r.right - r.left, 80);  // the radar's size, in the main window's title band
    EXPECT_EQ(r.bottom - r.top, 80);
    qv::testing::Capture own = qv::testing::CaptureWindow(picture);
    EXPECT_LT(qv::testing::CountColor(own, own.At(0, 0)), own.width * own.height * 9 / 10);
}

}  // namespace
