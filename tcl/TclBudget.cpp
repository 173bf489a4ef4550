#include "TclBudget.h"

#include <windows.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <unordered_map>
#include <utility>
#include <vector>

// One budget: its limit, what its threads use now, and its references (the creator,
// each thread that joined it, each interpreter limited by it).
struct Tcl_MemoryBudget {
    long long limit;
    std::atomic<long long> used{0};
    std::atomic<int> references{1};
    // The longest a call's scripts may run, in ms (0: no limit).
    std::atomic<unsigned> call_ms{0};
    // Set once the budget's interpreters are to stop for good.
    std::atomic<bool> cancelled{false};
    // Set once Tcl failed on one of its threads (TclBudget.h): it counts as used up.
    std::atomic<bool> failed{false};
    // The interpreters limited by the budget, while they exist (or until their thread's
    // Tcl failed), with the thread that made each.
    struct Limited {
        Tcl_Interp* interp;
        DWORD thread;
    };
    std::mutex interps_mutex;
    std::vector<Limited> interps;
    // What the heap blocks taken while the host's own databases were evaluated on the
    // budget's threads hold now (they are not in `used`), and the most they may.
    std::atomic<long long> database_used{0};
    std::atomic<long long> database_limit{0};
};

// Tcl's own count of the elements a text may hold (see the end of this file).
extern "C" int __real_TclMaxListLength(const char* bytes, int numBytes, const char** endPtr);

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

// Calls into this DLL from outside Tcl now running on the thread (EntryScope), and the
// size of the block the counting heap functions last refused it.
thread_local int t_entries = 0;
thread_local long long t_refusedBytes = 0;

void Release(Tcl_MemoryBudget* budget);

// Set while the calling thread evaluates a database its host vouched for
// (Tcl_SetDatabaseMemory): what Tcl takes then is the database's, not the budget's.
thread_local bool t_database = false;

// The heap blocks (wholly or in part) of a database's evaluation: how many of their
// bytes are the database's, and whose. Each holds a reference to its budget. A block
// keeps its part when it is freed or resized later, on any thread, so what a database
// made is never given back to a budget that did not pay for it.
struct DatabaseBlock {
    long long bytes;
    Tcl_MemoryBudget* budget;
};

SRWLOCK g_databaseBlocksLock = SRWLOCK_INIT;
std::unordered_map<void*, DatabaseBlock>* g_databaseBlocks = nullptr;  // made with the first
std::atomic<long long> g_databaseBlockCount{0};

bool DatabaseMemory(const Tcl_MemoryBudget* budget) {
    return t_database && budget && budget->database_limit.load() > 0;
}

// Removes the block's record, if it has one; true then, with it.
bool TakeDatabaseBlock(void* block, DatabaseBlock& taken) {
    if (!block || g_databaseBlockCount.load() == 0) return false;
    AcquireSRWLockExclusive(&g_databaseBlocksLock);
    bool found = false;
    if (g_databaseBlocks) {
        const auto at = g_databaseBlocks->find(block);
        if (at != g_databaseBlocks->end()) {
            taken = at->second;
            g_databaseBlocks->erase(at);
            g_databaseBlockCount.fetch_sub(1);
            found = true;
        }
    }
    ReleaseSRWLockExclusive(&g_databaseBlocksLock);
    return found;
}

// Records `bytes` of the block as the database's of `budget` (which it then holds).
void PutDatabaseBlock(void* block, long long bytes, Tcl_MemoryBudget* budget) {
    if (bytes <= 0) return;
    budget->references.fetch_add(1);
    budget->database_used.fetch_add(bytes);
    AcquireSRWLockExclusive(&g_databaseBlocksLock);
    try {
        if (!g_databaseBlocks) g_databaseBlocks = new std::unordered_map<void*, DatabaseBlock>;
        (*g_databaseBlocks)[block] = DatabaseBlock{bytes, budget};
        g_databaseBlockCount.fetch_add(1);
    } catch (...) {
        // Not recorded: its bytes stay the database's until the budget goes.
    }
    ReleaseSRWLockExclusive(&g_databaseBlocksLock);
}

// The record of a block that is gone: its bytes are no longer its database's.
void DropDatabaseBlock(const DatabaseBlock& taken) {
    taken.budget->database_used.fetch_sub(taken.bytes);
    Release(taken.budget);
}

// The large blocks that threads with a budget took and hold now, with the heap and the
// thread (by its serial: an id may be reused) that took or last grew each. Tcl takes
// a block of its own for every value of kLargeBlockBytes or more (its allocator's
// shared pieces are smaller), and only the thread's own Tcl refers to it; so a thread
// whose Tcl failed can give them back (FreeFailedThreadBlocks).
constexpr SIZE_T kLargeBlockBytes = 64 << 10;
struct LargeBlock {
    HANDLE heap;
    unsigned long long thread;
};
SRWLOCK g_largeBlocksLock = SRWLOCK_INIT;
std::unordered_map<void*, LargeBlock>* g_largeBlocks = nullptr;  // made with the first
std::atomic<long long> g_largeBlockCount{0};
std::atomic<unsigned long long> g_threadSerials{0};
thread_local unsigned long long t_threadSerial = 0;

unsigned long long ThreadSerial() {
    if (t_threadSerial == 0) t_threadSerial = ++g_threadSerials;
    return t_threadSerial;
}

void PutLargeBlock(void* block, HANDLE heap, SIZE_T size) {
    if (!block || size < kLargeBlockBytes || !ThreadBudget()) return;
    const unsigned long long thread = ThreadSerial();
    AcquireSRWLockExclusive(&g_largeBlocksLock);
    try {
        if (!g_largeBlocks) g_largeBlocks = new std::unordered_map<void*, LargeBlock>;
        if (g_largeBlocks->insert_or_assign(block, LargeBlock{heap, thread}).second)
            g_largeBlockCount.fetch_add(1);
    } catch (...) {
        // Not recorded: a failure of its thread leaves it taken.
    }
    ReleaseSRWLockExclusive(&g_largeBlocksLock);
}

// `size`: the block's size where the caller learned it (0: not known). A block known to
// be smaller than kLargeBlockBytes was never recorded, so most frees take no lock.
void DropLargeBlock(void* block, SIZE_T size) {
    if (!block || (size != 0 && size < kLargeBlockBytes) || g_largeBlockCount.load() == 0) return;
    AcquireSRWLockExclusive(&g_largeBlocksLock);
    if (g_largeBlocks && g_largeBlocks->erase(block) > 0) g_largeBlockCount.fetch_sub(1);
    ReleaseSRWLockExclusive(&g_largeBlocksLock);
}

