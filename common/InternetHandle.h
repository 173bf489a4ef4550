// Owner and borrowed view of WinINet handles (sessions, connections, requests), beside the
// other handle owners of common/Handle.h. Kept apart so that only code that links WinINet
// includes <wininet.h>.
#pragma once

#include <windows.h>
#include <wininet.h>

#include "common/Handle.h"

namespace qv {

struct InternetTraits {
    using handle_type = HINTERNET;
    static HINTERNET Invalid() { return nullptr; }
    static bool IsValid(HINTERNET h) { return h != nullptr; }
    static void Close(HINTERNET h) { InternetCloseHandle(h); }
};

using InternetHandle = Owned<InternetTraits>;
using InternetHandleView = Borrowed<InternetTraits>;

}  // namespace qv
