// Platform layer: the system's folders, version, names, message boxes and
// opening documents.
//
// Stands in for GetTempPathA, SHGetFolderPathA (desktop, local application
// data), GetVersionExA, GetComputerNameA, MessageBoxA and ShellExecuteA
// "open".
// Supports:
//  - The temporary path: $TMPDIR (else /tmp) plus a private per-user base
//    "marevo-<uid>/", created 0700 and checked to be a folder we own, not a
//    link (else a folder of the run's own beside it). $TMPDIR is used only where no other user may change it (every
//    folder on the way root's or ours, see FolderWalk.h, which also says
//    how a sandbox's owners are judged): in a folder another user owns,
//    /tmp stands in for it. Everything is read from the environment at the
//    call.
//  - The desktop: XDG_DESKTOP_DIR from $XDG_CONFIG_HOME/user-dirs.dirs (or
//    the environment), else $HOME/Desktop; never created. The file is read
//    only when it is a plain file of at most 64 KiB, never waited on; root
//    working for a user follows no link of theirs to it.
//  - Local application data: $XDG_DATA_HOME, else $HOME/.local/share.
//  - A fixed OS version 5.1 (MRV_OS_VERSION=major.minor overrides it).
//  - The computer name from gethostname.
//  - Message boxes through a hook; without one the text goes to stderr as
//    "caption: text" and the answer is IDOK.
//  - Opening http/https URLs and existing local files with xdg-open, started
//    with an argument list (never through a shell) and not waited for; it
//    starts with SIGPIPE at its default unless this program was started
//    with it ignored (see Interrupt.h).
//  - Process memory tuning at engine start-up: glibc's trim threshold is
//    raised to 256 MiB, so large per-frame buffers of the software
//    rasteriser are not handed back to the kernel (and faulted in again)
//    every frame.
// Folder texts returned here use '/' and carry no trailing separator unless
// said otherwise.
// Dependencies: POSIX (posix_spawnp, gethostname, getpwuid_r).
#pragma once

#include <string>

namespace Platform {

/// The private temporary base, ending with '/': below $TMPDIR, or below
/// /tmp when another user may change $TMPDIR or a folder above it (a
/// folder of theirs, one they may write in that is not sticky, a link they
/// may swap). Named "marevo-<uid>" for the user TempBaseUser
/// (UserNamespace.h) names; where that name is taken by anything but this
/// user's own folder (a link, a pipe, a file, another user's folder), or
/// names no one, a folder of the run's own beside it,
/// "marevo-<uid>.XXXXXX" (random), made once a process and removed when
/// empty as it ends; what holds the name is left as it is. False when no
/// folder can be made there (out is then empty). Any thread.
bool GetTempPath(std::string* out);

/// True when the folder name (of length bytes, not ended by a 0) is one
/// GetTempPath names this process's base: "marevo-<uid>" or a run's own
/// "marevo-<uid>.XXXXXX". Allocates nothing. Any thread.
bool IsTempBaseName(const char* name, size_t length);

/// Where GetTempPath makes the private base, and why there.
enum class TempSource : int {
  Tmpdir,               // $TMPDIR
  TmpNoTmpdir,          // /tmp: TMPDIR is not set
  TmpRelativeTmpdir,    // /tmp: TMPDIR is not a full path
  TmpChangeableTmpdir,  // /tmp: another user may change TMPDIR or a folder above it
};

/// Which folder GetTempPath uses now, for a program to say where it looked
/// when there is no temporary folder; for TmpChangeableTmpdir, *refused
/// (when given) names the folder on TMPDIR's way another user may change
/// (TMPDIR itself, or one above it, "/" among them). Any thread.
TempSource GetTempSource(std::string* refused = nullptr);

enum class UserFolder : int { Desktop, LocalAppData };
/// The user's folder of that kind, without a trailing '/'. False when it
/// cannot be determined.
bool GetUserFolder(UserFolder which, std::string* out);

/// The user's home folder (HOME, else the password database).
bool GetHomeFolder(std::string* out);

/// The OS version the engine runs as: 5.1 unless MRV_OS_VERSION gives
/// "major.minor" (each 0-999). Returns true when MRV_OS_VERSION gave it,
/// false for 5.1 (also when MRV_OS_VERSION holds anything else).
bool GetOSVersion(int* major, int* minor);

/// Copies the host name into buffer when it fits with its terminator in
/// *size characters: true and *size = its length. Otherwise false and *size
/// = the characters needed (terminator included).
bool GetComputerName(char* buffer, unsigned* size);

/// Message-box styles and answers used by the engine.
inline constexpr unsigned MB_OK = 0x00000000;
inline constexpr unsigned MB_ICONERROR = 0x00000010;
inline constexpr int IDOK = 1;

/// Shows a message box: text, caption, style; answers the button chosen.
using MessageBoxHook = int (*)(const char* text, const char* caption, unsigned style, void* userData);

/// Installs a hook for every message box of the process (null restores the
/// default that prints "caption: text" to stderr and answers IDOK). Any
/// thread may call; hosts and tests install their own.
void SetMessageBoxHook(MessageBoxHook hook, void* userData);

/// Shows a message box through the installed hook.
int MessageBox(const char* text, const char* caption, unsigned style);

/// Opens an http or https URL, or an existing local file (given with '/' or
/// '\'), with the desktop's default program. True when xdg-open was
/// started (SIGPIPE at its default, as GetChildDefaultSignals says); false
/// for anything else (other schemes, missing files, no xdg-open).
bool ShellOpen(const char* fileOrUrl);

}  // namespace Platform
