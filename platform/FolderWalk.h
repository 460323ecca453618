// Platform layer: reaching a folder part by part, from "/", each part
// opened from a descriptor of the one above, so that what is checked on
// the way is what is entered.
//
// A folder another user owns is that user's to change: they may put a
// link, or another folder, at any name it holds, at any moment. A path
// through such a folder leads wherever its owner wants, and a program that
// goes by path there (root writing into a user's folders) is led with it.
// The walk tells which folders and links on the way this process may rely
// on:
//  - A link is followed only where it lies in a folder owned by root or by
//    this process's user (and, where that folder lets others write in it,
//    only when it is sticky and the link is root's or this user's own).
//  - Walked as Unchangeable, every folder on the way must be one no other
//    user may change either: owned by root or this process's user, and
//    written in by others only when sticky, holding the next part as root's
//    or this user's own. A path so reached names the same folder as long as
//    the process runs, whoever else works on the machine.
// An owner this process cannot tell (one its user namespace does not map,
// see UserNamespace.h: root's own folders in a sandbox) counts as root for
// a process without power over other users' files, which is led nowhere
// it could not go by itself; for one with that power it counts as another
// user.
// A ".." part leads to the folder above the one reached, walked again
// from "/". Each folder on the way is only searched: the walk needs no
// right to read a folder's names (a /home of mode 0711 is passed).
// Dependencies: POSIX (openat with O_PATH, fstatat, readlinkat), /proc for
// the owners a user namespace does not map.
#pragma once

#include <string>

namespace Platform {

enum class FolderTrust : int {
  OwnLinks = 0,  // any folder on the way, links only as said above
  Unchangeable,  // every folder on the way, and every link, beyond any other user's reach
};

/// Opens the folder at path (absolute), walked part by part as the header
/// says, as a path descriptor (O_PATH): for the *at calls (mkdirat, openat,
/// fstatat) and fstat, not for reading its names. The descriptor (closed by
/// the caller), or -1 with
/// errno: ENOENT or ENOTDIR for a part that is missing or no folder, EINVAL
/// for a relative path, ELOOP for a link that is not followed, EMLINK for
/// more links than the system follows (a loop), EPERM for a folder another
/// user may change (Unchangeable only); *refused (when given) then names the path up to the
/// link or folder at fault. Any thread.
int OpenFolderTree(const char* path, FolderTrust trust, std::string* refused = nullptr);

}  // namespace Platform
