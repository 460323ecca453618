// Platform layer: the per-run folders of this process, for an end that
// cannot wait for their owners.
//
// Each Core makes a private folder for its run in the temporary folder
// ("marevo-<uid>/MRV<n>/") and removes it as it ends. A run ended by force
// before then (a stop deadline that cut a run stuck in a wait) removes them
// from here. Each folder is held open by a descriptor while its owner lives,
// so that any part of the process finds every one of them, a plug-in library
// with a platform layer of its own included: descriptors are the process's.
// Dependencies: POSIX, /proc/self/fd.
#pragma once

namespace Platform {

/// Holds the folder at path, a per-run folder this process has just made,
/// open for RemoveRunFolders. Answers the handle for LetGoRunFolder, or -1
/// when it cannot be held (no descriptor left): the folder then stays
/// after a forced end, as after a kill. Any thread.
int HoldRunFolder(const char* path);

/// Lets go of a folder HoldRunFolder held, once its owner removes it; -1
/// does nothing. Any thread.
void LetGoRunFolder(int handle);

/// Removes every per-run folder that any part of this process holds, with
/// all it holds (links inside are removed, never followed), and answers how
/// many went. Only folders named "MRV<n>" in a "marevo-<uid>" folder of
/// this user are touched. Takes no lock of the process: for its last
/// moments, when it is ended by force while other threads still run. Any
/// thread.
int RemoveRunFolders();

}  // namespace Platform
