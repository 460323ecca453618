// The program's resources: named, typed blocks of bytes linked into the
// program, found by name and type as the resource calls find them in a
// module. The program (or a test) registers its blocks at start.
#pragma once

#include <cstddef>

namespace MRV2::Setup {

/// Registers (or replaces) the block of that name and type. The bytes are
/// not copied and must outlive their use. False when the table is full or
/// a name is missing. Main thread, before the install runs.
bool RegisterResource(const char* name, const char* type, const void* data, size_t size);
/// Forgets the block of that name and type; false when there was none.
bool RemoveResource(const char* name, const char* type);
/// The block of that name and type (names compare without regard to ASCII
/// case); false when there is none.
bool FindResource(const char* name, const char* type, const void** data, size_t* size);

}  // namespace MRV2::Setup
