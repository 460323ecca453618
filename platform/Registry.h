// Platform layer: the registry.
//
// Stands in for the Win32 registry calls the engine makes (RegOpenKeyExA,
// RegOpenKeyA, RegCreateKeyExA, RegCreateKeyA, RegCloseKey,
// RegQueryInfoKeyA, RegEnumValueA, RegQueryValueExA, RegQueryValueA,
// RegSetValueExA, RegSetValueA, RegDeleteKeyA, RegDeleteValueA).
// Supports:
//  - A file-backed store of our own: one text file per root under
//    $XDG_CONFIG_HOME/marevo/registry/ (default ~/.config/marevo/registry/):
//    hkcu.reg for HKEY_CURRENT_USER and hklm.reg for HKEY_LOCAL_MACHINE,
//    both per user and writable. HKEY_CLASSES_ROOT is a view of
//    HKEY_CURRENT_USER "Software\Classes". Other roots are empty: opening
//    under them gives 2, creating 5.
//  - Key paths use '\' only ('/' is an ordinary character); empty parts are
//    ignored. A path holds at most 512 parts of 255 characters, 32 KiB in
//    all as named: longer ones are refused (87), and a file naming one is
//    damaged. Key and value names compare without regard to ASCII case and
//    keep the case they were created with; values keep creation order. A
//    file may name a key without its parents: they exist through it.
//  - Any value type; REG_SZ is stored without terminator and read back with
//    one. HKEY_LOCAL_MACHINE "SOFTWARE\Microsoft\Windows\CurrentVersion"
//    carries the built-in read-only value "ProgramFilesDir" = "/opt".
//  - Every write is read-modify-write under an flock of "<file>.lock",
//    written to a temporary file and renamed over the old one (temporaries
//    of either root left older than a day are removed then), all in the
//    registry folder held open. The lock is never opened through a link
//    (a link at its name is refused, RegistryWriteFailure names it). A
//    lock another program holds is waited for 3 seconds at most, and no
//    longer once a stop is requested (StopRequested): the write is then
//    refused (ERROR_CANTWRITE, the lock named as held by another
//    program). Only a plain file at a root's file name is read, copied or
//    replaced, never through a link and never waiting on a pipe: anything
//    else there makes the store read as damaged, and writes and
//    RestoreRegistryFile answer ERROR_BADDB naming it. Root reads the
//    registry folder part by part as it writes it. A rewritten file keeps
//    the owner, group and mode bits of the file read under the lock, or is
//    not written: root writing another user's registry leaves it, and the
//    lock and a new file it makes, to the folder's owner. Every call
//    reads the file again, so several processes may share the store. A file
//    that cannot be parsed is never rewritten (writes answer
//    ERROR_BADDB) and reads see what could be parsed. Reading costs time
//    and memory in proportion to the file, which may hold 16 MiB: a larger
//    one is damaged, and a write that would make it larger is refused
//    (ERROR_CANTWRITE). Memory running out while a file is read makes it
//    read as damaged, and writes answer ERROR_OUTOFMEMORY.
//  - The 64-bit view flag is accepted and ignored: there is one view.
// Results are Win32 error codes: 0 success, 2 missing key or value, 5
// access denied, 6 bad handle, 14 out of memory, 87 bad parameter, 234
// buffer too small, 259 no more values, 1009 unreadable store, 1013 the
// store cannot be written.
// Handles are plain numbers from a table: a closed handle is refused (6).
// Any thread may call.
// Dependencies: POSIX (flock, rename), the stop flag (platform/Interrupt).
#pragma once

#include <cstdint>
#include <string>