// True when a block of `size` bytes that adds `more` is not to be had (TclBudget.h);
// Tcl's panic at the refusal then ends the thread's Tcl, not the process. (A large
// block grown a little at a time once the budget is used up is refused as well: each
// step may copy it whole, and the command goes on until it is done.)
bool RefuseGrowth(const Tcl_MemoryBudget* budget, long long size, long long more) {
    if (!budget || size < kRefusableBytes || more <= 0 || t_entries == 0) return false;
    const bool refused =
        DatabaseMemory(budget)
            ? budget->database_used.load() + more > budget->database_limit.load() + budget->limit
            : budget->used.load() + more > kFailureFactor * budget->limit ||
                  (budget->used.load() > budget->limit && more < size / 4);
    if (refused) t_refusedBytes = more;
    return refused;
}

LPVOID WINAPI CountedHeapAlloc(HANDLE heap, DWORD flags, SIZE_T size) {
    Tcl_MemoryBudget* budget = ThreadBudget();
    if (RefuseGrowth(budget, static_cast<long long>(size), static_cast<long long>(size))) return nullptr;
    LPVOID block = g_heapAlloc(heap, flags, size);
    if (!block) return block;
    if (DatabaseMemory(budget))
        PutDatabaseBlock(block, static_cast<long long>(size), budget);
    else
        AddUse(static_cast<long long>(size));
    PutLargeBlock(block, heap, size);
    return block;
}

// A block keeps the database's part of it up to its new size; what it grows by is the
// database's while a database is evaluated, else the budget's.
LPVOID WINAPI CountedHeapReAlloc(HANDLE heap, DWORD flags, LPVOID block, SIZE_T size) {
    Tcl_MemoryBudget* budget = ThreadBudget();
    const bool tracked = g_databaseBlockCount.load() > 0;
    SIZE_T before = block && (budget || tracked) ? HeapSize(heap, 0, block) : 0;
    if (before == static_cast<SIZE_T>(-1)) before = 0;
    if (RefuseGrowth(budget, static_cast<long long>(size),
                     static_cast<long long>(size) - static_cast<long long>(before)))
        return nullptr;
    DatabaseBlock taken{0, nullptr};
    const bool had = TakeDatabaseBlock(block, taken);
    LPVOID moved = g_heapReAlloc(heap, flags, block, size);
    if (!moved) {
        if (had) {
            // Unchanged: the record goes back as it was.
            PutDatabaseBlock(block, taken.bytes, taken.budget);
            DropDatabaseBlock(taken);
        }
        return moved;
    }
    const long long total = static_cast<long long>(size);
    const long long counted = static_cast<long long>(before) - (had ? taken.bytes : 0);
    long long countedNow = 0, databaseNow = 0;
    Tcl_MemoryBudget* owner = had ? taken.budget : budget;
    if (DatabaseMemory(budget)) {
        countedNow = std::min(counted, total);
        databaseNow = total - countedNow;
        owner = budget;
    } else {
        databaseNow = std::min(had ? taken.bytes : 0, total);
        countedNow = total - databaseNow;
    }
    AddUse(countedNow - counted);
    if (databaseNow > 0 && owner) PutDatabaseBlock(moved, databaseNow, owner);
    if (had) DropDatabaseBlock(taken);
    DropLargeBlock(block, before);
    PutLargeBlock(moved, heap, size);
    return moved;
}

