// Scripts are compiled on the threads that hold their texts (the page
// thread, the multi-user client's thread) while the engine thread runs the
// scripts sent to it. This program is also built and run under
// ThreadSanitizer (tools/test.sh, build/tsan).
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/CoreImp.h"
#include "core/ElementContainer.h"
#include "script/Arguments.h"
#include "script/ScriptEngine.h"
#include "script/ScriptError.h"
#include "script/ScriptKinds.h"
#include "script/ScriptSelection.h"
#include "script/Variant.h"
#include "tests/support/TestEnvironment.h"

using namespace MRV2;

namespace {

class NamedElement final : public ElementBase<Element> {
public:
  NamedElement(Core* core, const char* name) : ElementBase(core), name(name) {}
  int GetKind() override { return Kind::Node; }
  const char* name;
};

NamedElement* gElements[2] = {};

int PickFunction(ScriptSelection* selection, Arguments* a) {
  const char* wanted = a->GetArgument(0)->GetString("");
  Iterator* it = selection->GetIterator(2);
  if (!it) return 1;
  for (NamedElement* e : gElements)
    if (std::string(e->name) == wanted) it->Append(e);
  selection->ReleaseIterator(&it);
  return 0;
}
int FailFunction(ScriptSelection*, Arguments* a) { return a->GetArgument(0)->GetInteger(0); }
int NameMethod(Element* e, Arguments*, Variant* result) {
  return result->SetString(e ? static_cast<NamedElement*>(e)->name : "null");
}

class CountingSink final : public ScriptError {
public:
  void ReportError(const char*) override { ++count; }
  int count = 0;
};

// The engine thread: runs each script sent to it and hands back the result
// text, like the engine window's handler of a sent run request.
class EngineThread {
public:
  explicit EngineThread(Core* core) : mThread([this, core] { Loop(core); }) {}
  ~EngineThread() { Stop(); }

  /// Ends the thread; the number of run errors reported on it.
  int Stop() {
    if (mThread.joinable()) {
      {
        std::lock_guard<std::mutex> lock(mMutex);
        mStopping = true;
      }
      mWake.notify_all();
      mThread.join();
    }
    return mErrors;
  }

  /// Runs script on the engine thread and waits for it; the result text,
  /// or "(failed)".
  std::string Send(Script* script) {
    Request request;
    request.script = script;
    std::unique_lock<std::mutex> lock(mMutex);
    mQueue.push_back(&request);
    mWake.notify_all();
    mDone.wait(lock, [&] { return request.done; });
    return request.result;
  }

private:
  struct Request {
    Script* script = nullptr;
    std::string result;
    bool done = false;
  };

  void Loop(Core* core) {
    BindCore(core);
    CountingSink sink;
    std::unique_lock<std::mutex> lock(mMutex);
    for (;;) {
      mWake.wait(lock, [&] { return mStopping || !mQueue.empty(); });
      if (mQueue.empty()) break;
      Request* request = mQueue.front();
      mQueue.pop_front();
      lock.unlock();
      Variant* value = nullptr;
      if (request->script->Run(&value, &sink) == 0) {
        const char* text = value->GetString(nullptr);
        request->result = text ? text : "";
      } else {
        request->result = "(failed)";
      }
      lock.lock();
      request->done = true;
      mDone.notify_all();
    }
    mErrors = sink.count;
    BindCore(nullptr);
  }

  std::mutex mMutex;
  std::condition_variable mWake;
  std::condition_variable mDone;
  std::deque<Request*> mQueue;
  bool mStopping = false;
  int mErrors = 0;
  std::thread mThread;
};

}  // namespace

TEST(ScriptConcurrency, CompilesOnTwoThreadsWhileTheEngineThreadRuns) {
  MRV2Test::ScopedCore core;
  MRV2Test::LiveElements live;  // after the Core: its system service stays
  RegisterScriptKinds(Imp(core.get())->Creators());
  ScriptEngine* engine = AcquireInstanceAs<ScriptEngine>(core.get());
  ASSERT_NE(engine, nullptr);
  engine->RegisterFunction(&PickFunction, "Pick", "s");
  engine->RegisterFunction(&FailFunction, "Fail", "n");
  engine->RegisterMethodWithResult(&NameMethod, "Name", "", 0);
  gElements[0] = new NamedElement(core.get(), "a");
  gElements[1] = new NamedElement(core.get(), "b");
  for (NamedElement* e : gElements) e->AddRef();

  struct Case {
    const char* text;
    const char* result;  // null: the compile fails
  };
  const Case cases[] = {
      {"Pick('a').Name()", "a"},
      {"Pick('b').Name().Pick('a')", "b"},
      {"Pick(Pick('b').Name()).Name()", "b"},
      {"Name()", "null"},
      {"Fail(2)", "(failed)"},
      {"Pick(1)", nullptr},
      {"Pick('a'", nullptr},
      {"Pick('a')!", nullptr},
  };
  constexpr int kRounds = 160;  // each text 20 times per thread
  std::atomic<int> mismatches{0};
  std::atomic<int> compileErrors{0};
  {
    EngineThread engineThread(core.get());
    auto sender = [&](int offset) {
      BindCore(core.get());
      CountingSink sink;
      for (int round = 0; round < kRounds; ++round) {
        const Case& c = cases[(round + offset) % std::size(cases)];
        Script* script = nullptr;
        bool compiled = engine->Compile(&script, c.text, &sink) == 0;
        if (compiled != (c.result != nullptr)) ++mismatches;
        if (!script) continue;
        if (engineThread.Send(script) != c.result) ++mismatches;
        script->Release();
      }
      compileErrors += sink.count;
      BindCore(nullptr);
    };
    std::thread page(sender, 0);
    std::thread network(sender, 3);
    page.join();
    network.join();
    // One of eight texts fails to run, three fail to compile.
    EXPECT_EQ(engineThread.Stop(), 2 * kRounds / 8);
  }
  EXPECT_EQ(mismatches.load(), 0);
  EXPECT_EQ(compileErrors.load(), 2 * kRounds * 3 / 8);

  EXPECT_EQ(engine->GetRefCount(), 1);
  engine->Release();
  for (NamedElement* e : gElements) e->Release();
  EXPECT_EQ(live.Delta(), 0);
}
