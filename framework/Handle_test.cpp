#include "framework/Handle.h"

#include <gtest/gtest.h>

#include <type_traits>

#include "framework/Gdi.h"

namespace qv::framework {
namespace {

static_assert(!std::is_copy_constructible_v<KernelHandle>);
static_assert(!std::is_copy_assignable_v<RegKey>);
static_assert(std::is_nothrow_move_constructible_v<Bitmap>);
static_assert(std::is_copy_constructible_v<KernelHandleView>);

bool IsOpen(HANDLE h) {
    DWORD flags = 0;
    return GetHandleInformation(h, &flags) != 0;
}

TEST(Handle, OwnerClosesOnResetAndDestruction) {
    HANDLE raw = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    {
        KernelHandle event(raw);
        EXPECT_TRUE(IsOpen(raw));
    }
    EXPECT_FALSE(IsOpen(raw));

    KernelHandle second(CreateEventA(nullptr, TRUE, FALSE, nullptr));
    HANDLE kept = second.get();
    second.reset();
    EXPECT_FALSE(IsOpen(kept));
    EXPECT_FALSE(second);
}

TEST(Handle, MoveTransfersOwnershipAndReleaseGivesItUp) {
    KernelHandle first(CreateEventA(nullptr, TRUE, FALSE, nullptr));
    HANDLE raw = first.get();
    KernelHandle second(std::move(first));
    EXPECT_FALSE(first);  // NOLINT: checking the moved-from state is the point
    EXPECT_EQ(second.get(), raw);
    KernelHandle third;
    third = std::move(second);
    EXPECT_TRUE(IsOpen(raw));
    HANDLE released = third.release();
    EXPECT_FALSE(third);
    EXPECT_TRUE(IsOpen(released));  // nobody closed it
    CloseHandle(released);
}

TEST(Handle, FileOwnerTreatsInvalidHandleValueAsEmpty) {
    FileHandle none(INVALID_HANDLE_VALUE);
    EXPECT_FALSE(none);
    FileHandle empty;
    EXPECT_EQ(empty.get(), INVALID_HANDLE_VALUE);
}

TEST(Handle, PredefinedRegistryRootIsNeverClosed) {
    { RegKey root(HKEY_CURRENT_USER); }
    HKEY opened = nullptr;
    EXPECT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "Software", 0, KEY_READ, &opened), ERROR_SUCCESS);
    RegKey key(opened);
    EXPECT_TRUE(key);
}

TEST(Gdi, SelectScopePutsThePreviousObjectBack) {
    MemoryDC dc;
    ASSERT_TRUE(dc);
    HGDIOBJ original = GetCurrentObject(dc.get(), OBJ_BITMAP);
    Bitmap bitmap(CreateCompatibleBitmap(dc.get(), 4, 4));
    {
        SelectScope select(dc.get(), bitmap.get());
        EXPECT_EQ(GetCurrentObject(dc.get(), OBJ_BITMAP), bitmap.get());
        Brush brush(CreateSolidBrush(RGB(1, 2, 3)));
        SelectScope inner(dc.get(), brush.get());
        EXPECT_EQ(GetCurrentObject(dc.get(), OBJ_BRUSH), brush.get());
    }
    EXPECT_EQ(GetCurrentObject(dc.get(), OBJ_BITMAP), original);
    EXPECT_EQ(BitmapSize(bitmap.get()).cx, 4);
}

}  // namespace
}  // namespace qv::framework
