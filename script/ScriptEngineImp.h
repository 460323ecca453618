#pragma once

#include <map>
#include <string>
#include <string_view>
#include <utility>

#include "core/AtomicRefCount.h"
#include "script/ScriptEngine.h"

namespace MRV2 {

/// The script engine with its four tables: functions by folded name, the
/// kind tree, casts by (from, to) pair, and the named selections.
class ScriptEngineImp final : public ScriptEngine, public Lookup, public Variables {
public:
  explicit ScriptEngineImp(Core* core);

  int Destroy() override;
  int GetRefCount() override;
  int AddRef() override;
  int Release() override;
  int GetKind() override { return Kind::ScriptEngine; }
  int GetArgument() override { return 0; }
  int SetArgument(int) override { return 1; }
  void* GetInterface(int id) override;

  int Compile(Script** out, const char* text, ScriptError* sink) override;
  int RegisterCast(ScriptCast callback, int fromKind, int toKind) override;
  int RegisterChildEnumerator(ScriptChildEnumerator callback, int parentKind, int childKind) override;
  int RegisterFunction(ScriptFunction callback, const char* name, const char* signature) override;
  int RegisterMethod(ScriptMethod callback, const char* name, const char* signature, int receiverKind) override;
  int RegisterMethodWithResult(ScriptResultMethod callback, const char* name, const char* signature,
                               int receiverKind) override;

  const FunctionRecord* FindFunction(const char* name) override;
  const KindEntry* FindKind(int kind) override;
  ScriptCast FindCast(int fromKind, int toKind) override;

  ElementContainer* Load(const char* name) override;
  int Store(const char* name, ElementContainer* selection) override;
  /// Releases every stored selection, as a new engine starts without any.
  void ForgetStored();

  /// The Core that made the engine; the Scripts it compiles make their
  /// elements there.
  Core* OwnerCore() const { return mCore; }

private:
  ~ScriptEngineImp() override;
  int Register(const char* name, const FunctionRecord& record);

  Core* mCore;
  AtomicRefCount mRefCount;
  std::map<std::string, FunctionRecord, std::less<>> mFunctions;
  std::map<int, KindEntry> mKinds;
  std::map<std::pair<int, int>, ScriptCast> mCasts;
  std::map<std::string, ElementContainer*, std::less<>> mVariables;
  /// The elements all stored selections hold together.
  long long mStoredElements = 0;
};

}  // namespace MRV2
