// The bitmap progress bar under Xvfb: which pixels the bar covers for each
// position, bound and direction, the tiling of its bitmap, and the
// transparent form over its parent.
#include "ui/ProgressEx.h"

#include <gtest/gtest.h>

#include <vector>

#include "resources/ResourceIds.h"
#include "ui/BitmapDialog.h"
#include "ui/SkinTestIds.h"
#include "ui/testing/ControlTestHost.h"

namespace {

constexpr COLORREF kBackground = RGB(10, 20, 30);
constexpr int kTileWidth = 7, kTileHeight = 5;

// The tile's pixel at (x, y): a marked top-left corner, a first column and a
// first row of their own, so any shift of the tiling shows.
COLORREF TilePixel(int x, int y) {
    if (x == 0 && y == 0) return RGB(255, 255, 0);
    if (x == 0) return RGB(200, 0, 0);
    if (y == 0) return RGB(0, 0, 200);
    return RGB(0, 160, 0);
}

qv::framework::Bitmap MakeTile() {
    std::vector<DWORD> bits;
    for (int y = 0; y < kTileHeight; ++y) {
        for (int x = 0; x < kTileWidth; ++x) {
            COLORREF c = TilePixel(x, y);
            bits.push_back((GetRValue(c) << 16) | (GetGValue(c) << 8) | GetBValue(c));
        }
    }
    return qv::framework::Bitmap(CreateBitmap(kTileWidth, kTileHeight, 1, 32, bits.data()));
}

class ProgressTest : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_TRUE(host.Create(800, 620, 420, 260, "Progress")); }
    void Make(CProgressEx& bar, RECT rect, DWORD exStyle = 0) {
        ASSERT_TRUE(bar.CreateEx(exStyle, "STATIC", "", WS_CHILD | WS_VISIBLE, rect, host, 0));
    }
    qv::testing::ControlTestHost host;
};

TEST(ProgressRect, ByPositionBoundAndDirection) {
    const RECT client{0, 0, 200, 40};
    struct Row {
        int position, upper, direction;
        RECT done;
    };
    const Row rows[] = {
        {50, 100, 0, {0, 0, 100, 40}},  {150, 100, 0, {0, 0, 200, 40}},  {-5, 100, 0, {0, 0, 0, 40}},
        {25, 100, 1, {0, 30, 200, 40}}, {50, 100, 2, {100, 0, 200, 40}}, {75, 100, 3, {0, 0, 200, 30}},
        {1, 3, 0, {0, 0, 66, 40}},      {2, 3, 1, {0, 14, 200, 40}},     {7, 0, 0, {0, 0, 0, 40}},
        {5, -4, 2, {200, 0, 200, 40}},
    };
    for (const Row& row : rows) {
        RECT done = qv::ui::ProgressDoneRect(client, row.position, row.upper, row.direction);
        EXPECT_TRUE(EqualRect(&done, &row.done))
            << row.position << "/" << row.upper << " dir " << row.direction << ": " << done.left << ","
            << done.top << "," << done.right << "," << done.bottom;
    }
}

// The marquee's block: a quarter of the bar that travels right as the position
// grows, and never a fill from the left edge that could read as an amount.
TEST(ProgressRect, TheMarqueeBlockTravelsAndNeverFills) {
    struct Row {
        RECT client;
        int position, upper;
        RECT block;
    };
    const Row rows[] = {
        {{0, 0, 200, 40}, 0, 100, {0, 0, 0, 40}},       {{0, 0, 200, 40}, 10, 100, {0, 0, 25, 40}},
        {{0, 0, 200, 40}, 50, 100, {75, 0, 125, 40}},   {{0, 0, 200, 40}, 90, 100, {175, 0, 200, 40}},
        {{0, 0, 200, 40}, 100, 100, {200, 0, 200, 40}}, {{0, 0, 200, 40}, 150, 100, {200, 0, 200, 40}},
        {{0, 0, 200, 40}, 7, 0, {0, 0, 0, 40}},         {{10, 0, 210, 40}, 50, 100, {85, 0, 135, 40}},
        {{0, 0, 2, 4}, 50, 100, {0, 0, 1, 4}},
    };
    for (const Row& row : rows) {
        const RECT block = qv::ui::MarqueeBlockRect(row.client, row.position, row.upper);
        EXPECT_TRUE(EqualRect(&block, &row.block))
            << row.position << "/" << row.upper << ": " << block.left << "," << block.top << ","
            << block.right << "," << block.bottom;
    }
    const RECT client{0, 0, 656, 16};
    int lastLeft = 0;
    for (int position = 0; position <= 100; position += 5) {
        const RECT block = qv::ui::MarqueeBlockRect(client, position, 100);
        EXPECT_LE(block.right - block.left, 656 / 4) << position;
        EXPECT_GE(block.left, lastLeft) << position << ": the block went back";
        lastLeft = block.left;
    }
}