namespace Platform {

/// A registry key handle: a root, a key opened by RegOpenKey* or
/// RegCreateKey*, or HKEY{} (none).
enum class HKEY : uint32_t {};

inline constexpr HKEY HKEY_CLASSES_ROOT = HKEY(0x80000000u);
inline constexpr HKEY HKEY_CURRENT_USER = HKEY(0x80000001u);
inline constexpr HKEY HKEY_LOCAL_MACHINE = HKEY(0x80000002u);
inline constexpr HKEY HKEY_USERS = HKEY(0x80000003u);
inline constexpr HKEY HKEY_PERFORMANCE_DATA = HKEY(0x80000004u);
inline constexpr HKEY HKEY_CURRENT_CONFIG = HKEY(0x80000005u);
inline constexpr HKEY HKEY_DYN_DATA = HKEY(0x80000006u);

inline constexpr long ERROR_SUCCESS = 0;
inline constexpr long ERROR_FILE_NOT_FOUND = 2;
inline constexpr long ERROR_ACCESS_DENIED = 5;
inline constexpr long ERROR_INVALID_HANDLE = 6;
inline constexpr long ERROR_OUTOFMEMORY = 14;
inline constexpr long ERROR_INVALID_PARAMETER = 87;
inline constexpr long ERROR_MORE_DATA = 234;
inline constexpr long ERROR_NO_MORE_ITEMS = 259;
inline constexpr long ERROR_BADDB = 1009;
inline constexpr long ERROR_CANTWRITE = 1013;

inline constexpr uint32_t REG_NONE = 0;
inline constexpr uint32_t REG_SZ = 1;
inline constexpr uint32_t REG_BINARY = 3;
inline constexpr uint32_t REG_DWORD = 4;

inline constexpr uint32_t KEY_QUERY_VALUE = 0x0001;
inline constexpr uint32_t KEY_SET_VALUE = 0x0002;
inline constexpr uint32_t KEY_CREATE_SUB_KEY = 0x0004;
inline constexpr uint32_t KEY_ENUMERATE_SUB_KEYS = 0x0008;
inline constexpr uint32_t KEY_WOW64_64KEY = 0x0100;
inline constexpr uint32_t KEY_READ = 0x20019;
inline constexpr uint32_t KEY_WRITE = 0x20006;
inline constexpr uint32_t KEY_ALL_ACCESS = 0xF003F;

inline constexpr uint32_t REG_OPTION_NON_VOLATILE = 0;
inline constexpr uint32_t REG_CREATED_NEW_KEY = 1;
inline constexpr uint32_t REG_OPENED_EXISTING_KEY = 2;

/// Opens an existing key below parent with the given access.
long RegOpenKeyEx(HKEY parent, const char* subKey, uint32_t options, uint32_t access, HKEY* result);
/// Opens an existing key below parent with all access.
long RegOpenKey(HKEY parent, const char* subKey, HKEY* result);
/// Opens the key below parent, creating it (and its missing parents) first.
/// disposition (may be null) tells which happened.
long RegCreateKeyEx(HKEY parent, const char* subKey, uint32_t options, uint32_t access, HKEY* result,
                    uint32_t* disposition);
/// RegCreateKeyEx with all access.
long RegCreateKey(HKEY parent, const char* subKey, HKEY* result);
/// Closes an opened key; closing a root does nothing.
long RegCloseKey(HKEY key);
/// Counts of the key's values, its longest value name (characters, without
/// terminator) and its longest value data (bytes, as RegQueryValueEx gives
/// it). Any pointer may be null.
long RegQueryInfoKey(HKEY key, uint32_t* valueCount, uint32_t* maxValueNameLength, uint32_t* maxValueDataLength);
/// The value at index in creation order. *nameSize holds the name buffer's
/// size (terminator included) and receives the name's length; *dataSize
/// (when given) holds the data buffer's size and receives the data size.
/// 234 when either buffer is short, 259 past the last value.
long RegEnumValue(HKEY key, uint32_t index, char* name, uint32_t* nameSize, uint32_t* type, unsigned char* data,
                  uint32_t* dataSize);
/// The value of that name (null or "" is the default value). With data
/// null only the type and size are returned.
long RegQueryValueEx(HKEY key, const char* name, uint32_t* type, unsigned char* data, uint32_t* dataSize);
/// Stores a value (REG_SZ data up to its first terminator).
long RegSetValueEx(HKEY key, const char* name, uint32_t type, const unsigned char* data, uint32_t dataSize);
/// The default value (REG_SZ) of subKey below key (key itself when subKey is
/// null or empty); 2 when the key or its default value is missing.
long RegQueryValue(HKEY key, const char* subKey, char* data, int32_t* dataSize);
/// Creates subKey below key when missing and sets its default value to the
/// text (REG_SZ only).
long RegSetValue(HKEY key, const char* subKey, uint32_t type, const char* data, uint32_t dataSize);
/// Deletes subKey below key with its values; 5 while it has subkeys.
long RegDeleteKey(HKEY key, const char* subKey);
/// Deletes a value of key.
long RegDeleteValue(HKEY key, const char* name);
/// The name of the subkey at index (in the order the subkeys were made) of
/// key. *nameSize holds the buffer's size (terminator included) and
/// receives the name's length; 234 when it is short, 259 past the last.
long RegEnumKeyEx(HKEY key, uint32_t index, char* name, uint32_t* nameSize);
/// Deletes subKey below key (key's own subkeys and values when subKey is
/// null or empty) with every key below it. 2 when it is missing, 5 when it
/// holds built-in values (nothing is deleted then).
long RegDeleteTree(HKEY key, const char* subKey);

/// What the root's file holds: nothing yet (Missing), a store that parses
/// (Readable), or one that does not (Damaged: never rewritten, writes
/// answer ERROR_BADDB). Roots without a file are Missing.
enum class RegistryFileState : int { Missing = 0, Readable, Damaged };
RegistryFileState GetRegistryFileState(HKEY root);

/// The file that holds the root's keys (HKEY_CLASSES_ROOT: the HKEY_CURRENT_USER
/// file). False for roots without a file.
bool GetRegistryFile(HKEY root, std::string* path);

/// Why this thread's last write of a root's file failed, naming the file
/// ("/home/u/.config/marevo/registry/hkcu.reg.lock is a symbolic link, not
/// a plain file", "/home/u/.config/marevo/registry/hkcu.reg is a pipe, not
/// a plain file", "/home/u/.config/marevo/registry/hkcu.reg.lock is held
/// by another program", "cannot keep the owner of ...: Operation not
/// permitted"); empty when its last write failed on no file (or did not
/// fail). Each write (a call that changes keys or values, and
/// RestoreRegistryFile) clears it first. Per thread.
const std::string& RegistryWriteFailure();

/// True when this thread's last write failed for a reason that trying again
/// at once does not mend (the lock held by another program past its wait,
/// or something other than a plain file at the store's or the lock's name);
/// RegistryWriteFailure names it. Per thread.
bool RegistryWriteRefused();

/// A root's file as it was at one moment: its bytes, or that there was none.
struct RegistryFileCopy {
  bool taken = false;  // the copy was made
  bool existed = false;
  std::string bytes;
};
/// Copies the root's file whole into *copy. False (and an empty copy) when
/// the root has no file or it cannot be read whole.
bool CopyRegistryFile(HKEY root, RegistryFileCopy* copy);
/// Puts the root's file back as copy holds it, byte for byte (removed when
/// there was none), when it holds the same keys and values as the copy in
/// whatever order; the new file goes whole beside the old one and is
/// renamed over it. ERROR_SUCCESS, also when it was the same already;
/// ERROR_ACCESS_DENIED, leaving it as it is, when its keys or values are
/// others (someone changed them since); ERROR_BADDB when the file or the
/// copy cannot be parsed, or the file is not a plain file (named as by
/// RegistryWriteFailure); ERROR_CANTWRITE, ERROR_OUTOFMEMORY, or
/// ERROR_INVALID_PARAMETER for a copy not taken.
long RestoreRegistryFile(HKEY root, const RegistryFileCopy& copy);

}  // namespace Platform
