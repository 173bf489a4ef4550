// The window framework uses the system handle owners of common/ under its own
// namespace; GDI owners live in framework/Gdi.h.
#pragma once

#include "common/Handle.h"

namespace qv::framework {

using qv::Borrowed;
using qv::FileHandle;
using qv::FileHandleView;
using qv::FileTraits;
using qv::FindHandle;
using qv::FindTraits;
using qv::KernelHandle;
using qv::KernelHandleView;
using qv::KernelTraits;
using qv::Module;
using qv::ModuleTraits;
using qv::Owned;
using qv::RegKey;
using qv::RegKeyTraits;
using qv::RegKeyView;
using qv::ServiceHandle;
using qv::ServiceHandleView;
using qv::ServiceTraits;

}  // namespace qv::framework
