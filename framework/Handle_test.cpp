#include "framework/Handle.h"

#include <gtest/gtest.h>

#include <string>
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
    KernelHandle released(third.release());
    EXPECT_FALSE(third);
    EXPECT_TRUE(IsOpen(released.get()));  // nobody closed it
}

// close() passes on the system's answer (a handle closed already is refused) and
// leaves the owner empty either way; an empty owner closes nothing and says so.
TEST(Handle, CloseReportsWhetherTheCloseWorked) {
    const HANDLE raw = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    ASSERT_TRUE(IsOpen(raw));
    struct Case {
        const char* what;
        HANDLE handle;
        bool closed;
    };
    const Case cases[] = {{"open", raw, true}, {"closed already", raw, false}, {"empty", nullptr, false}};
    for (const Case& c : cases) {
        KernelHandle owner(c.handle);
        EXPECT_EQ(owner.close(), c.closed) << c.what;
        EXPECT_FALSE(owner) << c.what;
    }
    EXPECT_FALSE(IsOpen(raw));

    char temp[MAX_PATH] = {};
    GetTempPathA(MAX_PATH, temp);
    FileHandle file(CreateFileA((std::string(temp) + "QvCloseNow.tmp").c_str(), GENERIC_WRITE, 0, nullptr,
                                CREATE_ALWAYS, FILE_FLAG_DELETE_ON_CLOSE, nullptr));
    ASSERT_TRUE(file);
    EXPECT_TRUE(file.close());
    EXPECT_FALSE(file);
    EXPECT_FALSE(file.close());  // nothing left to close
}

// The process and thread a start hands back are both closed with their owner.
TEST(Handle, ProcessHandlesOwnBothHandles) {
    PROCESS_INFORMATION started{};
    started.hProcess = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    started.hThread = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    {
        ProcessHandles handles(started);
        EXPECT_EQ(handles.process.get(), started.hProcess);
        EXPECT_EQ(handles.thread.get(), started.hThread);
        ProcessHandles moved(std::move(handles));
        EXPECT_FALSE(handles.process);  // NOLINT: checking the moved-from state is the point
        EXPECT_TRUE(IsOpen(started.hProcess) && IsOpen(started.hThread));
    }
    EXPECT_FALSE(IsOpen(started.hProcess));
    EXPECT_FALSE(IsOpen(started.hThread));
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