TEST_F(ProgressTest, PaintsTheTiledBarOverItsDoneRectangleOnly) {
    struct Row {
        int position, upper, direction;
    };
    const Row rows[] = {{50, 100, 0}, {150, 100, 0}, {-20, 100, 1}, {25, 100, 1},
                        {60, 100, 2}, {30, 100, 3},  {2, 3, 3},     {40, 0, 0}};
    CProgressEx bar;
    Make(bar, RECT{20, 20, 120, 100});
    bar.SetBarBitmap(MakeTile());
    bar.SetBkColor(kBackground);
    const RECT client = bar.GetClientRect();
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << row.position << "/" << row.upper << " dir " << row.direction);
        bar.SetUpper(row.upper);
        bar.SetPos(row.position);
        bar.SetDirection(row.direction);
        bar.Invalidate();
        const qv::testing::Capture shot = qv::testing::CaptureWindow(bar);
        EXPECT_EQ(bar.GetPos(), qv::ui::ClampProgress(row.position, row.upper));  // stored clamped
        const RECT done = qv::ui::ProgressDoneRect(client, row.position, row.upper, row.direction);
        int wrong = 0;
        for (int y = 0; y < shot.height; ++y) {
            for (int x = 0; x < shot.width; ++x) {
                POINT p{x, y};
                COLORREF want = PtInRect(&done, p)
                                    ? TilePixel((x - done.left) % kTileWidth, (y - done.top) % kTileHeight)
                                    : kBackground;
                wrong += shot.At(x, y) != want ? 1 : 0;
            }
        }
        EXPECT_EQ(wrong, 0);
    }
}

TEST_F(ProgressTest, WithoutABitmapOnlyTheBackgroundShows) {
    CProgressEx bar;
    Make(bar, RECT{20, 20, 120, 40});
    bar.SetBkColor(kBackground);
    bar.SetPos(80);
    const qv::testing::Capture shot = qv::testing::CaptureWindow(bar);
    EXPECT_EQ(qv::testing::CountColor(shot, kBackground), shot.width * shot.height);
}

TEST_F(ProgressTest, ATransparentBarShowsItsParentBesideTheBar) {
    CProgressEx bar;
    Make(bar, RECT{20, 120, 220, 136}, WS_EX_TRANSPARENT);
    bar.SetBarBitmap(MakeTile());
    bar.SetBkColor(kBackground);
    bar.SetPos(50);
    bar.Invalidate();
    const qv::testing::Capture shot = qv::testing::CaptureWindow(bar);
    EXPECT_EQ(shot.At(150, 8), GetSysColor(COLOR_WINDOW));  // the host's white, not the colour
    EXPECT_EQ(shot.At(1, 1), TilePixel(1, 1));
    EXPECT_EQ(qv::testing::CountColor(shot, kBackground), 0);

    // The bar goes back (a new scan) and only the bar repaints: where it was
    // the parent shows again, not the bar's earlier length.
    bar.SetPos(10);
    bar.Invalidate();
    bar.UpdateWindow();
    EXPECT_EQ(qv::testing::ReadClientPixel(bar, 60, 8), GetSysColor(COLOR_WINDOW));
    EXPECT_EQ(qv::testing::ReadClientPixel(bar, 1, 1), TilePixel(1, 1));
}

