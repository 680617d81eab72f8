// What the scripted objects derive from: the contract's interfaces, on Windows
// completed with every method of the system's declarations that the library
// has no use for.
#pragma once

#include "wm_runtime.h"

#if defined(_WIN32)
#include "unused_methods_windows.h"

namespace scripted {

// The parameters that the system's declarations take without const.
using MediaTypeArgument = WM_MEDIA_TYPE*;
using SettingArgument = BYTE*;

}  // namespace scripted
#else
namespace scripted {

template <class Interface>
using Complete = Interface;

using MediaTypeArgument = const WM_MEDIA_TYPE*;
using SettingArgument = const BYTE*;

}  // namespace scripted
#endif
