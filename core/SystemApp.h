#pragma once

#include "core/Core.h"

namespace MRV2 {

/// The process and application service of one Core (kind 11): the module
/// handle, the command line, the OS version, name and computer name, the
/// program's folders, message boxes, opening documents and a message-aware
/// wait. Made only by StartCore and destroyed by the Core. It owns the
/// Core's private per-run temporary folder, made at start and emptied of
/// its plain files and removed at the end.
///
/// Folder texts the service composes itself end with '/'. Getters answer
/// null for what is not set; setters store a copy (null releases it) and
/// answer 0, or 1 when the String cannot be made. Fields do not change
/// after start-up unless a setter is called, so the Core's threads may read
/// them; setters belong to the thread that owns the Core.
class SystemApp : public Element {
public:
  static constexpr int kKind = Kind::SystemApp;

  /// The OS version read at start (5.1 unless overridden).
  virtual int GetOSMajorVersion() = 0;
  virtual int GetOSMinorVersion() = 0;
  virtual ModuleHandle GetInstanceHandle() = 0;
  virtual void SetInstanceHandle(ModuleHandle handle) = 0;
  /// An error box (caption "Error" when null); the box's answer.
  virtual int ShowError(const char* text, const char* caption) = 0;
  /// An information box (caption "Info" when null); the box's answer.
  virtual int ShowInfo(const char* text, const char* caption) = 0;
  /// Deletes the plain, non-hidden files directly inside the per-run
  /// folder this service made (never a folder given with SetTempFolder);
  /// subfolders, hidden files and names holding '\' stay. 0.
  virtual int CleanTempFolder() = 0;
  /// Opens an http/https URL or an existing local file with the desktop's
  /// default program. 0.
  virtual int OpenDocument(const char* fileOrUrl) = 0;
  /// Waits up to milliseconds for new input to the calling thread's message
  /// queue (serving calls sent to it meanwhile). 0 when input arrived, 258
  /// on time-out.
  virtual int WaitForMessages(int milliseconds) = 0;
  virtual const char* GetCommandLine() = 0;
  virtual int SetCommandLine(const char* text) = 0;
  /// The folder of the module file.
  virtual const char* GetModuleFolder() = 0;
  virtual int SetModuleFolder(const char* text) = 0;
  virtual const char* GetComputerName() = 0;
  virtual int SetComputerName(const char* text) = 0;
  /// The OS name by major version ("Windows XP" for 5).
  virtual const char* GetOSName() = 0;
  virtual int SetOSName(const char* text) = 0;
  /// Install folder 0 (the program-files folder + "Marevo/"), 1 and 2 (the
  /// "MV11Main" registry setting, default and 64-bit view), computed once
  /// and kept; null for other values or when unset.
  virtual const char* GetInstallFolder(int which) = 0;
  /// Stores an install folder (1 and 2 also write the registry setting);
  /// then UpdateEditionFolders and its result.
  virtual int SetInstallFolder(const char* path, int which) = 0;
  /// Install folder 0 + "MarevoBox2011/".
  virtual const char* GetEditionFolder() = 0;
  virtual int SetEditionFolder(const char* text) = 0;
  /// The local application-data folder + "Marevo2011/".
  virtual const char* GetUserAppFolder() = 0;
  virtual int SetUserAppFolder(const char* text) = 0;
  /// The per-run temporary folder; null when none could be made.
  virtual const char* GetTempFolder() = 0;
  virtual int SetTempFolder(const char* text) = 0;
  virtual const char* GetDesktopFolder() = 0;
  virtual int SetDesktopFolder(const char* text) = 0;
  /// The root of the download cache and of "<USERDIR>".
  virtual const char* GetCacheFolder() = 0;
  virtual int SetCacheFolder(const char* text) = 0;
  /// Recomputes the edition and user application folders. 0.
  virtual int UpdateEditionFolders() = 0;
};

}  // namespace MRV2
