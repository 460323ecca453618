#pragma once

#include <cstdint>
#include <string>

#include "core/SystemApp.h"

namespace MRV2 {

class FileFunc;
class String;

class SystemAppImp final : public ElementBase<SystemApp> {
public:
  /// The command line is kept only when showFlag is above 0.
  SystemAppImp(Core* core, ModuleHandle module, const char* commandLine, int showFlag);

  /// Reads the version and names and makes the folders, the temporary
  /// folder included. 0 (missing folders and names stay unset).
  int Init() override;
  /// Cleans and removes the per-run folder made at Init with everything
  /// left in it (hidden entries and subfolders; links are not followed),
  /// then deletes the service.
  int Destroy() override;
  int GetKind() override { return Kind::SystemApp; }

  int GetOSMajorVersion() override { return mOSMajor; }
  int GetOSMinorVersion() override { return mOSMinor; }
  ModuleHandle GetInstanceHandle() override { return mModule; }
  void SetInstanceHandle(ModuleHandle handle) override { mModule = handle; }
  int ShowError(const char* text, const char* caption) override;
  int ShowInfo(const char* text, const char* caption) override;
  int CleanTempFolder() override;
  int OpenDocument(const char* fileOrUrl) override;
  int WaitForMessages(int milliseconds) override;
  const char* GetCommandLine() override;
  int SetCommandLine(const char* text) override;
  const char* GetModuleFolder() override;
  int SetModuleFolder(const char* text) override;
  const char* GetComputerName() override;
  int SetComputerName(const char* text) override;
  const char* GetOSName() override;
  int SetOSName(const char* text) override;
  const char* GetInstallFolder(int which) override;
  int SetInstallFolder(const char* path, int which) override;
  const char* GetEditionFolder() override;
  int SetEditionFolder(const char* text) override;
  const char* GetUserAppFolder() override;
  int SetUserAppFolder(const char* text) override;
  const char* GetTempFolder() override;
  int SetTempFolder(const char* text) override;
  const char* GetDesktopFolder() override;
  int SetDesktopFolder(const char* text) override;
  const char* GetCacheFolder() override;
  int SetCacheFolder(const char* text) override;
  int UpdateEditionFolders() override;

  /// The number in a temporary folder's name "MRV<n>/" for counter value k
  /// and tick t: k x 987654321 + ((t + 418816446) XOR 0x722A8C43) in
  /// wrapping 32-bit arithmetic, as a signed number.
  static int TempFolderNumber(uint32_t k, uint32_t t);
  /// Attempts at making a temporary folder before the service gives up.
  static constexpr int kTempFolderAttempts = 30;

private:
  ~SystemAppImp() override;
  /// One attempt at a fresh temporary folder: 0 when made (and stored).
  int MakeTempFolder();
  void RemoveTempFolder();
  /// Reads "MV11Main" of "Software\Marevo" under the current user, then the
  /// machine, into *slot.
  void ReadMainFolder(String** slot, bool view64);
  void WriteMainFolder(const char* path, bool view64);
  int Keep(String** slot, const char* text) { return AssignString(mCore, slot, text); }

  ModuleHandle mModule;
  FileFunc* mFiles = nullptr;
  String* mCommandLine = nullptr;
  String* mInstallFolder[3] = {};
  String* mEditionFolder = nullptr;
  String* mUserAppFolder = nullptr;
  String* mModuleFolder = nullptr;
  String* mTempFolder = nullptr;
  // The per-run folder this service made itself: the only folder it ever
  // cleans and removes, whatever SetTempFolder stored since.
  std::string mMadeTempFolder;
  // That folder held open while it is there, so that a run ended by force
  // still removes it (Platform::HoldRunFolder); -1 when not held.
  int mHeldTempFolder = -1;
  String* mDesktopFolder = nullptr;
  String* mCacheFolder = nullptr;
  String* mComputerName = nullptr;
  String* mOSName = nullptr;
  int mOSMajor = 0;
  int mOSMinor = 0;
};

}  // namespace MRV2
