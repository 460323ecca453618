// Platform layer: the file a module was loaded from.
//
// Stands in for GetModuleFileNameA. A module is named by any address inside
// it (dladdr finds the shared object); null names the main program
// (/proc/self/exe). Paths are made absolute. Dependencies: libdl.
#pragma once

namespace Platform {

/// Writes the absolute file name of the module holding address (null: the
/// program) into out. Returns its length, or 0 when it is unknown or does
/// not fit in size bytes (out is then empty).
int GetModuleFileName(const void* address, char* out, int size);

}  // namespace Platform
