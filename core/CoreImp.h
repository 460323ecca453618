#pragma once

#include <atomic>
#include <mutex>
#include <vector>

#include "core/AtomicRefCount.h"
#include "core/Core.h"

namespace MRV2 {

/// The Core. Its reference count is touched by the page thread and the
/// engine thread, so unlike other elements it is atomic (same sentinel
/// semantics).
class CoreImp final : public Core {
public:
  CoreImp();

  int Destroy() override;
  int GetRefCount() override;
  int AddRef() override;
  int Release() override;
  int GetKind() override { return Kind::Core; }
  int GetArgument() override;
  int SetArgument(int value) override;

  Element* Create(int kind, int argument) override;
  void ReleaseElement(Element** slot) override;
  Element* GetInstance(int kind) override;
  void SetInstance(int kind, Element* element) override;
  char* SetModulePath(const char* path) override;
  const char* GetModulePath() override { return mModulePath; }
  const char* GetKindName(int kind) override;
  bool IsSingletonKind(int kind) override;

  /// This Core's creator table (a copy of DefaultCreators() taken at start).
  /// Tests and deliverables may change entries before elements are made.
  CreatorTable& Creators() { return mCreators; }

  /// A function run when a Core is destroyed, before it is freed.
  using DestroyHook = void (*)(Core* core);
  /// Runs hook when this Core is destroyed, after its system service ended
  /// and before the Core is freed; a hook registered again runs once. For
  /// lower-level state kept per Core elsewhere (keyed by its address), which
  /// must not outlive it. Any thread while the Core lives.
  void OnDestroy(DestroyHook hook);

private:
  ~CoreImp() override;

  char* mModulePath = nullptr;
  AtomicRefCount mRefCount;
  // Registered on the engine thread, read from workers too: each slot is
  // read and written whole, and a reader sees the element as it was made.
  std::atomic<Element*> mInstances[Kind::kInstanceCount] = {};
  CreatorTable mCreators;
  std::mutex mHooksLock;  // guards mDestroyHooks
  std::vector<DestroyHook> mDestroyHooks;
};

/// Makes a Core's system service (not yet initialised); null on failure.
using SystemAppMaker = Element* (*)(Core* core, ModuleHandle module, const char* commandLine, int showFlag);

/// The standard system service, MRV2::SystemAppImp.
Element* MakeSystemApp(Core* core, ModuleHandle module, const char* commandLine, int showFlag);

/// StartCore with the system service made by makeSystemApp: StartCore
/// passes MakeSystemApp; deliverables with a start-up of their own and
/// tests pass theirs. Null, with nothing left bound, when the Core or the
/// service cannot be made.
Core* StartCoreWith(ModuleHandle module, const char* commandLine, int showFlag, const char* fileName,
                    SystemAppMaker makeSystemApp);

/// The CoreImp behind a Core (every Core is one).
inline CoreImp* Imp(Core* core) { return static_cast<CoreImp*>(core); }

}  // namespace MRV2
