// A literal of the runtime's wide text: char16_t for our own runtime, wchar_t
// (16 bits) for the system's on Windows.
#pragma once

#if defined(_WIN32)
#define ASFW_WIDE(text) L##text
#else
#define ASFW_WIDE(text) u##text
#endif
