// Platform layer: what this process's user namespace tells of the owners
// of files and of its own power over them.
//
// In a user namespace (a sandbox made with `unshare -c` or `unshare -r`,
// bubblewrap, the sandboxes that package browsers and desktop programs,
// rootless containers) the kernel shows a file whose owner the namespace
// does not map as owned by its overflow uid (65534 unless
// /proc/sys/kernel/overflowuid says otherwise): root's own "/" and "/tmp"
// among them. Who owns such a file cannot be told from inside.
// Power over other users' files follows whose ids a namespace maps, not how
// many: its root holds root's powers over the real users' files only where
// it maps the real root (the first namespace, and one made by root mapping
// root to itself). A namespace an ordinary user made maps their own id and
// at most the ids given to them (/etc/subuid, written by newuidmap), at any
// depth of nesting: its root has no power over other users' files. The real
// root is found by the kernel's own folders, which belong to it in every
// namespace; a map one level up is all a process can read of the maps
// above it. What the namespace tells is read once for each namespace the
// process is in (known by /proc/self/ns/user), once its map is written (a
// map still empty is read again at the next call), /etc/subuid all of it,
// line by line, where it is a plain file of at most 4 MiB (else it gives
// no one anything); ids given through NSS alone are not known here.
// Without /proc (a chroot) every owner is taken as shown, and root as
// having power over every user's files.
// Dependencies: POSIX, /proc/self/uid_map, /proc/sys/kernel, /etc/subuid.
#pragma once

#include <sys/types.h>

namespace Platform {

/// True when uid is an owner this process cannot tell: the overflow uid,
/// outside the first namespace (where every owner is mapped, and 65534 is
/// a user like any other). In a namespace the overflow uid stands for every
/// owner it does not map, whether or not it maps an id of its own to 65534.
/// Reads /proc once for each namespace. Any thread.
bool IsUntoldOwner(uid_t uid);

/// The user this process's private temporary base is named for, in *user:
/// getuid() for a process that is not uid 0 in its namespace; for uid 0,
/// 0 where it is the real root (or cannot be told, as without /proc), and
/// in a namespace an ordinary user made, the id its 0 is one level up
/// (`unshare -r`: that user). False where that id is itself a namespace's
/// root, which is not the real one (a namespace nested in one a user made,
/// mapping root to root): the user cannot be read through, and the base is
/// named for no one. Reads /proc once for each namespace. Any thread.
bool TempBaseUser(uid_t* user);

/// True when this process may change files of users other than its own:
/// its effective uid is 0 and its namespace maps the real root, or ids its
/// root's user was not given (/etc/subuid), or cannot be read (without
/// /proc root is taken to have that power). Root of a namespace an ordinary
/// user made, with or without the ids given to them, has none. Reads /proc
/// and /etc/subuid once for each namespace. Any thread.
bool MayChangeOthersFiles();

}  // namespace Platform
