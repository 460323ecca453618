#pragma once

#include "core/SystemConf.h"
#include "platform/Registry.h"

namespace MRV2 {

class SystemConfImp final : public ElementBase<SystemConf> {
public:
  explicit SystemConfImp(Core* core) : ElementBase(core) {}

  int GetKind() override { return Kind::SystemConf; }

  int IsOpen() override { return mKey != Platform::HKEY{} ? 1 : 0; }
  int Close() override;
  int SetKeyPath(const char* path) override;
  int OpenKey(int root, bool forRead, bool view64) override;
  int CreateKey(int root) override;
  int ReadString(const char* valueName, String** text) override;
  int WriteString(const char* valueName, String* text) override;

  /// The root key of a root index.
  static Platform::HKEY RootKey(int root);
  /// The base library's code for a registry error: 0, 15 not found, 27
  /// access denied, 1 otherwise.
  static int TranslateRegistryError(long error);

private:
  ~SystemConfImp() override;

  String* mPath = nullptr;
  Platform::HKEY mKey{};
};

}  // namespace MRV2