BOOL WINAPI CountedHeapFree(HANDLE heap, DWORD flags, LPVOID block) {
    const bool tracked = g_databaseBlockCount.load() > 0;
    const SIZE_T size = block && (ThreadBudget() || tracked) ? HeapSize(heap, 0, block) : 0;
    DatabaseBlock taken{0, nullptr};
    const bool had = TakeDatabaseBlock(block, taken);
    DropLargeBlock(block, size == static_cast<SIZE_T>(-1) ? 0 : size);
    const BOOL freed = g_heapFree(heap, flags, block);
    if (freed && size != static_cast<SIZE_T>(-1))
        AddUse(-(static_cast<long long>(size) - (had ? taken.bytes : 0)));
    if (had) DropDatabaseBlock(taken);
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

// Set when a command or call was stopped while a database was evaluated: the stop
// was for the databases' memory, not the budget's.
thread_local bool t_databaseStopped = false;

bool UsedUp(const Tcl_MemoryBudget* budget) {
    return budget->failed.load() || budget->used.load() > budget->limit ||
           (DatabaseMemory(budget) && budget->database_used.load() > budget->database_limit.load());
}

// What the thread's scripts take from now, and its bound: the budget, or while a
// database is evaluated, the databases' memory.
long long UsedNow(const Tcl_MemoryBudget* budget) {
    return DatabaseMemory(budget) ? budget->database_used.load() : budget->used.load();
}

long long LimitNow(const Tcl_MemoryBudget* budget) {
    return DatabaseMemory(budget) ? budget->database_limit.load() : budget->limit;
}

const char kBudgetKey[] = "quellivarno::budget";
const char kCancelled[] = "the client of this engine has gone";

std::string UsedUpMessage(const Tcl_MemoryBudget* budget) {
    if (t_databaseStopped && budget->used.load() <= budget->limit)
        return "the memory of " + std::to_string(budget->database_limit.load() >> 20) +
               " MiB for the databases of this engine is used up";
    return "the memory budget of " + std::to_string(budget->limit >> 20) +
           " MiB for the scripts of this engine is used up";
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

// What one new element of a list or dictionary costs at most (its value and its slot).
constexpr long long kElementBytes = static_cast<long long>(sizeof(Tcl_Obj) + 2 * sizeof(Tcl_Obj*));
// What one character of a text a command builds character by character costs (Tcl's
// wide form of it and the text made from that); and of a text it reads so (the wide
// form).
constexpr long long kCharBytes = 5;
constexpr long long kReadCharBytes = 2;
constexpr long long kSlotBytes = static_cast<long long>(sizeof(Tcl_Obj*));

const Tcl_ObjType* ListType() {
    static const Tcl_ObjType* type = Tcl_GetObjType("list");
    return type;
}

// The bytes of a value's text, or of the text it would have once made, without making
// it (a list of one long value repeated has no text until asked, and then a huge one).
long long TextSize(Tcl_Obj* value, int depth = 0) {
    if (value->bytes) return value->length;
    if (value->typePtr == ListType() && depth < 16) {
        int count = 0;
        Tcl_Obj** elements = nullptr;
        if (Tcl_ListObjGetElements(nullptr, value, &count, &elements) != TCL_OK) return 0;
        long long size = count;
        for (int i = 0; i < count; ++i) size += TextSize(elements[i], depth + 1) + 2;
        return size;
    }
    return 32;  // a number, or a value whose text is small enough to make on demand
}

// The elements of a list value, at most (a value that is no list yet is not made one).
long long ElementsOf(Tcl_Obj* value) {
    if (value->typePtr == ListType()) {
        int count = 0;
        return Tcl_ListObjLength(nullptr, value, &count) == TCL_OK ? count : 0;
    }
    return TextSize(value) / 2 + 1;
}

// The value of the variable a command names, or null.
Tcl_Obj* VariableOf(Tcl_Interp* interp, Tcl_Obj* name) {
    return Tcl_ObjGetVar2(interp, name, nullptr, 0);
}

long long TextsOf(int from, int objc, Tcl_Obj* const objv[]) {
    long long size = 0;
    for (int i = from; i < objc; ++i) size += TextSize(objv[i]);
    return size;
}

// How many times a replacement of regsub copies the match ("&", "\0" to "\9").
long long CopiesOfMatch(Tcl_Obj* replacement) {
    int length = 0;
    const char* text = Tcl_GetStringFromObj(replacement, &length);
    long long copies = 0;
    for (int i = 0; i < length; ++i)
        if (text[i] == '&' || (text[i] == '\\' && i + 1 < length && text[i + 1] >= '0' && text[i + 1] <= '9'))
            ++copies;
    return copies;
}

// Sizers: the most bytes a command adds, by its words (objv[0] is the command).
using Sizer = long long (*)(Tcl_Interp* interp, int objc, Tcl_Obj* const objv[]);

long long SizeStringRepeat(Tcl_Interp*, int objc, Tcl_Obj* const objv[]) {
    return objc == 3 ? TextSize(objv[1]) * WideOf(objv[2]) : 0;
}

long long SizeListRepeat(Tcl_Interp*, int objc, Tcl_Obj* const objv[]) {
    return objc >= 3 ? WideOf(objv[1]) * (objc - 2) * static_cast<long long>(sizeof(Tcl_Obj*)) : 0;
}

long long SizeFormat(Tcl_Interp*, int objc, Tcl_Obj* const objv[]) {
    if (objc < 2) return 0;
    // Each conversion may copy any argument ("%1$s" again and again).
    int length = 0;
    const char* text = Tcl_GetStringFromObj(objv[1], &length);
    const long long conversions = std::count(text, text + length, '%');
    long long longest = 0;
    for (int i = 2; i < objc; ++i) longest = std::max(longest, TextSize(objv[i]));
    return NumbersIn(objv[1]) * 8 + length + conversions * (longest + 32);
}

long long SizeBinaryFormat(Tcl_Interp*, int objc, Tcl_Obj* const objv[]) {
    return objc >= 2 ? NumbersIn(objv[1]) * 8 + 8 * TextsOf(2, objc, objv) : 0;
}

// "binary scan data format var...": a value for every number a field asks for (a
// count of "*" takes the rest of the data, which may be all of it), and the texts.
long long SizeBinaryScan(Tcl_Interp*, int objc, Tcl_Obj* const objv[]) {
    if (objc < 3) return 0;
    const long long data = TextSize(objv[1]);
    int length = 0;
    const char* format = Tcl_GetStringFromObj(objv[2], &length);
    long long values = 0;
    for (int i = 0; i < length; ++i) {
        if (!std::strchr("cCsStTiInNwWmfrRdqQ", format[i]) || format[i] == '\0') continue;
        if (i + 1 < length && format[i + 1] == '*') {
            values += data + 1;
        } else {
            long long count = 0;
            for (; i + 1 < length && format[i + 1] >= '0' && format[i + 1] <= '9'; ++i)
                count = count > (1ll << 40) ? count : count * 10 + (format[i + 1] - '0');
            values += std::max(1ll, std::min(count, data + 1));
        }
    }
    return values * kElementBytes + 2 * data;
}

// The first word after the options of "regexp" or "regsub", and whether "-all" and
// "-inline" are among them.
int AfterMatchOptions(int objc, Tcl_Obj* const objv[], bool& all, bool& inlined) {
    int at = 1;
    for (; at < objc; ++at) {
        const char* word = Tcl_GetString(objv[at]);
        if (word[0] != '-') break;
        if (std::strcmp(word, "--") == 0) return at + 1;
        if (std::strcmp(word, "-all") == 0) all = true;
        if (std::strcmp(word, "-inline") == 0) inlined = true;
        if (std::strcmp(word, "-start") == 0) ++at;
    }
    return at;
}

// "regexp -inline": a value for every match and group, and every match may be one
// character long with "-all".
long long SizeRegexp(Tcl_Interp*, int objc, Tcl_Obj* const objv[]) {
    bool all = false, inlined = false;
    const int at = AfterMatchOptions(objc, objv, all, inlined);
    if (!inlined || at + 1 >= objc) return 0;
    int length = 0;
    const char* pattern = Tcl_GetStringFromObj(objv[at], &length);
    const long long groups = 1 + std::count(pattern, pattern + length, '(');
    const long long text = TextSize(objv[at + 1]);
    return (all ? text + 1 : 1) * groups * kElementBytes + kReadCharBytes * text;
}

long long SizeStringMap(Tcl_Interp*, int objc, Tcl_Obj* const objv[]) {
    if (objc < 3) return 0;
    // Every character may be replaced by the longest replacement.
    Tcl_Obj* mapping = objv[objc - 2];
    long long longest = 1;
    int count = 0;
    Tcl_Obj** elements = nullptr;
    if (TextSize(mapping) < (1 << 16) &&
        Tcl_ListObjGetElements(nullptr, mapping, &count, &elements) == TCL_OK) {
        for (int i = 1; i < count; i += 2) longest = std::max(longest, TextSize(elements[i]));
    } else {
        longest = std::max(longest, TextSize(mapping));
    }
    const long long text = TextSize(objv[objc - 1]);
    return kReadCharBytes * text + kCharBytes * text * longest;
}

long long SizeRegsub(Tcl_Interp*, int objc, Tcl_Obj* const objv[]) {
    bool all = false, inlined = false;
    const int at = AfterMatchOptions(objc, objv, all, inlined);
    if (at + 2 >= objc) return 0;
    const long long text = TextSize(objv[at + 1]), replacement = TextSize(objv[at + 2]);
    const long long matches = all ? text + 1 : 1;
    return kReadCharBytes * text +
           kCharBytes * (text + matches * replacement + CopiesOfMatch(objv[at + 2]) * text);
}

long long SizeJoin(Tcl_Interp*, int objc, Tcl_Obj* const objv[]) {
    if (objc < 2) return 0;
    const long long separator = objc >= 3 ? TextSize(objv[2]) : 1;
    return 2 * (TextSize(objv[1]) + ElementsOf(objv[1]) * separator);
}

long long SizeSplit(Tcl_Interp*, int objc, Tcl_Obj* const objv[]) {
    return objc >= 2 ? (TextSize(objv[1]) + 1) * kElementBytes : 0;
}

// A text made of all the words after the first `from`, grown by doubling.
long long SizeJoined(int from, int objc, Tcl_Obj* const objv[]) {
    return 2 * TextsOf(from, objc, objv);
}

long long SizeConcat(Tcl_Interp*, int objc, Tcl_Obj* const objv[]) {
    return SizeJoined(1, objc, objv) + kElementBytes * objc;
}

long long SizeAppend(Tcl_Interp* interp, int objc, Tcl_Obj* const objv[]) {
    if (objc < 3) return 0;
    Tcl_Obj* now = VariableOf(interp, objv[1]);
    return 2 * ((now ? TextSize(now) : 0) + TextsOf(2, objc, objv));
}

// The slots of the list in a variable, grown by doubling (or copied, when shared), once
// for each level of a nested index.
long long SizeLappend(Tcl_Interp* interp, int objc, Tcl_Obj* const objv[]) {
    if (objc < 3) return 0;
    Tcl_Obj* now = VariableOf(interp, objv[1]);
    return 2 * kSlotBytes * ((now ? ElementsOf(now) : 0) + objc);
}

long long SizeLset(Tcl_Interp* interp, int objc, Tcl_Obj* const objv[]) {
    if (objc < 3) return 0;
    Tcl_Obj* now = VariableOf(interp, objv[1]);
    return kSlotBytes * ((now ? ElementsOf(now) : 0) + objc) * (objc - 2);
}

// A new list of the slots of the list word `list` and the other words.
long long SizeListWord(int list, int objc, Tcl_Obj* const objv[]) {
    if (list < 1 || list >= objc) return 0;
    return 2 * kSlotBytes * (ElementsOf(objv[list]) + objc);
}

long long SizeListOfFirst(Tcl_Interp*, int objc, Tcl_Obj* const objv[]) {
    return SizeListWord(1, objc, objv);
}

long long SizeListOfLast(Tcl_Interp*, int objc, Tcl_Obj* const objv[]) {
    return SizeListWord(objc - 1, objc, objv);
}

long long SizeListBeforeLast(Tcl_Interp*, int objc, Tcl_Obj* const objv[]) {
    return SizeListWord(objc - 2, objc, objv);
}

// A new text as long as the words.
long long SizeStringWise(Tcl_Interp*, int objc, Tcl_Obj* const objv[]) {
    return 2 * TextsOf(1, objc, objv);
}

long long SizeDictOfWords(Tcl_Interp*, int objc, Tcl_Obj* const objv[]) {
    long long elements = 0;
    for (int i = 1; i < objc; ++i) elements += ElementsOf(objv[i]);
    return 2 * kElementBytes * (elements + objc);
}

long long SizeDictOfVariable(Tcl_Interp* interp, int objc, Tcl_Obj* const objv[]) {
    if (objc < 2) return 0;
    Tcl_Obj* now = VariableOf(interp, objv[1]);
    return 2 * kElementBytes * ((now ? ElementsOf(now) : 0) + objc) + SizeJoined(2, objc, objv);
}

long long SizeArraySet(Tcl_Interp*, int objc, Tcl_Obj* const objv[]) {
    // A variable of its own for every pair (about 100 bytes and the name again).
    return objc >= 3 ? (ElementsOf(objv[2]) / 2 + 1) * 128 + 2 * TextSize(objv[2]) : 0;
}

// The commands that grow a value, by their implementations (so a renamed or
// abbreviated one is known too). Commands that only read, or make a value no larger
// than a small multiple of one of their words, need no row: the budget's check
// before each command bounds them.
struct SizedCommand {
    const char* name;
    Sizer size;
    Tcl_ObjCmdProc* proc;
};

const std::vector<SizedCommand>& Sized() {
    static const std::vector<SizedCommand> sized = [] {
        std::vector<SizedCommand> rows = {
            {"::tcl::string::repeat", &SizeStringRepeat, nullptr},
            {"::lrepeat", &SizeListRepeat, nullptr},
            {"::format", &SizeFormat, nullptr},
            {"::tcl::binary::format", &SizeBinaryFormat, nullptr},
            {"::tcl::binary::scan", &SizeBinaryScan, nullptr},
            {"::regexp", &SizeRegexp, nullptr},
            {"::tcl::string::map", &SizeStringMap, nullptr},
            {"::regsub", &SizeRegsub, nullptr},
            {"::join", &SizeJoin, nullptr},
            {"::split", &SizeSplit, nullptr},
            {"::tcl::string::cat", &SizeConcat, nullptr},
            {"::concat", &SizeConcat, nullptr},
            {"::append", &SizeAppend, nullptr},
            {"::lappend", &SizeLappend, nullptr},
            {"::lset", &SizeLset, nullptr},
            {"::linsert", &SizeListOfFirst, nullptr},
            {"::lreplace", &SizeListOfFirst, nullptr},
            {"::lrange", &SizeListOfFirst, nullptr},
            {"::lreverse", &SizeListOfFirst, nullptr},
            {"::lsort", &SizeListOfLast, nullptr},
            {"::lsearch", &SizeListBeforeLast, nullptr},
            {"::tcl::string::replace", &SizeStringWise, nullptr},
            {"::tcl::string::reverse", &SizeStringWise, nullptr},
            {"::tcl::string::toupper", &SizeStringWise, nullptr},
            {"::tcl::string::tolower", &SizeStringWise, nullptr},
            {"::tcl::string::totitle", &SizeStringWise, nullptr},
            {"::subst", &SizeStringWise, nullptr},
            {"::tcl::dict::create", &SizeDictOfWords, nullptr},
            {"::tcl::dict::merge", &SizeDictOfWords, nullptr},
            {"::tcl::dict::replace", &SizeDictOfWords, nullptr},
            {"::tcl::dict::set", &SizeDictOfVariable, nullptr},
            {"::tcl::dict::lappend", &SizeDictOfVariable, nullptr},
            {"::tcl::dict::append", &SizeDictOfVariable, nullptr},
            {"::tcl::array::set", &SizeArraySet, nullptr},
        };
        Tcl_Interp* scratch = Tcl_CreateInterp();
        Tcl_CmdInfo info;
        for (SizedCommand& row : rows)
            if (Tcl_GetCommandInfo(scratch, row.name, &info)) row.proc = info.objProc;
        Tcl_DeleteInterp(scratch);
        return rows;
    }();
    return sized;
}

// The implementation of every engine command (NoteEngineCommandProc).
Tcl_ObjCmdProc* g_engineCommandProc = nullptr;

// How deep the words of one command may nest command substitutions ("[") and groups
// ("("), together: Tcl parses scripts, and compiles regular expressions, by a call per
// level on the thread's stack, and a few thousand levels take more stack than a
// session thread has. Far beyond any script written by hand.
constexpr int kMaxNesting = 200;

// Goes on from `depth` through what `text` opens and closes (a character after a
// backslash counts for nothing); answers the deepest level reached.
int Nesting(const char* text, int length, int& depth) {
    int deepest = depth;
    for (int i = 0; i < length; ++i) {
        switch (text[i]) {
            case '\\':
                ++i;
                break;
            case '[':
            case '(':
                deepest = std::max(deepest, ++depth);
                break;
            case ']':
            case ')':
                if (depth > 0) --depth;
                break;
            default:
                break;
        }
    }
    return deepest;
}

// The commands that read every word as a text to substitute or a pattern, also a word
// that has no text yet (a list's text braces its elements, which they do not heed).
const std::vector<Tcl_ObjCmdProc*>& ParsesAnyValue() {
    static const std::vector<Tcl_ObjCmdProc*> procs = [] {
        std::vector<Tcl_ObjCmdProc*> found;
        Tcl_Interp* scratch = Tcl_CreateInterp();
        Tcl_CmdInfo info;
        for (const char* name : {"::subst", "::regexp", "::regsub", "::switch", "::lsearch"})
            if (Tcl_GetCommandInfo(scratch, name, &info) && info.objProc) found.push_back(info.objProc);
        Tcl_DeleteInterp(scratch);
        return found;
    }();
    return procs;
}

// True when the command's words, read one after the other, nest deeper than
// kMaxNesting: evaluated, substituted or compiled as a pattern they would overflow
// the thread's stack, and the command is refused before it parses them.
bool NestsTooDeep(Tcl_Command token, int objc, Tcl_Obj* const objv[]) {
    long long length = 0;
    bool textless = false;
    for (int i = 0; i < objc; ++i) {
        if (objv[i]->bytes)
            length += objv[i]->length;
        else
            textless = true;
    }
    Tcl_CmdInfo info;
    const bool any_value =
        textless && token && Tcl_GetCommandInfoFromToken(token, &info) &&
        std::find(ParsesAnyValue().begin(), ParsesAnyValue().end(), info.objProc) != ParsesAnyValue().end();
    if (length <= kMaxNesting && !any_value) return false;
    int depth = 0;
    for (int i = 0; i < objc; ++i) {
        if (!objv[i]->bytes && !any_value) continue;
        int size = 0;
        const char* text = Tcl_GetStringFromObj(objv[i], &size);
        if (Nesting(text, size, depth) > kMaxNesting) return true;
    }
    return false;
}

// How many bytes the command may build at most, by its words; 0 when it builds no
// more than its words already hold.
long long ResultSize(Tcl_Interp* interp, Tcl_Command token, int objc, Tcl_Obj* const objv[]) {
    Tcl_CmdInfo info;
    if (!token || !Tcl_GetCommandInfoFromToken(token, &info) || !info.objProc) return 0;
    // An engine command gets a copy of its words (not counted: it is not Tcl's), and
    // may build a text as long as them.
    if (info.objProc == g_engineCommandProc) return 2 * TextsOf(1, objc, objv);
    for (const SizedCommand& row : Sized())
        if (row.proc == info.objProc) return row.size(interp, objc, objv);
    return 0;
}

// The clock of the call a thread runs: how long its scripts have run, apart from the
// time spent in the engine's commands (a script a command evaluates runs on the
// call's clock again). A stack of what runs now: script or engine command.
// Plain data: a thread's variable with a destructor would keep this DLL loaded.
struct CallClock {
    static constexpr int kTracked = 1024;  // deeper levels count as script
    int depth = 0;                         // 0 while no call runs
    bool script[kTracked];                 // per level, innermost at depth - 1
    ULONGLONG since = 0;                   // when the innermost began, or was resumed
    ULONGLONG script_ms = 0;               // script time before `since`
    bool timed_out = false;                // the call's time ran out
    bool refused = false;                  // a command of the call was refused for its size: the call stops
    bool list_refused = false;             // a text of the call was not made a list (ListTooLarge)
};

thread_local CallClock t_clock;

bool ScriptRuns() {
    const int top = t_clock.depth - 1;
    return top >= 0 && (top >= CallClock::kTracked || t_clock.script[top]);
}

bool CallRuns() {
    return t_clock.depth > 0;
}

void SwitchClock(bool push, bool script) {
    const ULONGLONG now = GetTickCount64();
    if (ScriptRuns()) t_clock.script_ms += now - t_clock.since;
    t_clock.since = now;
    if (push) {
        if (t_clock.depth < CallClock::kTracked) t_clock.script[t_clock.depth] = script;
        ++t_clock.depth;
    } else if (t_clock.depth > 0) {
        --t_clock.depth;
    }
}

// A text of the call was not made a list or a dictionary for the budget: the call stops.
void RefuseList(const Tcl_MemoryBudget* budget) {
    t_clock.refused = true;
    t_clock.list_refused = true;
    if (DatabaseMemory(budget)) t_databaseStopped = true;
}

// True when a text of `count` elements made a list would take the budget beyond its
// limit: a value and a slot for every element, made in one step wherever a long text
// is read as a list ("llength $text", "{*}$text", ...), before any command can be
// checked. The list is not made (an error), and the call stops.
bool ListTooLarge(long long count) {
    Tcl_MemoryBudget* budget = ThreadBudget();
    if (!budget || t_entries == 0) return false;
    const long long cost = count * kElementBytes;
    if (cost < kRefusableBytes || UsedNow(budget) + cost <= LimitNow(budget)) return false;
    RefuseList(budget);
    return true;
}

// True when a text read as a dictionary is not to be read on: its entries (a key and a
// value each, and the entry; several times as many bytes as the text) would take the
// budget beyond its limit, counted once for each long text from the elements it may
// hold (the first element read of a text ends where the text ends), or they did. The
// dictionary is not made (an error), and the call stops.
thread_local const char* t_dictEnd = nullptr;  // the end of the text last counted (in this call)

bool DictTooLarge(Tcl_Interp* interp, const char* text, int length) {
    Tcl_MemoryBudget* budget = ThreadBudget();
    if (!budget || t_entries == 0) return false;
    bool refused = UsedNow(budget) > LimitNow(budget);
    if (!refused && length >= (64 << 10) && text + length != t_dictEnd) {
        t_dictEnd = text + length;
        const long long count = __real_TclMaxListLength(text, length, nullptr);
        const long long cost = (count / 2 + 1) * (2 * kElementBytes + kElementBytes);
        refused = cost >= kRefusableBytes && UsedNow(budget) + cost > LimitNow(budget);
    }
    if (!refused) return false;
    RefuseList(budget);
    if (interp) {
        const std::string message = UsedUpMessage(budget);
        Tcl_SetObjResult(interp, Tcl_NewStringObj(message.data(), static_cast<int>(message.size())));
    }
    return true;
}

// Before every command of an interpreter with a budget: nothing more is built once
// the budget is used up, and nothing that would use it up.
int CheckBeforeCommand(ClientData data, Tcl_Interp* interp, int, const char*, Tcl_Command token, int objc,
                       Tcl_Obj* const objv[]) {
    const auto* budget = static_cast<const Tcl_MemoryBudget*>(data);
    if (budget->cancelled.load()) {
        Tcl_SetObjResult(interp, Tcl_NewStringObj(kCancelled, -1));
        return TCL_ERROR;
    }
    if (NestsTooDeep(token, objc, objv)) {
        const std::string message = "the words of this command nest brackets or parentheses deeper than " +
                                    std::to_string(kMaxNesting) + " levels";
        Tcl_SetObjResult(interp, Tcl_NewStringObj(message.data(), static_cast<int>(message.size())));
        return TCL_ERROR;
    }
    if (UsedUp(budget) || UsedNow(budget) + ResultSize(interp, token, objc, objv) > LimitNow(budget)) {
        // The call stops at the next check of the command limit, catch or no catch.
        t_clock.refused = true;
        if (DatabaseMemory(budget)) t_databaseStopped = true;
        const std::string message = UsedUpMessage(budget);
        Tcl_SetObjResult(interp, Tcl_NewStringObj(message.data(), static_cast<int>(message.size())));
        return TCL_ERROR;
    }
    return TCL_OK;
}

// The command limit's handler: the interpreter goes on while its budget lasts.
void CheckBudget(ClientData data, Tcl_Interp* interp) {
    const auto* budget = static_cast<const Tcl_MemoryBudget*>(data);
    if (!UsedUp(budget) && !t_clock.refused) {
        Tcl_LimitSetCommands(interp, Tcl_LimitGetCommands(interp) + kBudgetCheckCommands);
    } else if (DatabaseMemory(budget)) {
        t_databaseStopped = true;
    }
}

void ReleaseHandlerData(ClientData data) {
    Release(static_cast<Tcl_MemoryBudget*>(data));
}

ULONGLONG ScriptMs() {
    ULONGLONG ms = t_clock.script_ms;
    if (ScriptRuns()) ms += GetTickCount64() - t_clock.since;
    return ms;
}

void SetTimeLimit(Tcl_Interp* interp, ULONGLONG from_now_ms) {
    Tcl_Time limit;
    Tcl_GetTime(&limit);
    limit.sec += static_cast<long>(from_now_ms / 1000);
    limit.usec += static_cast<long>(from_now_ms % 1000) * 1000;
    if (limit.usec >= 1000000) {
        ++limit.sec;
        limit.usec -= 1000000;
    }
    Tcl_LimitSetTime(interp, &limit);
}

// The time limit's handler: the call goes on while its scripts have time left (time
// spent in engine commands is given back).
void CheckCallTime(ClientData data, Tcl_Interp* interp) {
    const auto* budget = static_cast<const Tcl_MemoryBudget*>(data);
    const ULONGLONG limit = budget->call_ms.load();
    const ULONGLONG used = ScriptMs();
    if (budget->cancelled.load()) return;
    if (limit == 0 || !CallRuns()) {
        SetTimeLimit(interp, 24ull * 3600 * 1000);
        return;
    }
    if (used < limit) {
        SetTimeLimit(interp, limit - used);
        return;
    }
    t_clock.timed_out = true;
}

// Forgets an interpreter the budget limits once it is deleted.
void ForgetInterp(ClientData data, Tcl_Interp* interp) {
    auto* budget = static_cast<Tcl_MemoryBudget*>(data);
    {
        std::lock_guard<std::mutex> lock(budget->interps_mutex);
        budget->interps.erase(std::remove_if(budget->interps.begin(), budget->interps.end(),
                                             [interp](const Tcl_MemoryBudget::Limited& limited) {
                                                 return limited.interp == interp;
                                             }),
                              budget->interps.end());
    }
    Release(budget);
}

// A slot, non-null on threads whose Tcl failed (read also when the thread ends).
DWORD g_failedSlot = TLS_OUT_OF_INDEXES;
// Why the thread's Tcl failed (plain storage: nothing to release when the thread ends).
thread_local char t_failure[640];

// Tcl's panic: on a thread with a budget, within a call into this DLL, the thread's Tcl
// fails (TclBudget.h) and the panic is thrown to that call; anywhere else the process
// ends, as Tcl's own panic ends it.
[[noreturn]] void Panic(const char* format, ...) {
    char text[512];
    va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(text, sizeof text, format, arguments);
    va_end(arguments);
    Tcl_MemoryBudget* budget = ThreadBudget();
    if (budget && t_entries > 0 && g_failedSlot != TLS_OUT_OF_INDEXES && !ThreadFailed()) {
        TlsSetValue(g_failedSlot, reinterpret_cast<void*>(1));
        if (t_refusedBytes > 0)
            std::snprintf(
                t_failure, sizeof t_failure,
                "the scripts of this engine asked for more memory at once than the memory budget of "
                "%lld MiB allows; the session ends",
                budget->limit >> 20);
        else
            std::snprintf(t_failure, sizeof t_failure,
                          "the scripts of this engine stopped Tcl (%s); the session ends", text);
        budget->failed.store(true);
        budget->cancelled.store(true);
        // Nothing may reach the thread's interpreters again, a cancellation included.
        {
            std::lock_guard<std::mutex> lock(budget->interps_mutex);
            const DWORD self = GetCurrentThreadId();
            budget->interps.erase(std::remove_if(budget->interps.begin(), budget->interps.end(),
                                                 [self](const Tcl_MemoryBudget::Limited& limited) {
                                                     return limited.thread == self;
                                                 }),
                                  budget->interps.end());
        }
        throw ThreadFailure{};
    }
    std::fprintf(stderr, "%s\n", text);
    std::fflush(stderr);
    OutputDebugStringA(text);
    __builtin_trap();
}

}  // namespace

void InitBudgets() {
    g_budgetSlot = TlsAlloc();
    g_failedSlot = TlsAlloc();
}

void EndBudgets() {
    if (g_failedSlot != TLS_OUT_OF_INDEXES) TlsFree(g_failedSlot);
    g_failedSlot = TLS_OUT_OF_INDEXES;
    if (g_budgetSlot == TLS_OUT_OF_INDEXES) return;
    TlsFree(g_budgetSlot);
    g_budgetSlot = TLS_OUT_OF_INDEXES;
}

bool DatabaseMemoryNow() {
    return DatabaseMemory(ThreadBudget());
}

DatabaseMemoryScope::DatabaseMemoryScope(bool on) : was_(t_database) {
    t_database = on;
}

DatabaseMemoryScope::~DatabaseMemoryScope() {
    t_database = was_;
}

EntryScope::EntryScope() : outermost_(t_entries == 0) {
    if (outermost_) t_refusedBytes = 0;
    ++t_entries;
}

EntryScope::~EntryScope() {
    --t_entries;
}

bool ThreadFailed() {
    return g_failedSlot != TLS_OUT_OF_INDEXES && TlsGetValue(g_failedSlot) != nullptr;
}

void FreeFailedThreadBlocks() {
    if (!ThreadFailed() || t_threadSerial == 0 || g_largeBlockCount.load() == 0) return;
    std::vector<std::pair<void*, HANDLE>> blocks;
    AcquireSRWLockExclusive(&g_largeBlocksLock);
    try {
        for (auto at = g_largeBlocks->begin(); at != g_largeBlocks->end();) {
            if (at->second.thread != t_threadSerial) {
                ++at;
                continue;
            }
            blocks.emplace_back(at->first, at->second.heap);
            at = g_largeBlocks->erase(at);
            g_largeBlockCount.fetch_sub(1);
        }
    } catch (...) {
        // What could not be listed stays taken.
    }
    ReleaseSRWLockExclusive(&g_largeBlocksLock);
    for (const auto& [block, heap] : blocks) CountedHeapFree(heap, 0, block);
}

const char* FailureMessage() {
    return t_failure;
}

void NoteEngineCommandProc(Tcl_ObjCmdProc* proc) {
    g_engineCommandProc = proc;
}

void InstallPanicProc() {
    Tcl_SetPanicProc(&Panic);
}

Tcl_MemoryBudget* ThreadBudget() {
    return g_budgetSlot == TLS_OUT_OF_INDEXES ? nullptr
                                              : static_cast<Tcl_MemoryBudget*>(TlsGetValue(g_budgetSlot));
}

void LimitInterp(Tcl_Interp* interp) {
    Tcl_MemoryBudget* budget = ThreadBudget();
    if (!budget || !interp) return;
    Sized();  // learned before any script can rename what it looks for
    ParsesAnyValue();
    budget->references.fetch_add(4);
    {
        std::lock_guard<std::mutex> lock(budget->interps_mutex);
        budget->interps.push_back({interp, GetCurrentThreadId()});
    }
    Tcl_SetAssocData(interp, kBudgetKey, &ForgetInterp, budget);
    // Every command is checked before it runs (which means commands are not compiled
    // inline), and a script that goes on regardless stops at the next limit check,
    // which it cannot catch.
    Tcl_CreateObjTrace(interp, 0, 0, &CheckBeforeCommand, budget, &ReleaseHandlerData);
    Tcl_LimitSetCommands(interp, kBudgetCheckCommands);
    Tcl_LimitSetGranularity(interp, TCL_LIMIT_COMMANDS, 1);
    Tcl_LimitAddHandler(interp, TCL_LIMIT_COMMANDS, &CheckBudget, budget, &ReleaseHandlerData);
    Tcl_LimitTypeSet(interp, TCL_LIMIT_COMMANDS);
    // Each call's time (BeginEval sets it); until then, none to speak of.
    Tcl_LimitAddHandler(interp, TCL_LIMIT_TIME, &CheckCallTime, budget, &ReleaseHandlerData);
    SetTimeLimit(interp, 24ull * 3600 * 1000);
    Tcl_LimitTypeSet(interp, TCL_LIMIT_TIME);
}

bool BeginEval(Tcl_Interp* interp, std::string& refused) {
    const auto* budget = static_cast<const Tcl_MemoryBudget*>(Tcl_GetAssocData(interp, kBudgetKey, nullptr));
    if (budget && budget->cancelled.load()) {
        refused = kCancelled;
        return false;
    }
    const bool outermost = !CallRuns();
    SwitchClock(true, true);
    if (outermost) {
        t_clock.script_ms = 0;
        t_clock.timed_out = false;
        t_clock.refused = false;
        t_clock.list_refused = false;
        t_dictEnd = nullptr;
        t_databaseStopped = false;
        if (budget && budget->call_ms.load()) SetTimeLimit(interp, budget->call_ms.load());
    }
    return true;
}

bool EndEval(Tcl_Interp* interp, std::string& message) {
    SwitchClock(false, true);
    if (CallRuns() || !t_clock.timed_out) return false;
    t_clock.timed_out = false;
    const auto* budget = static_cast<const Tcl_MemoryBudget*>(Tcl_GetAssocData(interp, kBudgetKey, nullptr));
    if (!budget) return false;
    message = "the scripts of this call ran longer than the " +
              std::to_string(budget->call_ms.load() / 1000) + " s a call may";
    return true;
}

void BeginCommand() {
    if (CallRuns()) SwitchClock(true, false);
}

void EndCommand() {
    if (CallRuns()) SwitchClock(false, false);
}

namespace {

const Tcl_ObjType* DictType() {
    static const Tcl_ObjType* type = Tcl_GetObjType("dict");
    return type;
}

// Takes from `room` what the text of `value` would take once made, without making it;
// false once that is more than `room`, or once lists and dictionaries nest deeper than
// kMaxNesting (Tcl makes their text by a call per level on the thread's stack). Every
// value visited takes at least a byte, so the walk ends within `room` steps.
bool TextFits(Tcl_Obj* value, long long& room, int depth) {
    room -= 1;
    if (value->bytes) room -= value->length;
    if (room < 0) return false;
    if (value->bytes) return true;
    if (depth >= kMaxNesting) return false;
    if (value->typePtr == ListType()) {
        int count = 0;
        Tcl_Obj** elements = nullptr;
        if (Tcl_ListObjGetElements(nullptr, value, &count, &elements) != TCL_OK) return true;
        for (int i = 0; i < count; ++i)
            if (!TextFits(elements[i], room, depth + 1)) return false;
        return true;
    }
    if (value->typePtr == DictType()) {
        Tcl_DictSearch search;
        Tcl_Obj *key = nullptr, *item = nullptr;
        int done = 0;
        if (Tcl_DictObjFirst(nullptr, value, &search, &key, &item, &done) != TCL_OK) return true;
        bool fits = true;
        for (; !done && fits; Tcl_DictObjNext(&search, &key, &item, &done))
            fits = TextFits(key, room, depth + 1) && TextFits(item, room, depth + 1);
        Tcl_DictObjDone(&search);
        return fits;
    }
    room -= 32;  // a number, or a value whose text is small
    return room >= 0;
}

}  // namespace

bool ResultTooLarge(Tcl_Interp* interp, std::string& message) {
    const auto* budget = static_cast<const Tcl_MemoryBudget*>(Tcl_GetAssocData(interp, kBudgetKey, nullptr));
    if (!budget) return false;
    // The text is made, and copied once more to be sent.
    long long room = (budget->limit - budget->used.load()) / 2;
    if (TextFits(Tcl_GetObjResult(interp), room, 0)) return false;
    message = "the result's text would nest deeper than " + std::to_string(kMaxNesting) +
              " levels or take more than is left of the memory budget of " +
              std::to_string(budget->limit >> 20) + " MiB";
    return true;
}

bool StoppedByBudget(Tcl_Interp* interp, std::string& message) {
    const auto* budget = static_cast<const Tcl_MemoryBudget*>(Tcl_GetAssocData(interp, kBudgetKey, nullptr));
    if (!budget ||
        !(t_clock.list_refused || (Tcl_LimitExceeded(interp) && (UsedUp(budget) || t_clock.refused))))
        return false;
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
    if (!budget) return 0;
    // A budget whose thread's Tcl failed counts as used up.
    return budget->failed.load() ? std::max(budget->used.load(), budget->limit + 1) : budget->used.load();
}

int QvTcl_MemoryBudgetFailed(Tcl_MemoryBudget* budget) {
    return budget && budget->failed.load() ? 1 : 0;
}

int QvTcl_ThreadFailed(void) {
    return qv::tclbudget::ThreadFailed() ? 1 : 0;
}

void QvTcl_SetCallTimeLimit(Tcl_MemoryBudget* budget, unsigned milliseconds) {
    if (budget) budget->call_ms.store(milliseconds);
}

void QvTcl_SetDatabaseMemoryLimit(Tcl_MemoryBudget* budget, long long limit) {
    if (budget) budget->database_limit.store(limit);
}

long long QvTcl_DatabaseMemoryUsed(Tcl_MemoryBudget* budget) {
    return budget ? budget->database_used.load() : 0;
}

int QvTcl_SetDatabaseMemory(int on) {
    const bool was = qv::tclbudget::t_database;
    qv::tclbudget::t_database = on != 0;
    return was ? 1 : 0;
}

void QvTcl_CancelMemoryBudget(Tcl_MemoryBudget* budget) {
    if (!budget) return;
    budget->cancelled.store(true);
    std::lock_guard<std::mutex> lock(budget->interps_mutex);
    // Safe from any thread, for an interpreter in use or being deleted.
    for (const Tcl_MemoryBudget::Limited& limited : budget->interps)
        Tcl_CancelEval(limited.interp, Tcl_NewStringObj(qv::tclbudget::kCancelled, -1), nullptr,
                       TCL_CANCEL_UNWIND);
}

}  // extern "C"

