// Platform layer: loading a shared library by file name.
//
// Stands in for LoadLibraryA, GetProcAddress and FreeLibrary. Paths may use
// '\' (turned into '/'). Libraries are loaded with every symbol resolved at
// once and kept private to the caller, so a library whose dependencies are
// missing fails to load here instead of at its first call. A library can
// also be loaded from a private copy of its bytes (LibraryCopy), an
// anonymous file in memory that no name leads to: what runs is those
// bytes, whatever any folder holds meanwhile.
// Dependencies: libdl, Linux (memfd_create, /proc/self/fd, getrandom).
#pragma once

#include <cstddef>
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

/// Loads the library at path only when it is a plain file itself (a link
/// as its last part is refused), owned by this process's user, holding
/// exactly size bytes equal to bytes. The checks and the load are made on
/// one descriptor, so the code that runs is those bytes whatever path
/// leads to meanwhile, and the library finds its own file name
/// (GetModuleFileName) where the file is. Without /proc the loader can only
/// be given the path: the library is then loaded only when every folder on
/// the way is beyond any other user's reach (FolderWalk.h) and the path
/// still names the file checked, else refused saying so. Null, with the
/// reason in *error when given. Any thread.
HMODULE LoadLibraryIfSame(const char* path, const void* bytes, size_t size, std::string* error = nullptr);

/// A library's bytes in an anonymous file in memory (memfd), made for this
/// process alone, to be loaded from there: no folder holds it, so no one
/// can put another file in its place between its writing and its loading.
/// Where the loader cannot reach such a file (no /proc) or it may not hold
/// code (vm.memfd_noexec), the copy is a file in a new 0700 folder of this
/// process's own below the private temporary base (GetTempPath), which no
/// other user may change: made and checked on descriptors, loaded by its
/// path, and its names removed once loaded. Neither copied nor moved; not
/// shared between threads.
class LibraryCopy {
public:
  /// Makes the empty copy; name is only the anonymous file's label.
  explicit LibraryCopy(const char* name);
  ~LibraryCopy();
  LibraryCopy(const LibraryCopy&) = delete;
  LibraryCopy& operator=(const LibraryCopy&) = delete;

  /// Appends size bytes; false (with the reason in *error when given) when
  /// the copy could not be made or written.
  bool Append(const void* bytes, size_t size, std::string* error = nullptr);
  /// Seals the copy against any change and loads it as LoadLibrary does;
  /// null with the loader's reason in *error. The copy stays with the
  /// library until FreeLibrary; this object can load nothing after. Any
  /// thread.
  HMODULE Load(std::string* error = nullptr);

private:
  /// "the library's copy cannot be made: " and why.
  std::string Failure() const;
  /// Removes the private file's name and its folder, when there are.
  void RemoveFile();

  int mFd = -1;
  int mError = 0;  // errno of the making, when it failed
  std::string mFailure;  // why the private file could not be made
  std::string mPath;  // the private file's path; empty for an anonymous file
  std::string mFolderName;  // its folder's name in the base
  int mFolder = -1;  // its folder
  int mBase = -1;  // the private temporary base
};

}  // namespace Platform
