#pragma once

#include <string>
#include <utility>
#include <vector>

#include "viewer/PlugableModule.h"
#include "viewer/UploadModule.h"

namespace MRV2 {

class FormPoster;
class ScriptEngine;

/// The upload module: the script's lists and the poster that sends them.
class UploadModuleImp final : public ElementBase<UploadModule>, public PlugableModule {
public:
  explicit UploadModuleImp(Core* core) : ElementBase(core) {}
  /// Makes the FormPoster. 0; 1 when it cannot be made.
  int Init() override;
  int Destroy() override;
  int GetKind() override { return Kind::UploadModule; }
  /// 31 the PlugableModule; null otherwise.
  void* GetInterface(int id) override;

  const char* GetUploadUrl() override;
  int SetUploadUrl(const char* url) override;
  int SetCookie(const char* name, const char* value) override;
  int DeleteCookie(const char* name) override;
  int ClearCookies() override;
  int EnableCookies(bool on) override;
  const char* GetFile(const char* name) override;
  int SetFile(const char* name, const char* path) override;
  int ClearFiles() override;
  const char* GetParameter(const char* name) override;
  int SetParameter(const char* name, const char* value) override;
  int ClearParameters() override;
  const char* GetUserName() override;
  int SetUserName(const char* name) override;
  const char* GetPassword() override;
  int SetPassword(const char* password) override;
  int Upload() override;

  /// Stores the temporary folder + name as the "mrv_upload" file when name
  /// is a plain file name whose path stays in that folder. 0; 1 (the old
  /// entry kept) otherwise or without a temporary folder.
  int SetFileName(const char* name);

  void SetOwner(ModuleContainer* owner) override { mOwner = owner; }
  ModuleContainer* GetOwner() override { return mOwner; }
  /// Registers "Uploader" and its methods. 1 without a script engine.
  int Start() override;
  int Stop() override { return 0; }

private:
  using Entries = std::vector<std::pair<std::string, std::string>>;
  static const char* Find(const Entries& entries, const char* name);
  static int Store(Entries& entries, const char* name, const char* value);
  /// True when path is a file directly in the per-run temporary folder.
  bool IsInTempFolder(const std::string& path);

  ModuleContainer* mOwner = nullptr;
  FormPoster* mPoster = nullptr;
  Entries mParameters;
  Entries mFiles;
};

}  // namespace MRV2