// Tcl's count of the elements a text may hold, taken before it makes the text a list
// (TCL.dll is linked so that Tcl's list code calls this in its place): a count whose
// list would take the budget beyond its limit becomes one beyond the most a list may
// hold, which Tcl refuses with an error before it makes anything.
extern "C" int __wrap_TclMaxListLength(const char* bytes, int numBytes, const char** endPtr) {
    const int count = __real_TclMaxListLength(bytes, numBytes, endPtr);
    return endPtr && qv::tclbudget::ListTooLarge(count) ? INT_MAX : count;
}

// Tcl's reading of the next element of a text it makes a dictionary (linked in place of
// Tcl's own, as above): the dictionary stops growing once the budget is used up.
extern "C" int __real_TclFindDictElement(Tcl_Interp* interp, const char* dict, int dictLength,
                                         const char** elementPtr, const char** nextPtr, int* sizePtr,
                                         int* literalPtr);
extern "C" int __wrap_TclFindDictElement(Tcl_Interp* interp, const char* dict, int dictLength,
                                         const char** elementPtr, const char** nextPtr, int* sizePtr,
                                         int* literalPtr) {
    if (qv::tclbudget::DictTooLarge(interp, dict, dictLength)) return TCL_ERROR;
    return __real_TclFindDictElement(interp, dict, dictLength, elementPtr, nextPtr, sizePtr, literalPtr);
}
