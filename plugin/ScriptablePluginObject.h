// The page's scripting object of a plug-in instance: "doCommand",
// "SetFocus" and the properties the page reads and sets.
#pragma once

#include <string>

#include "platform/npapi/NpApi.h"

namespace MRV2::Npapi {

class Plugin;

/// A scripting object: the browser's NPObject header with virtual
/// operations behind it. The browser calls it on its page thread only.
class ScriptablePluginObject : public NPObject {
public:
  explicit ScriptablePluginObject(NPP instance) : NPObject{}, mInstance(instance) {}
  virtual ~ScriptablePluginObject() = default;
  ScriptablePluginObject(const ScriptablePluginObject&) = delete;
  ScriptablePluginObject& operator=(const ScriptablePluginObject&) = delete;

  virtual void Invalidate() {}
  virtual bool HasMethod(NPIdentifier) { return false; }
  virtual bool Invoke(NPIdentifier, const NPVariant*, uint32_t, NPVariant*) { return false; }
  virtual bool InvokeDefault(const NPVariant*, uint32_t, NPVariant*) { return false; }
  virtual bool HasProperty(NPIdentifier) { return false; }
  /// Sets result to void and answers false.
  virtual bool GetProperty(NPIdentifier, NPVariant* result);
  virtual bool SetProperty(NPIdentifier, const NPVariant*) { return false; }
  virtual bool RemoveProperty(NPIdentifier) { return false; }
  /// The plug-in the object serves; null once it is gone.
  virtual void SetPlugin(Plugin* plugin) = 0;
  virtual Plugin* GetPlugin() = 0;

  /// The class handed to NPN_CreateObject (structure version 3).
  static NPClass* Class();
  /// The object behind an NPObject of that class, else null.
  static ScriptablePluginObject* Of(NPObject* object);

protected:
  NPP mInstance;
};

/// The only implementation.
class ScriptablePluginObjectImp final : public ScriptablePluginObject {
public:
  explicit ScriptablePluginObjectImp(NPP instance);

  bool HasMethod(NPIdentifier name) override;
  /// "doCommand": runs the first argument (a string of at most 1 MiB) and
  /// gives its result text, void for none; "SetFocus" focuses the engine.
  /// Both answer true also when nothing ran; other names false.
  bool Invoke(NPIdentifier name, const NPVariant* args, uint32_t argCount, NPVariant* result) override;
  bool HasProperty(NPIdentifier name) override;
  bool GetProperty(NPIdentifier name, NPVariant* result) override;
  /// Integers take Int32 as is and finite doubles in the int32 range
  /// truncated; texts take strings only. False for other names or types.
  bool SetProperty(NPIdentifier name, const NPVariant* value) override;
  void SetPlugin(Plugin* plugin) override { mPlugin = plugin; }
  Plugin* GetPlugin() override { return mPlugin; }

private:
  /// True when name is one of the object's identifiers (0 never matches).
  static bool Is(NPIdentifier name, NPIdentifier id) { return id && name == id; }
  void BindCore();

  Plugin* mPlugin = nullptr;
  NPIdentifier mDoCommand, mSetFocus, mReady, mBackColor, mVideoDevice, mRealtimeAntialias, mAntialiasPasses, mSrc;
};

/// The text of a string variant: its characters by UTF8Length, ending at a
/// NUL. False for another type, missing characters or more than 1 MiB.
bool VariantText(const NPVariant* value, std::string* out);

}  // namespace MRV2::Npapi
