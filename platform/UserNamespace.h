// Platform layer: what this process's user namespace tells of the owners
// of files and of its own power over them.
//
// In a user namespace (a sandbox made with `unshare -c` or `unshare -r`,
// the sandboxes that package browsers and desktop programs) the kernel
// shows a file whose owner the namespace does not map as owned by its
// overflow uid (65534 unless /proc/sys/kernel/overflowuid says otherwise):
// root's own "/" and "/tmp" among them. Who owns such a file cannot be
// told from inside. Root inside such a namespace holds its powers only
// over the files of the users it maps: under `unshare -r`, which maps one,
// only over its own.
// Without /proc (a chroot) every owner is taken as shown, and root as
// having power over every user's files.
// Dependencies: POSIX, /proc/self/uid_map.
#pragma once

#include <sys/types.h>

namespace Platform {

/// True when uid is an owner this process cannot tell: the overflow uid,
/// where this process's user namespace maps no user to it (in the first
/// namespace, which maps every user, 65534 is a user like any other).
/// Reads /proc at each call. Any thread.
bool IsUntoldOwner(uid_t uid);

/// This process's real user as the namespace its own was made in knows it
/// (in the first namespace, its real user): outside `unshare -r`, whose
/// root is the user who made it, that user's uid. getuid() where the map
/// does not say. Reads /proc at each call. Any thread.
uid_t OutsideUid();

/// True when this process may change files of users other than its own:
/// its effective uid is 0 and its user namespace maps more users than that
/// one (the first namespace maps them all; without /proc, root is taken to
/// have that power). Reads /proc at each call. Any thread.
bool MayChangeOthersFiles();

}  // namespace Platform