TEST_F(ProgressTest, TheScanPagesBarsWithTheirArtwork) {
    struct Row {
        UINT bitmap;
        int position;
        RECT rect;
    };
    const Row rows[] = {{IDB_BAR_ACTIVITY, 35, {30, 60, 390, 76}},
                        {IDB_BAR_PROGRESS, 72, {30, 110, 390, 126}},
                        {IDB_BAR_PROGRESS, 100, {30, 160, 390, 176}}};
    std::vector<std::unique_ptr<CProgressEx>> bars;
    for (const Row& row : rows) {
        bars.push_back(std::make_unique<CProgressEx>());
        Make(*bars.back(), row.rect);
        ASSERT_TRUE(bars.back()->LoadBarBitmap(row.bitmap));
        bars.back()->SetBkColor(RGB(0xF2, 0xF5, 0xFA));
        bars.back()->SetPos(row.position);
    }
    qv::testing::Capture shot = qv::testing::CaptureWindow(host);
    qv::testing::SaveScreenshot(shot, "ui_progress_bars");
    // The first bar: its artwork to 35 %, the track after it.
    EXPECT_NE(shot.At(30 + 100, 68), RGB(0xF2, 0xF5, 0xFA));
    EXPECT_EQ(shot.At(30 + 300, 68), RGB(0xF2, 0xF5, 0xFA));
    EXPECT_NE(shot.At(30 + 350, 168), RGB(0xF2, 0xF5, 0xFA));  // the full one
}

// The scan page's two bars, transparent, on the tracks of its skin.
class ScanPageBars : public CBitmapDialog {
  public:
    ScanPageBars() : CBitmapDialog(IDD_UI_PROGRESS_TEST) {}
    void DoDataExchange(CDataExchange* dx) override {
        BindControl(dx, IDC_UI_BAR_ONE, activity);
        BindControl(dx, IDC_UI_BAR_TWO, progress);
    }
    BOOL OnInitDialog() override {
        BOOL result = CBitmapDialog::OnInitDialog();
        SetBitmap(IDB_SCAN_SKIN);
        const ControlPlacement bars[] = {
            {IDC_UI_BAR_ONE, 38, 340, 656, 16}, {IDC_UI_BAR_TWO, 38, 376, 656, 16}, {0, 0, 0, 0, 0}};
        MoveControls(bars);
        activity.LoadBarBitmap(IDB_BAR_ACTIVITY);
        progress.LoadBarBitmap(IDB_BAR_PROGRESS);
        activity.SetPos(64);
        progress.SetPos(38);
        return result;
    }
    CProgressEx activity, progress;
};

TEST(ProgressOnASkin, TheTrackOfTheSkinShowsBesideTheBar) {
    ScanPageBars page;
    ASSERT_TRUE(page.Create());
    page.SetWindowPos(HWND_TOPMOST, 260, 300, 0, 0, SWP_NOSIZE | SWP_SHOWWINDOW);
    qv::testing::Capture shot = qv::testing::CaptureWindow(page);
    qv::testing::SaveScreenshot(shot, "ui_progress_scan_page");
    qv::framework::Bitmap skin(static_cast<HBITMAP>(
        LoadImageA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(IDB_SCAN_SKIN), IMAGE_BITMAP, 0, 0, 0)));
    qv::framework::MemoryDC dc;
    qv::framework::SelectScope select(dc.get(), skin.get());
    // Beside the bars the skin's own pixels, on the bars their artwork.
    for (POINT p : {POINT{600, 348}, POINT{690, 347}, POINT{400, 384}, POINT{680, 390}})
        EXPECT_EQ(shot.At(p.x, p.y), GetPixel(dc.get(), p.x, p.y)) << p.x << "," << p.y;
    EXPECT_NE(shot.At(100, 348), GetPixel(dc.get(), 100, 348));
    EXPECT_NE(shot.At(100, 384), GetPixel(dc.get(), 100, 384));
}

}  // namespace
