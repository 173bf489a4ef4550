// Owners and borrowed views of the system's handles, for every layer (the templates
// Owned and Borrowed are common/Owned.h). Whatever the system hands out to be closed
// or freed has an owner here; scripts/check-handles keeps the closes in the owners.
//
//   qv::KernelHandle event(CreateEventA(nullptr, TRUE, FALSE, nullptr));
//   WaitFor(event.view());           // a Borrowed<KernelTraits>
//   HANDLE raw = event.release();    // the caller owns it now
#pragma once

#include <objbase.h>
#include <windows.h>

#include <utility>

#include "common/Owned.h"

namespace qv {

// Kernel objects whose "no handle" value is null (events, threads, processes, mappings).
struct KernelTraits {
    using handle_type = HANDLE;
    static HANDLE Invalid() { return nullptr; }
    static bool IsValid(HANDLE h) { return h != nullptr && h != INVALID_HANDLE_VALUE; }
    static bool Close(HANDLE h) { return CloseHandle(h) != FALSE; }
};
// Files and pipes, whose "no handle" value is INVALID_HANDLE_VALUE.
struct FileTraits {
    using handle_type = HANDLE;
    static HANDLE Invalid() { return INVALID_HANDLE_VALUE; }
    static bool IsValid(HANDLE h) { return h != nullptr && h != INVALID_HANDLE_VALUE; }
    static bool Close(HANDLE h) { return CloseHandle(h) != FALSE; }
};
struct FindTraits {
    using handle_type = HANDLE;
    static HANDLE Invalid() { return INVALID_HANDLE_VALUE; }
    static bool IsValid(HANDLE h) { return h != nullptr && h != INVALID_HANDLE_VALUE; }
    static bool Close(HANDLE h) { return FindClose(h) != FALSE; }
};
// Change notifications of FindFirstChangeNotification.
struct ChangeNotificationTraits {
    using handle_type = HANDLE;
    static HANDLE Invalid() { return INVALID_HANDLE_VALUE; }
    static bool IsValid(HANDLE h) { return h != nullptr && h != INVALID_HANDLE_VALUE; }
    static bool Close(HANDLE h) { return FindCloseChangeNotification(h) != FALSE; }
};
struct RegKeyTraits {
    using handle_type = HKEY;
    static HKEY Invalid() { return nullptr; }
    static bool IsValid(HKEY h) { return h != nullptr; }
    // The predefined roots are never closed.
    static bool Close(HKEY h) {
        if (reinterpret_cast<ULONG_PTR>(h) >= reinterpret_cast<ULONG_PTR>(HKEY_CLASSES_ROOT)) return true;
        return RegCloseKey(h) == ERROR_SUCCESS;
    }
};
struct ServiceTraits {
    using handle_type = SC_HANDLE;
    static SC_HANDLE Invalid() { return nullptr; }
    static bool IsValid(SC_HANDLE h) { return h != nullptr; }
    static bool Close(SC_HANDLE h) { return CloseServiceHandle(h) != FALSE; }
};
struct ModuleTraits {
    using handle_type = HMODULE;
    static HMODULE Invalid() { return nullptr; }
    static bool IsValid(HMODULE h) { return h != nullptr; }
    static bool Close(HMODULE h) { return FreeLibrary(h) != FALSE; }
};

// Menus (LoadMenu, CreatePopupMenu) and icons (ExtractIcon, CreateIconIndirect) of
// user32; the window framework's CMenu is a menu owner with the menu calls.
struct MenuTraits {
    using handle_type = HMENU;
    static HMENU Invalid() { return nullptr; }
    static bool IsValid(HMENU h) { return h != nullptr; }
    static bool Close(HMENU h) { return DestroyMenu(h) != FALSE; }
};
struct IconTraits {
    using handle_type = HICON;
    static HICON Invalid() { return nullptr; }
    static bool IsValid(HICON h) { return h != nullptr; }
    static bool Close(HICON h) { return DestroyIcon(h) != FALSE; }
};
// Memory the system allocates with LocalAlloc for the caller to free (the buffer of
// FormatMessage, security descriptors and SID texts), as the pointer type it is:
//   qv::LocalMemory<char*> text;
//   ConvertSidToStringSidA(sid, text.Receive());
template <typename Pointer>
struct LocalTraits {
    using handle_type = Pointer;
    static Pointer Invalid() { return nullptr; }
    static bool IsValid(Pointer p) { return p != nullptr; }
    static bool Close(Pointer p) { return LocalFree(p) == nullptr; }
};
// A movable or fixed block of GlobalAlloc (a stream's or a picture's bytes).
struct GlobalTraits {
    using handle_type = HGLOBAL;
    static HGLOBAL Invalid() { return nullptr; }
    static bool IsValid(HGLOBAL h) { return h != nullptr; }
    static bool Close(HGLOBAL h) { return GlobalFree(h) == nullptr; }
};
// Memory a COM or shell call allocates with CoTaskMemAlloc for the caller to free
// (a wide text, an item id list, an array of texts), as the pointer type it is:
//   qv::CoTaskMemory<LPOLESTR> text;
//   StringFromCLSID(classId, text.Receive());
template <typename Pointer>
struct CoTaskTraits {
    using handle_type = Pointer;
    static Pointer Invalid() { return nullptr; }
    static bool IsValid(Pointer p) { return p != nullptr; }
    static bool Close(Pointer p) {
        CoTaskMemFree(const_cast<void*>(static_cast<const void*>(p)));
        return true;
    }
};
// A private heap (HeapCreate); destroying it frees every block in it.
struct HeapTraits {
    using handle_type = HANDLE;
    static HANDLE Invalid() { return nullptr; }
    static bool IsValid(HANDLE h) { return h != nullptr; }
    static bool Close(HANDLE h) { return HeapDestroy(h) != FALSE; }
};

using KernelHandle = Owned<KernelTraits>;
using KernelHandleView = Borrowed<KernelTraits>;
using FileHandle = Owned<FileTraits>;
using FileHandleView = Borrowed<FileTraits>;
using FindHandle = Owned<FindTraits>;
using ChangeNotification = Owned<ChangeNotificationTraits>;
using RegKey = Owned<RegKeyTraits>;
using RegKeyView = Borrowed<RegKeyTraits>;
using ServiceHandle = Owned<ServiceTraits>;
using ServiceHandleView = Borrowed<ServiceTraits>;
using Module = Owned<ModuleTraits>;
using Menu = Owned<MenuTraits>;
using MenuView = Borrowed<MenuTraits>;
using Icon = Owned<IconTraits>;
template <typename Pointer>
using LocalMemory = Owned<LocalTraits<Pointer>>;
using GlobalMemory = Owned<GlobalTraits>;
template <typename Pointer>
using CoTaskMemory = Owned<CoTaskTraits<Pointer>>;
using PrivateHeap = Owned<HeapTraits>;

// The process and thread handles CreateProcess writes, each owned:
//   PROCESS_INFORMATION info{};
//   if (CreateProcessA(..., &info)) child = qv::ProcessHandles(info);
struct ProcessHandles {
    ProcessHandles() = default;
    explicit ProcessHandles(const PROCESS_INFORMATION& info) : process(info.hProcess), thread(info.hThread) {}
    KernelHandle process;
    KernelHandle thread;
};

}  // namespace qv
