#include "TclBudget.h"

#include <windows.h>

#include <atomic>
#include <cstring>
#include <mutex>

// One budget: its limit, what its threads use now, and its references (the creator,
// each thread that joined it, each interpreter limited by it).
struct Tcl_MemoryBudget {
    long long limit;
    std::atomic<long long> used{0};
    std::atomic<int> references{1};
};

namespace qv::tclbudget {

namespace {

DWORD g_budgetSlot = TLS_OUT_OF_INDEXES;

using HeapAllocProc = LPVOID(WINAPI*)(HANDLE, DWORD, SIZE_T);
using HeapReAllocProc = LPVOID(WINAPI*)(HANDLE, DWORD, LPVOID, SIZE_T);
using HeapFreeProc = BOOL(WINAPI*)(HANDLE, DWORD, LPVOID);

HeapAllocProc g_heapAlloc = nullptr;
HeapReAllocProc g_heapReAlloc = nullptr;
HeapFreeProc g_heapFree = nullptr;
std::once_flag g_hooked;

void AddUse(long long bytes) {
    if (Tcl_MemoryBudget* budget = ThreadBudget()) budget->used.fetch_add(bytes);
}

LPVOID WINAPI CountedHeapAlloc(HANDLE heap, DWORD flags, SIZE_T size) {
    LPVOID block = g_heapAlloc(heap, flags, size);
    if (block) AddUse(static_cast<long long>(size));
    return block;
}

LPVOID WINAPI CountedHeapReAlloc(HANDLE heap, DWORD flags, LPVOID block, SIZE_T size) {
    const SIZE_T before = block && ThreadBudget() ? HeapSize(heap, 0, block) : 0;
    LPVOID moved = g_heapReAlloc(heap, flags, block, size);
    if (moved && before != static_cast<SIZE_T>(-1))
        AddUse(static_cast<long long>(size) - static_cast<long long>(before));
    return moved;
}

BOOL WINAPI CountedHeapFree(HANDLE heap, DWORD flags, LPVOID block) {
    const SIZE_T size = block && ThreadBudget() ? HeapSize(heap, 0, block) : 0;
    const BOOL freed = g_heapFree(heap, flags, block);
    if (freed && size != static_cast<SIZE_T>(-1)) AddUse(-static_cast<long long>(size));
    return freed;
}

// Points this DLL's imports of the three heap functions at the counting versions.
void HookHeapImports() {
    HMODULE self = nullptr;
    if (!GetModuleHandleExA(
            GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
            reinterpret_cast<LPCSTR>(&HookHeapImports), &self))
        return;
    auto* base = reinterpret_cast<BYTE*>(self);
    const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
    const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
    const IMAGE_DATA_DIRECTORY& imports = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    if (!imports.VirtualAddress) return;
    for (auto* module = reinterpret_cast<const IMAGE_IMPORT_DESCRIPTOR*>(base + imports.VirtualAddress);
         module->Name; ++module) {
        if (lstrcmpiA(reinterpret_cast<const char*>(base + module->Name), "KERNEL32.dll") != 0 ||
            !module->OriginalFirstThunk)
            continue;
        const auto* names = reinterpret_cast<const IMAGE_THUNK_DATA*>(base + module->OriginalFirstThunk);
        auto* slots = reinterpret_cast<IMAGE_THUNK_DATA*>(base + module->FirstThunk);
        for (; names->u1.AddressOfData; ++names, ++slots) {
            if (IMAGE_SNAP_BY_ORDINAL(names->u1.Ordinal)) continue;
            const char* name =
                reinterpret_cast<const IMAGE_IMPORT_BY_NAME*>(base + names->u1.AddressOfData)->Name;
            void* replacement = nullptr;
            if (std::strcmp(name, "HeapAlloc") == 0) {
                g_heapAlloc = reinterpret_cast<HeapAllocProc>(slots->u1.Function);
                replacement = reinterpret_cast<void*>(&CountedHeapAlloc);
            } else if (std::strcmp(name, "HeapReAlloc") == 0) {
                g_heapReAlloc = reinterpret_cast<HeapReAllocProc>(slots->u1.Function);
                replacement = reinterpret_cast<void*>(&CountedHeapReAlloc);
            } else if (std::strcmp(name, "HeapFree") == 0) {
                g_heapFree = reinterpret_cast<HeapFreeProc>(slots->u1.Function);
                replacement = reinterpret_cast<void*>(&CountedHeapFree);
            }
            if (!replacement) continue;
            DWORD protection = 0;
            if (!VirtualProtect(&slots->u1.Function, sizeof slots->u1.Function, PAGE_READWRITE, &protection))
                continue;
            // One aligned store: a thread calling through the slot meanwhile gets one
            // version or the other, both of which work.
            reinterpret_cast<std::atomic<ULONG_PTR>*>(&slots->u1.Function)
                ->store(reinterpret_cast<ULONG_PTR>(replacement));
            VirtualProtect(&slots->u1.Function, sizeof slots->u1.Function, protection, &protection);
        }
    }
}

void Release(Tcl_MemoryBudget* budget) {
    if (budget && budget->references.fetch_sub(1) == 1) delete budget;
}

bool UsedUp(const Tcl_MemoryBudget* budget) {
    return budget->used.load() > budget->limit;
}

const char kBudgetKey[] = "quellivarno::budget";

std::string UsedUpMessage(const Tcl_MemoryBudget* budget) {
    return "the memory budget of " + std::to_string(budget->limit >> 20) +
           " MiB for the scripts of this engine is used up";
}

// The commands whose words say how large their result will be, by their
// implementations (so a renamed or abbreviated one is known too).
struct SizedCommands {
    Tcl_ObjCmdProc* stringRepeat = nullptr;
    Tcl_ObjCmdProc* listRepeat = nullptr;
    Tcl_ObjCmdProc* format = nullptr;
    Tcl_ObjCmdProc* binaryFormat = nullptr;
};

const SizedCommands& Sized() {
    static const SizedCommands sized = [] {
        SizedCommands found;
        Tcl_Interp* scratch = Tcl_CreateInterp();
        Tcl_CmdInfo info;
        if (Tcl_GetCommandInfo(scratch, "::tcl::string::repeat", &info)) found.stringRepeat = info.objProc;
        if (Tcl_GetCommandInfo(scratch, "::lrepeat", &info)) found.listRepeat = info.objProc;
        if (Tcl_GetCommandInfo(scratch, "::format", &info)) found.format = info.objProc;
        if (Tcl_GetCommandInfo(scratch, "::tcl::binary::format", &info)) found.binaryFormat = info.objProc;
        Tcl_DeleteInterp(scratch);
        return found;
    }();
    return sized;
}

long long WideOf(Tcl_Obj* word) {
    Tcl_WideInt value = 0;
    return Tcl_GetWideIntFromObj(nullptr, word, &value) == TCL_OK && value > 0 ? value : 0;
}

// The sum of the numbers (field widths, precisions, counts) in a format text.
long long NumbersIn(Tcl_Obj* word) {
    int length = 0;
    const char* text = Tcl_GetStringFromObj(word, &length);
    long long sum = 0, number = 0;
    for (int i = 0; i <= length; ++i) {
        if (i < length && text[i] >= '0' && text[i] <= '9') {
            number = number > (1ll << 40) ? number : number * 10 + (text[i] - '0');
        } else {
            sum += number;
            number = 0;
        }
    }
    return sum;
}

// How many bytes the command will build at least, by its words; 0 when its words
// do not say.
long long ResultSize(Tcl_Command token, int objc, Tcl_Obj* const objv[]) {
    Tcl_CmdInfo info;
    if (!token || !Tcl_GetCommandInfoFromToken(token, &info) || !info.objProc) return 0;
    const SizedCommands& sized = Sized();
    if (info.objProc == sized.stringRepeat && objc == 3) {
        int length = 0;
        Tcl_GetStringFromObj(objv[1], &length);
        return static_cast<long long>(length) * WideOf(objv[2]);
    }
    if (info.objProc == sized.listRepeat && objc >= 3)
        return WideOf(objv[1]) * static_cast<long long>(objc - 2) * static_cast<long long>(sizeof(Tcl_Obj*));
    if ((info.objProc == sized.format || info.objProc == sized.binaryFormat) && objc >= 2)
        return NumbersIn(objv[1]) * 8;
    return 0;
}

// Before every command of an interpreter with a budget: nothing more is built once
// the budget is used up, and nothing that would use it up.
int CheckBeforeCommand(ClientData data, Tcl_Interp* interp, int, const char*, Tcl_Command token, int objc,
                       Tcl_Obj* const objv[]) {
    const auto* budget = static_cast<const Tcl_MemoryBudget*>(data);
    const long long used = budget->used.load();
    if (used > budget->limit || used + ResultSize(token, objc, objv) > budget->limit) {
        const std::string message = UsedUpMessage(budget);
        Tcl_SetObjResult(interp, Tcl_NewStringObj(message.data(), static_cast<int>(message.size())));
        return TCL_ERROR;
    }
    return TCL_OK;
}

// The command limit's handler: the interpreter goes on while its budget lasts.
void CheckBudget(ClientData data, Tcl_Interp* interp) {
    const auto* budget = static_cast<const Tcl_MemoryBudget*>(data);
    if (!UsedUp(budget)) Tcl_LimitSetCommands(interp, Tcl_LimitGetCommands(interp) + kBudgetCheckCommands);
}

void ReleaseHandlerData(ClientData data) {
    Release(static_cast<Tcl_MemoryBudget*>(data));
}

}  // namespace

void InitBudgets() {
    g_budgetSlot = TlsAlloc();
}

Tcl_MemoryBudget* ThreadBudget() {
    return g_budgetSlot == TLS_OUT_OF_INDEXES ? nullptr
                                              : static_cast<Tcl_MemoryBudget*>(TlsGetValue(g_budgetSlot));
}

void LimitInterp(Tcl_Interp* interp) {
    Tcl_MemoryBudget* budget = ThreadBudget();
    if (!budget || !interp) return;
    Sized();  // learned before any script can rename what it looks for
    budget->references.fetch_add(2);
    Tcl_SetAssocData(interp, kBudgetKey, nullptr, budget);
    // Every command is checked before it runs (which means commands are not compiled
    // inline), and a script that goes on regardless stops at the next limit check,
    // which it cannot catch.
    Tcl_CreateObjTrace(interp, 0, 0, &CheckBeforeCommand, budget, &ReleaseHandlerData);
    Tcl_LimitSetCommands(interp, kBudgetCheckCommands);
    Tcl_LimitSetGranularity(interp, TCL_LIMIT_COMMANDS, 1);
    Tcl_LimitAddHandler(interp, TCL_LIMIT_COMMANDS, &CheckBudget, budget, &ReleaseHandlerData);
    Tcl_LimitTypeSet(interp, TCL_LIMIT_COMMANDS);
}

bool StoppedByBudget(Tcl_Interp* interp, std::string& message) {
    const auto* budget = static_cast<const Tcl_MemoryBudget*>(Tcl_GetAssocData(interp, kBudgetKey, nullptr));
    if (!budget || !Tcl_LimitExceeded(interp) || !UsedUp(budget)) return false;
    message = UsedUpMessage(budget);
    return true;
}

void LeaveThreadBudget() {
    if (g_budgetSlot == TLS_OUT_OF_INDEXES) return;
    Tcl_MemoryBudget* budget = ThreadBudget();
    TlsSetValue(g_budgetSlot, nullptr);
    Release(budget);
}

}  // namespace qv::tclbudget

extern "C" {

Tcl_MemoryBudget* QvTcl_CreateMemoryBudget(long long limit) {
    try {
        std::call_once(qv::tclbudget::g_hooked, qv::tclbudget::HookHeapImports);
        auto* budget = new Tcl_MemoryBudget;
        budget->limit = limit;
        return budget;
    } catch (...) {
        return nullptr;
    }
}

void QvTcl_ReleaseMemoryBudget(Tcl_MemoryBudget* budget) {
    qv::tclbudget::Release(budget);
}

void QvTcl_JoinMemoryBudget(Tcl_MemoryBudget* budget) {
    if (qv::tclbudget::g_budgetSlot == TLS_OUT_OF_INDEXES) return;
    if (budget) budget->references.fetch_add(1);
    qv::tclbudget::LeaveThreadBudget();
    TlsSetValue(qv::tclbudget::g_budgetSlot, budget);
}

long long QvTcl_MemoryBudgetUsed(Tcl_MemoryBudget* budget) {
    return budget ? budget->used.load() : 0;
}

}  // extern "C"
