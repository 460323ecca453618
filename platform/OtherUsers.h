// Platform layer: whether this process works in another user's folders.
//
// Root passes every user's permissions: a link or a setting another user
// puts in its way leads what root reads and writes wherever that user
// wants. The guards against it (the walks to the registry's and the install
// folder, the text layer's choice of font configuration) bind root alone
// (MayChangeOthersFiles in UserNamespace.h): a process without that power
// is led only where its own user could go anyway, and guarding it would
// only refuse real set-ups. Root works in another user's folders when it
// runs with that user's HOME or XDG base folders (an install made for that
// user): what those folders hold is that user's to change.
// Dependencies: POSIX (getenv), UserNamespace.h, FolderWalk.h.
#pragma once

namespace Platform {

/// True when this process may change other users' files (root, see
/// MayChangeOthersFiles in UserNamespace.h) and one of the folders it would
/// take its user's settings from lies where another user may change it:
/// HOME, XDG_CONFIG_HOME, XDG_CACHE_HOME and XDG_DATA_HOME (an unset XDG
/// folder by its default below HOME). Such a folder is one that is not
/// absolute, one that OpenFolderTree refuses as changeable
/// (FolderTrust::Unchangeable) or that others may write in, and, for one
/// that is missing, one whose first missing part others may make. False
/// for any other process, at the cost of one system call (and, for root,
/// a read of /proc). Reads the environment: any thread, while no thread
/// changes it.
bool WorksInAnotherUsersFolders();

}  // namespace Platform
