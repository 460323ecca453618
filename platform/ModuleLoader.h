// Platform layer: loading a shared library by file name.
//
// Stands in for LoadLibraryA, GetProcAddress and FreeLibrary. Paths may use
// '\' (turned into '/'). Libraries are loaded with every symbol resolved at
// once and kept private to the caller, so a library whose dependencies are
// missing fails to load here instead of at its first call.
// Dependencies: libdl.
#pragma once

#include <string>

namespace Platform {

using HMODULE = void*;

/// Loads the library at path. Null when it cannot be loaded, with the
/// loader's reason in *error when given. Any thread.
HMODULE LoadLibrary(const char* path, std::string* error = nullptr);
/// The address of an exported function or variable, or null. Any thread.
void* GetProcAddress(HMODULE module, const char* name);
/// Gives back a library from LoadLibrary; false for null. Any thread.
bool FreeLibrary(HMODULE module);
/// Keeps the library that holds address (code or data of it) mapped until
/// the process ends: a later FreeLibrary, the host's last one included, no
/// longer unloads it. For a library that leaves threads running in its
/// code; harmless in the main program. Must be called before the library
/// is being unloaded: a pin taken while it unloads does not hold. True
/// when the library is pinned; false for an address no loaded library
/// holds, and may be for the main program, which is never unloaded. Any thread.
bool PinLibrary(const void* address);

}  // namespace Platform
