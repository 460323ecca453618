// A page command reaches the engine thread as a sent WM_RUN_SCRIPT. While
// the engine draws frames back to back its loop must still serve such a
// send promptly: the round trip while the loop ticks (an empty painter, so
// the loop is as busy as it can be) is reported next to the same send to
// an idle engine window, with their ratio (aim: under 2).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

#include "core/Core.h"
#include "core/ModuleContainer.h"
#include "interfaces/EngineMessages.h"
#include "interfaces/MessageModule.h"
#include "platform/MessageQueue.h"
#include "platform/ProcessMemory.h"
#include "platform/Window.h"
#include "scene/SceneKinds.h"
#include "script/ScriptEngine.h"
#include "script/ScriptKinds.h"
#include "viewer/Paintable.h"
#include "viewer/PlugableModule.h"
#include "viewer/ViewerKinds.h"
#include "viewer/ViewerModule.h"
#include "viewer/Win32Window.h"
#include "viewer/Window.h"

using namespace MRV2;

namespace {

/// A viewer module that paints nothing: the loop ticks as fast as it can,
/// or not at all with a frequency of 0.
class EmptyViewer final : public ElementBase<ViewerModule>, public Paintable, public PlugableModule {
public:
  explicit EmptyViewer(Core* core) : ElementBase(core) {}
  int GetKind() override { return Kind::ViewerModule; }
  int Destroy() override {
    if (mCore->GetInstance(Kind::ViewerModule) == this) mCore->SetInstance(Kind::ViewerModule, nullptr);
    return ElementBase::Destroy();
  }
  void* GetInterface(int id) override {
    if (id == Paintable::kInterfaceId) return static_cast<Paintable*>(this);
    if (id == PlugableModule::kInterfaceId) return static_cast<PlugableModule*>(this);
    return nullptr;
  }
  int LoadScene(const char*) override { return 1; }
  int GetScreenUpdateFrequency() override { return frequency; }
  void SetScreenUpdateFrequency(int f) override { frequency = f; }
  unsigned GetFrameInterval() override { return 16; }
  Element* GetHeldElement() override { return nullptr; }
  int SetHeldElement(Element*) override { return 0; }
  int Paint(int, int) override {
    ++frames;
    return 0;
  }
  void SetOwner(ModuleContainer* owner) override { mOwner = owner; }
  ModuleContainer* GetOwner() override { return mOwner; }
  int Start() override { return 0; }
  int Stop() override { return 0; }
  int frequency = 60;
  long frames = 0;

private:
  ModuleContainer* mOwner = nullptr;
};

int Noop(ScriptSelection*, Arguments*) { return 0; }

/// One engine thread with its window, message and script modules running
/// RunMessageLoop; frequency 0 leaves it idle in its message wait.
class EngineThread {
public:
  explicit EngineThread(int frequency) {
    std::promise<bool> ready;
    auto started = ready.get_future();
    mThread = std::thread([this, frequency, &ready] { Main(frequency, ready); });
    mOk = started.get();
  }
  ~EngineThread() {
    if (mHwnd) Platform::PostMessage(mHwnd, Platform::WM_CLOSE, 0, 0);
    mThread.join();
  }
  bool ok() const { return mOk; }
  /// Sends the compiled command and waits for its run. Any thread.
  void Run() { Platform::SendMessage(mHwnd, WM_RUN_SCRIPT, reinterpret_cast<uintptr_t>(mScript), 0); }

private:
  void Main(int frequency, std::promise<bool>& ready) {
    Core* core = StartCore(nullptr, nullptr, 0, nullptr);
    auto* container = core ? AcquireInstanceAs<ModuleContainer>(core) : nullptr;
    auto* window = core ? AcquireInstanceAs<Window>(core) : nullptr;
    bool ok = container && window && window->CreateTopLevel(0, 0, 64, 64, "bench");
    auto* viewer = ok ? new EmptyViewer(core) : nullptr;
    if (viewer) {
      viewer->frequency = frequency;
      core->SetInstance(Kind::ViewerModule, viewer);
      viewer->AddRef();
      ok = container->AddModule(viewer) == 0 && container->RegisterInterface(viewer, Paintable::kInterfaceId) == 0;
    }
    MessageModule* messages = ok ? AcquireInstanceAs<MessageModule>(core) : nullptr;
    ok = ok && messages && container->AddModule(messages) == 0;
    Element* scriptModule = ok ? AcquireInstance(core, Kind::ScriptModule, 0) : nullptr;
    ok = ok && scriptModule && container->AddModule(scriptModule) == 0 && container->StartModules() == 0;
    auto* engine = ok ? KindCastAs<ScriptEngine>(core->GetInstance(Kind::ScriptEngine)) : nullptr;
    if (engine) {
      engine->RegisterFunction(&Noop, "Noop", "");
      ok = engine->Compile(&mScript, "Noop()", nullptr) == 0;
    }
    mHwnd = ok ? InterfaceOf<Win32Window>(window)->GetHwnd() : 0;
    ready.set_value(ok && mHwnd);
    if (ok && mHwnd) messages->RunMessageLoop();
    if (mScript) mScript->Release();
    if (container) {
      container->StopModules();
      container->Release();
    }
    if (window) window->Release();
    if (core) core->Release();
    BindCore(nullptr);
  }

  std::thread mThread;
  Platform::HWND mHwnd = 0;
  Script* mScript = nullptr;
  bool mOk = false;
};

double MedianUs(std::vector<double>& us) {
  std::sort(us.begin(), us.end());
  return us.empty() ? 0 : us[us.size() / 2];
}

void BM_RunScriptWhileDrawingAndIdle(benchmark::State& state) {
  EngineThread busy(60), idle(0);
  if (!busy.ok() || !idle.ok()) {
    state.SkipWithError("the engine threads could not start");
    return;
  }
  std::vector<double> busyUs, idleUs;
  busyUs.reserve(1 << 16);
  idleUs.reserve(1 << 16);
  using Clock = std::chrono::steady_clock;
  for (auto _ : state) {
    // Interleaved, so both see the same machine load.
    auto t0 = Clock::now();
    busy.Run();
    auto t1 = Clock::now();
    idle.Run();
    auto t2 = Clock::now();
    busyUs.push_back(std::chrono::duration<double, std::micro>(t1 - t0).count());
    idleUs.push_back(std::chrono::duration<double, std::micro>(t2 - t1).count());
  }
  double b = MedianUs(busyUs), i = MedianUs(idleUs);
  state.counters["drawing_median_us"] = b;
  state.counters["idle_median_us"] = i;
  state.counters["ratio"] = i > 0 ? b / i : 0;
}
BENCHMARK(BM_RunScriptWhileDrawingAndIdle)->UseRealTime()->MinTime(2.0);

}  // namespace

int main(int argc, char** argv) {
  Platform::InitProgramMemory();
  RegisterSceneKinds(DefaultCreators());
  RegisterScriptKinds(DefaultCreators());
  RegisterViewerKinds(DefaultCreators());
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
