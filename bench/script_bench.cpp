// A page command is compiled on the page thread and run on the engine
// thread while the page waits: both must stay far below a frame's time.
// The command here is a typical one, a chain of four calls with a nested
// chain, against elements and registrations shaped like the scene bindings.
#include <benchmark/benchmark.h>

#include "bench/BenchMain.h"

#include <cstring>

#include "core/CoreImp.h"
#include "core/ElementContainer.h"
#include "script/Arguments.h"
#include "script/ScriptEngine.h"
#include "script/ScriptKinds.h"
#include "script/ScriptSelection.h"
#include "script/Variant.h"

using namespace MRV2;

namespace {

// The setters and getters below cast an Element to this type without a check. That holds because
// they are registered for Kind::Node, the kind GetKind returns here.
class BenchNode final : public ElementBase<Element> {
public:
  BenchNode(Core* core, const char* name) : ElementBase(core), name(name) {}
  int GetKind() override { return Kind::Node; }
  // Only the pointer is kept, so the text must outlive the node; the fixture passes string
  // literals.
  const char* name;
  float position[3] = {};
  int visible = 1;
};

// Shared by NodeFunction and Fixture: the constructor fills it and the destructor empties it, so
// only one Fixture may exist at a time and scripts may run only while it does.
BenchNode* gNodes[8] = {};

int NodeFunction(ScriptSelection* selection, Arguments* a) {
  const char* wanted = a->GetArgument(0)->GetString("");
  selection->GetIterator(5);
  Iterator* it = selection->GetIterator(2);
  if (!it) return 0;
  // The search does not stop at a match, so nodes sharing a name would all be appended; the
  // fixture's eight names differ, so one at most is.
  for (BenchNode* node : gNodes)
    if (std::strcmp(node->name, wanted) == 0) it->Append(node);
  selection->ReleaseIterator(&it);
  return 0;
}
int SetPosition(Element* e, Arguments* a) {
  auto* node = static_cast<BenchNode*>(e);
  for (unsigned i = 0; i < 3; ++i) node->position[i] = a->GetArgument(i)->GetFloat(0);
  return 0;
}
int SetVisible(Element* e, Arguments* a) {
  static_cast<BenchNode*>(e)->visible = a->GetArgument(0)->GetInteger(1);
  return 0;
}
int GetVisible(Element* e, Arguments*, Variant* result) { return result->SetInteger(static_cast<BenchNode*>(e)->visible); }
int GetName(Element* e, Arguments*, Variant* result) { return result->SetString(static_cast<BenchNode*>(e)->name); }

// Run, this moves Door to (1.5, 2, -3), reads Lamp's visible, which is 1, stores that in Door and
// yields "Door". A second run leaves the same values, so each iteration does equal work.
const char* const kCommand = "Node('Door').SetPosition(1.5, 2, -3).SetVisible(Node('Lamp').GetVisible()).GetName()";

struct Fixture {
  Core* core = StartCore(nullptr, nullptr, 0, nullptr);
  ScriptEngine* engine = nullptr;

  Fixture() {
    RegisterScriptKinds(Imp(core)->Creators());
    engine = AcquireInstanceAs<ScriptEngine>(core);
    engine->RegisterFunction(&NodeFunction, "Node", "?");
    engine->RegisterMethod(&SetPosition, "SetPosition", "fff", Kind::Node);
    engine->RegisterMethod(&SetVisible, "SetVisible", "n", Kind::Node);
    engine->RegisterMethodWithResult(&GetVisible, "GetVisible", "", Kind::Node);
    engine->RegisterMethodWithResult(&GetName, "GetName", "", Kind::Node);
    const char* names[8] = {"Door", "Lamp", "Wall", "Floor", "Chair", "Table", "Window", "Roof"};
    for (int i = 0; i < 8; ++i) {
      gNodes[i] = new BenchNode(core, names[i]);
      // This reference belongs to the array slot; the destructor gives it back through
      // ReleaseAndClear.
      gNodes[i]->AddRef();
    }
  }
  ~Fixture() {
    // The engine goes first and the core last, since the engine and the nodes were made from that
    // core.
    engine->Release();
    for (BenchNode*& node : gNodes) ReleaseAndClear(node);
    core->Release();
    BindCore(nullptr);
  }
};

void BM_CompilePageCommand(benchmark::State& state) {
  Fixture f;
  for (auto _ : state) {
    Script* script = nullptr;
    f.engine->Compile(&script, kCommand, nullptr);
    benchmark::DoNotOptimize(script);
    // Released within the loop, so the measured time covers giving up the script as well as
    // compiling it.
    script->Release();
  }
}
BENCHMARK(BM_CompilePageCommand);

void BM_RunPageCommand(benchmark::State& state) {
  Fixture f;
  Script* script = nullptr;
  // Compiled once before the loop, so that only running the script and reading its result are
  // timed.
  f.engine->Compile(&script, kCommand, nullptr);
  for (auto _ : state) {
    Variant* value = nullptr;
    script->Run(&value, nullptr);
    benchmark::DoNotOptimize(value->GetString(nullptr));
  }
  script->Release();
}
BENCHMARK(BM_RunPageCommand);

}  // namespace

MRV_BENCHMARK_MAIN()
