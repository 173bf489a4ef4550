#include "common/MessageInserts.h"

#include <windows.h>

#include "common/Handle.h"

namespace {

// The formatter numbers inserts up to 99, and a width or precision given as "*" takes
// one more argument each; this many entries cover every reference a format can make.
constexpr size_t kArgumentSlots = 99 + 2 + 1;

}  // namespace

std::string FormatMessageInserts(const std::vector<std::string>& inserts, const std::string& format) {
    static const char kEmpty[] = "";
    std::vector<DWORD_PTR> arguments(std::max(kArgumentSlots, inserts.size()),
                                     reinterpret_cast<DWORD_PTR>(kEmpty));
    for (size_t i = 0; i < inserts.size(); ++i)
        arguments[i] = reinterpret_cast<DWORD_PTR>(inserts[i].c_str());
    qv::LocalMemory<char*> buffer;
    DWORD length = FormatMessageA(
        FORMAT_MESSAGE_FROM_STRING | FORMAT_MESSAGE_ARGUMENT_ARRAY | FORMAT_MESSAGE_ALLOCATE_BUFFER,
        format.c_str(), 0, 0, reinterpret_cast<LPSTR>(buffer.Receive()), 1024,
        reinterpret_cast<va_list*>(arguments.data()));
    if (length == 0 || !buffer) return std::string();
    return std::string(buffer.get(), length);
}
