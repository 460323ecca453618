// The installer: puts the plug-in library and the control library of the
// archive resource into the user application folder and registers both,
// all or nothing.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/Core.h"
#include "platform/File.h"
#include "platform/Registry.h"

namespace MRV2 {

class Archive;
class FileFunc;
class ProgressBar;
class String;

/// One library being put in place: the new copy goes to a hidden file next
/// to its final name and is loaded once before it replaces anything; the
/// old copy waits under a hidden backup name until the install is done.
struct LibraryPlacement {
  std::string finalPath;
  std::string newPath;
  std::string backupPath;
  bool movedOld = false;  // the old copy is at backupPath
  bool placed = false;  // the new copy is at finalPath
  std::string bytes;  // the new library as checked: only a file holding them is loaded again
};

/// A registry value as it was before the install wrote it.
struct SavedRegistryValue {
  std::string key;
  std::string name;
  bool existed = false;
  uint32_t type = 0;
  std::vector<unsigned char> data;
};

/// What the plug-in registration changed, to be put back on failure.
struct RegistryUndo {
  std::vector<std::string> createdKeys;  // parents before children
  std::vector<SavedRegistryValue> values;  // in the order written
};

/// Registry subtrees as they were before something rewrote them, to be put
/// back exactly.
struct RegistryTreeUndo {
  std::vector<std::string> roots;  // the subtrees, below HKEY_CURRENT_USER
  std::vector<std::string> keys;  // every key that was in them, parents first
  std::vector<SavedRegistryValue> values;  // every value that was in them
  std::vector<std::string> missingKeys;  // keys of the roots' paths that were missing, parents first
};

/// Everything an install changed so far, so a failure can undo it.
struct InstallChanges {
  std::string folder;  // the install folder, ending with '/'
  bool madeFolder = false;
  LibraryPlacement plugin;
  LibraryPlacement control;
  RegistryUndo pluginKeys;
  RegistryTreeUndo controlKeys;  // recorded before the control registers
  bool controlRegistered = false;
  /// The user's registry file before the first phase, put back byte for
  /// byte (or removed again) after the keys when the install is undone.
  Platform::RegistryFileCopy registryFile;
};

/// Timing and retry limits of RunInstall.
struct InstallOptions {
  int firstTickPauseMs = 250;  // at each phase's first tick
  int tickPauseMs = 20;
  int maxRetries = 3;  // tries of a failed phase after its first
};

/// The installer's state, made by the program and passed to RunInstall.
struct InstallerState {
  Core* core = nullptr;
  String* archivePath = nullptr;  // the temporary archive file
  Archive* archive = nullptr;  // the opened archive (kind 17)
  int shownPhase = -1;  // the phase whose text the dialog shows
  ProgressBar* progress = nullptr;  // a test's own; null: RunInstall makes one
  InstallOptions options;
  InstallChanges changes;
  bool stopNow = false;  // the failing phase cannot succeed by trying again
  /// Holds a shared lock on the archive file from before it has its name
  /// until the run ends: a later run leaves a locked archive alone.
  Platform::File archiveLock;
  /// The install lock: an exclusive lock on a hidden file in the user
  /// application folder, held from before the clean-up of an earlier run's
  /// leftovers until the run ends, so that one install runs at a time.
  Platform::File installLock;
  std::string installLockPath;
  bool madeInstallFolder = false;  // this run made the user application folder for its lock
};

/// Error codes of the phases: a general failure (1), missing elements (2)
/// and a library still in use (13), then one for each other cause.
enum InstallError : int {
  kInstallOk = 0,
  kInstallFailed = 1,
  kInstallNoElements = 2,
  kInstallStillThere = 13,
  kInstallFolderTaken = 20,
  kInstallExtractFailed = 21,
  kInstallNotLoadable = 22,
  kInstallRegistryFailed = 23,
  kInstallRegisterServerFailed = 24,
  kInstallBusy = 25,
};

/// The creator table of the installer's Core: only the base-library kinds
/// it uses (0, 2-5, 8-10, 12-21, 112, 118, 119).
const CreatorTable& InstallerCreators();

/// A new Core with one reference, made the calling thread's current Core,
/// whose factory makes only InstallerCreators()'s kinds, with its system
/// service made from (instance, commandLine, show). Null, with nothing
/// bound, on failure. Main thread.
Core* StartInstallerCore(ModuleHandle instance, const char* commandLine, int show);

/// Runs the three phases (open the archive, install the plug-in, install
/// the control) with the progress dialog. 0 when everything was installed;
/// 1 when a phase failed for good or the user stopped, after every change
/// was undone. Main thread (the Core's).
int RunInstall(InstallerState* state);

/// Writes the program's resource of that name and type to the file at
/// path. 0, or 1 when the file cannot be written or the resource is
/// missing or short (a message says which on stderr).
int WriteResourceToFile(Core* core, const char* path, const char* name, const char* type, int minimumSize);
/// Writes the resource to an open stream. 0, or 1 when the resource is
/// missing, smaller than minimumSize, or fewer bytes were written.
int WriteResourceToStream(class Stream* stream, const char* name, const char* type, int minimumSize);

/// Phase 1: the plug-in library into the user application folder and its
/// registration. 0 or an InstallError; state->changes records what was
/// done.
int InstallNpapiPlugin(InstallerState* state);
/// Phase 2: the control library into the user application folder and its
/// DllRegisterServer. 0 or an InstallError.
int InstallActiveXPlugin(InstallerState* state);
/// Writes the plug-in keys under HKEY_CURRENT_USER for the library at
/// path, every write checked; undo (when given) receives the old values
/// and the keys it made. 0, or kInstallRegistryFailed.
int RegisterNpapiPlugin(const char* path, RegistryUndo* undo = nullptr);
/// Puts back what RegisterNpapiPlugin changed and empties undo.
void UndoRegistry(RegistryUndo* undo);

/// Records the subtrees below HKEY_CURRENT_USER named by roots, and which
/// keys along their paths are missing, into undo (replacing what it held).
/// False when a key could not be read whole.
bool SaveRegistryTrees(const std::vector<std::string>& roots, RegistryTreeUndo* undo);
/// Puts the recorded subtrees back as they were (removing what was not
/// there), removes the recorded missing keys that are empty, and empties
/// undo.
void RestoreRegistryTrees(RegistryTreeUndo* undo);
/// The control registration's subtrees below HKEY_CURRENT_USER.
std::vector<std::string> ControlRegistryRoots();

/// Undoes phase 1 or 2 (unregistering a new control and putting its
/// registry keys back as they were, bringing old files back).
void UndoPhase(InstallerState* state, int phase);
/// Deletes every archive file an earlier run left in a per-run folder under
/// the user's temporary root (a run that was killed) whose lock is free, and
/// that folder once empty; a running install's archive stays.
void RemoveStaleArchives();
/// Sets a function called while an install writes its archive, once the
/// bytes are in the hidden work file and before it takes the archive's name
/// (null: none). Lets a caller check the archive stays locked throughout.
/// Main thread.
void SetArchiveWrittenHook(void (*hook)());
/// Sets a function called just before an install opens its archive, with
/// the archive's path (null: none). Lets a caller change what that path
/// leads to at that moment. Main thread.
void SetArchiveOpenHook(void (*hook)(const char* archivePath));
/// Sets a function called just before an install loads a new library, to
/// check it or to register or unregister the control, with the path the
/// library is (to be) installed at (null: none). Lets a caller put files in
/// the install folder at that moment. Main thread.
void SetLibraryLoadHook(void (*hook)(const char* installPath));
/// Takes the install lock on folder (the user application folder), making
/// the folder when missing. kInstallOk when this run holds it (or when the
/// folder's name is taken by a file, so that no run can install there);
/// kInstallBusy, with a message, when another run holds it; kInstallFailed
/// when the lock file cannot be made, or at once, with a message saying
/// what is there, when its name is taken by something other than a plain
/// file (a link there is never followed), or when the way to the folder
/// holds a link another user may change (one in a folder that is neither
/// root's nor this process's user's), naming the link.
int TakeInstallLock(InstallerState* state, const char* folder);
/// Ends the install lock: the lock file goes, then the lock; after a failed
/// run the folder goes too when this run made it and it is empty again.
void ReleaseInstallLock(InstallerState* state, bool failed);
/// Removes what an interrupted run left in the install folder: new copies
/// not yet in place, the hidden work files of their extraction, and
/// backups (put back when their library is missing). Call under the
/// install lock.
void CleanInstallLeftovers(Core* core, const char* folder);

/// True when text may be handed to the platform's opener: an http or https
/// address, or the name of an existing file.
bool IsOpenableArgument(Core* core, const char* text);

/// The whole program: installs, then opens argument when it is openable.
/// Exit code: 0 installed, 1 failed with nothing changed.
int RunSetupProgram(ModuleHandle instance, const char* argument);

}  // namespace MRV2
