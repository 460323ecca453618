#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "core/CoreImp.h"
#include "core/ElementContainer.h"
#include "script/Arguments.h"
#include "script/ScriptEngine.h"
#include "script/ScriptEngineImp.h"
#include "script/ScriptKinds.h"
#include "script/ScriptSelection.h"
#include "script/Variant.h"
#include "tests/script/ScriptTestSupport.h"
#include "tests/support/TestEnvironment.h"

using namespace MRV2;
using MRV2Test::CollectingSink;
using MRV2Test::LiveElements;
using MRV2Test::ScopedCore;

namespace {

// An element of any kind with a name, children for the kind tree and an
// optional cast target.
class TestElement final : public ElementBase<Element> {
public:
  TestElement(Core* core, int kind, std::string name) : ElementBase(core), name(std::move(name)), mKind(kind) {}
  int GetKind() override { return mKind; }

  std::string name;
  std::vector<TestElement*> children;
  Element* castTarget = nullptr;

private:
  int mKind;
};

const char* NameOf(Element* e) { return e ? static_cast<TestElement*>(e)->name.c_str() : "null"; }

// What the callbacks reach: the test's elements by name, the call log and
// the engine's named selections.
struct World {
  std::map<std::string, TestElement*> elements;
  std::vector<std::string> log;
  Variables* variables = nullptr;
  int onceCalls = 0;

  TestElement* Find(const std::string& name) {
    auto found = elements.find(name);
    return found == elements.end() ? nullptr : found->second;
  }
};
World* gWorld = nullptr;

// An argument's text; "_" for the empty value.
std::string Text(Arguments* a, unsigned i) {
  Variant* v = a->GetArgument(i);
  return v->IsEmpty() ? "_" : v->GetString("");
}

// Select(names): replaces the selection with the named elements.
int SelectFunction(ScriptSelection* selection, Arguments* a) {
  selection->GetIterator(5);
  Iterator* it = selection->GetIterator(2);
  if (!it) return 1;
  std::istringstream names(Text(a, 0));
  for (std::string n; names >> n;)
    if (TestElement* e = gWorld->Find(n)) it->Append(e);
  selection->ReleaseIterator(&it);
  return 0;
}
int FailFunction(ScriptSelection*, Arguments* a) { return a->GetArgument(0)->GetInteger(0); }
int StoreFunction(ScriptSelection* selection, Arguments* a) {
  gWorld->variables->Store(a->GetArgument(0)->GetString(nullptr), selection->GetContainer());
  return 0;
}
int LoadFunction(ScriptSelection* selection, Arguments* a) {
  selection->SetContainer(gWorld->variables->Load(a->GetArgument(0)->GetString(nullptr)));
  return 0;
}
int NothingFunction(ScriptSelection*, Arguments*) { return 0; }

template <int Tag>
int LogMethod(Element* e, Arguments* a) {
  static const char* const tags[] = {"Mark", "NodeMark", "MeshMark", "FrameMark"};
  gWorld->log.push_back(std::string(tags[Tag]) + ":" + NameOf(e) + ":" + Text(a, 0));
  return 0;
}
int FailOnMethod(Element* e, Arguments* a) {
  gWorld->log.push_back(std::string("FailOn:") + NameOf(e));
  return Text(a, 0) == NameOf(e) ? 5 : 0;
}
int NameMethod(Element* e, Arguments*, Variant* result) { return result->SetString(NameOf(e)); }
int NumberMethod(Element*, Arguments*, Variant* result) { return result->SetInteger(42); }
// Writes "x" on its first call only.
int OnceMethod(Element*, Arguments*, Variant* result) {
  if (gWorld->onceCalls++ == 0) result->SetString("x");
  return 0;
}

template <int ChildKind>
int ChildrenOfKind(Element* parent, CallHandler* visitor) {
  for (TestElement* child : static_cast<TestElement*>(parent)->children) {
    if (child->GetKind() != ChildKind) continue;
    if (int result = visitor->Visit(child)) return result;
  }
  return 0;
}
Element* CastTarget(Element* e) { return static_cast<TestElement*>(e)->castTarget; }
Element* NoTarget(Element*) { return nullptr; }

// A Core with a script engine, test registrations and a small tree of
// elements: nodes n1 and n2 (kind 27), n1 holding mesh m1 (29) with frames
// f1 and f2 (30), and camera cam (31) whose cast leads to n1.
class ScriptEngineTest : public testing::Test {
protected:
  void SetUp() override {
    RegisterScriptKinds(Imp(core.get())->Creators());
    engine = AcquireInstanceAs<ScriptEngine>(core.get());
    ASSERT_NE(engine, nullptr);
    world.variables = InterfaceOf<Variables>(engine);
    gWorld = &world;

    TestElement* n1 = Make(Kind::Node, "n1");
    Make(Kind::Node, "n2");
    TestElement* m1 = Make(Kind::Mesh, "m1");
    TestElement* cam = Make(Kind::Camera, "cam");
    n1->children = {m1};
    m1->children = {Make(Kind::MeshFrame, "f1"), Make(Kind::MeshFrame, "f2")};
    cam->castTarget = n1;

    engine->RegisterFunction(&SelectFunction, "Select", "s");
    engine->RegisterFunction(&FailFunction, "Fail", "n");
    engine->RegisterFunction(&StoreFunction, "Store", "s");
    engine->RegisterFunction(&LoadFunction, "Load", "s");
    engine->RegisterFunction(&NothingFunction, "f", "");
    engine->RegisterFunction(&NothingFunction, "Any", "?");
    engine->RegisterFunction(&NothingFunction, "Str", "s");
    engine->RegisterFunction(&NothingFunction, "Int", "n");
    engine->RegisterFunction(&NothingFunction, "Flt", "f");
    engine->RegisterFunction(&NothingFunction, "Two", "ns");
    engine->RegisterMethod(&LogMethod<0>, "Mark", "?", 0);
    engine->RegisterMethod(&LogMethod<1>, "NodeMark", "?", Kind::Node);
    engine->RegisterMethod(&LogMethod<2>, "MeshMark", "?", Kind::Mesh);
    engine->RegisterMethod(&LogMethod<3>, "FrameMark", "?", Kind::MeshFrame);
    engine->RegisterMethod(&FailOnMethod, "FailOn", "s", 0);
    engine->RegisterMethodWithResult(&NameMethod, "GetName", "", 0);
    engine->RegisterMethodWithResult(&NameMethod, "NodeName", "", Kind::Node);
    engine->RegisterMethodWithResult(&NumberMethod, "GetNumber", "", 0);
    engine->RegisterMethodWithResult(&OnceMethod, "Once", "", 0);
    engine->RegisterChildEnumerator(&ChildrenOfKind<Kind::Mesh>, Kind::Node, Kind::Mesh);
    engine->RegisterChildEnumerator(&ChildrenOfKind<Kind::MeshFrame>, Kind::Mesh, Kind::MeshFrame);
    engine->RegisterCast(&CastTarget, Kind::Camera, Kind::Node);
  }

  void TearDown() override {
    gWorld = nullptr;
    ReleaseAndClear(engine);
    for (auto& [name, e] : world.elements) e->Release();
    EXPECT_EQ(live.Delta(), 0);
  }

  TestElement* Make(int kind, const char* name) {
    auto* e = new TestElement(core.get(), kind, name);
    e->AddRef();
    world.elements[name] = e;
    return e;
  }

  struct Outcome {
    int compiled;
    int ran;
    std::string result;  // GetString(null) of the result, "(none)" for null
    std::string log;
    std::string messages;
  };

  // Compiles and runs text once, as a page command does.
  Outcome Execute(const char* text) {
    world.log.clear();
    CollectingSink sink;
    Outcome out{1, -1, "(none)", "", ""};
    Script* script = nullptr;
    out.compiled = engine->Compile(&script, text, &sink);
    if (script) {
      Variant* value = nullptr;
      out.ran = script->Run(&value, &sink);
      if (value) {
        const char* t = value->GetString(nullptr);
        out.result = t ? t : "(none)";
      }
      script->Release();
    }
    for (const auto& line : world.log) out.log += (out.log.empty() ? "" : " ") + line;
    out.messages = sink.Joined();
    return out;
  }

  // The Core first: its system service lives as long as the Core and is not
  // part of what a test makes.
  ScopedCore core;
  LiveElements live;
  ScriptEngine* engine = nullptr;
  World world;
};

}  // namespace

TEST_F(ScriptEngineTest, ElementBasics) {
  EXPECT_EQ(engine->GetKind(), Kind::ScriptEngine);
  EXPECT_EQ(core->GetInstance(Kind::ScriptEngine), engine);
  EXPECT_NE(engine->GetInterface(InterfaceId::Variables), nullptr);
  EXPECT_EQ(engine->GetInterface(InterfaceId::Name), nullptr);
  EXPECT_EQ(engine->GetArgument(), 0);
  EXPECT_EQ(engine->SetArgument(3), 1);

  // A Script holds a reference to its engine until it is released.
  EXPECT_EQ(engine->GetRefCount(), 1);
  Script* script = nullptr;
  ASSERT_EQ(engine->Compile(&script, "f()", nullptr), 0);
  EXPECT_EQ(engine->GetRefCount(), 2);
  script->Release();
  EXPECT_EQ(engine->GetRefCount(), 1);

  // The last release clears the Core's entry.
  ReleaseAndClear(engine);
  EXPECT_EQ(core->GetInstance(Kind::ScriptEngine), nullptr);
}

TEST_F(ScriptEngineTest, NamesFoldToLowerCase) {
  engine->RegisterFunction(&FailFunction, "SetName", "n");
  engine->RegisterMethod(&LogMethod<0>, "setname", "?", 0);
  Outcome o = Execute("SETNAME(1)");
  EXPECT_EQ(o.ran, 0) << o.messages;
  EXPECT_EQ(o.log, "Mark:null:1");  // the later record, a method
  EXPECT_EQ(Execute("sElEcT('n1').mark(2)").log, "Mark:n1:2");
}

TEST_F(ScriptEngineTest, BindingErrors) {
  struct Case {
    const char* text;
    const char* message;  // "" when the text binds
  } cases[] = {
      {"f()", ""},
      {"f(1)", "Function \"f\" does not take 1 arguments: "},
      {"F(1,2)", "Function \"F\" does not take 2 arguments: "},
      {"f(,)", "Function \"f\" does not take 2 arguments: "},
      {"f(Any())", "Function \"f\" does not take 1 arguments: "},
      {"Any()", ""},
      {"Str()", "Argument 0 is wrong type \"Str\""},
      {"Str(1)", "Argument 0 is wrong type \"Str\""},
      {"Str('1')", ""},
      {"Str(Select('x').GetNumber())", ""},  // a nested chain's type is checked at run time
      {"Int(1.5)", "Argument 0 is wrong type \"Int\""},
      {"Int('1')", "Argument 0 is wrong type \"Int\""},
      {"Int(0x1F)", ""},
      {"Int(#FF)", ""},
      {"Flt(1)", ""},
      {"Flt(1.5)", ""},
      {"Flt('1.5')", "Argument 0 is wrong type \"Flt\""},
      {"Two(1)", "Function \"Two\" does not take 1 arguments: "},
      {"Two(1, 2)", "Argument 1 is wrong type \"Two\""},
      {"Two(, 'a')", "Argument 0 is wrong type \"Two\""},
      {"nope()", "Function not found \"nope\""},
      {"f().Nope(1)", "Function not found \"Nope\""},
      {"Any(Any(Nope()))", "Function not found \"Nope\""},
      // The first failure ends the binding.
      {"nope().other().f(1)", "Function not found \"nope\""},
      {"Str(1).nope()", "Argument 0 is wrong type \"Str\""},
  };
  for (const auto& c : cases) {
    CollectingSink sink;
    Script* script = reinterpret_cast<Script*>(1);
    int result = engine->Compile(&script, c.text, &sink);
    EXPECT_EQ(sink.Joined(), c.message) << c.text;
    EXPECT_EQ(result, *c.message ? 1 : 0) << c.text;
    EXPECT_EQ(script == nullptr, *c.message != 0) << c.text;
    if (script) script->Release();
  }
  // A long name is cut at the message buffer's size.
  std::string longName(2000, 'q');
  CollectingSink sink;
  Script* script = nullptr;
  EXPECT_EQ(engine->Compile(&script, (longName + "()").c_str(), &sink), 1);
  ASSERT_EQ(sink.messages.size(), 1u);
  EXPECT_EQ(sink.messages[0].size(), 999u);
  EXPECT_EQ(sink.messages[0].rfind("Function not found \"qqq", 0), 0u);
}

int gArgumentCount = -1;
int CountArguments(ScriptSelection*, Arguments* a) {
  gArgumentCount = static_cast<int>(a->GetCount());
  return 0;
}

// A call's arguments fill one list of at most 20: a call written with more
// never binds, also for a signature as long, and its error names the count as
// written.
TEST_F(ScriptEngineTest, CallsOfMoreThanTwentyArgumentsNeverBind) {
  engine->RegisterFunction(&CountArguments, "Twenty", "????????????????????");
  engine->RegisterFunction(&CountArguments, "TwentyOne", "?????????????????????");
  auto call = [](const char* name, int arguments, const char* argument) {
    std::string text = std::string(name) + "(";
    for (int i = 0; i < arguments; ++i) text += std::string(i ? "," : "") + argument;
    return text + ")";
  };
  gArgumentCount = -1;
  EXPECT_EQ(Execute(call("Twenty", 20, "1").c_str()).ran, 0);
  EXPECT_EQ(gArgumentCount, 20);
  struct Case {
    std::string text;
    const char* message;
  } cases[] = {
      {call("TwentyOne", 21, "1"), "Function \"TwentyOne\" does not take 21 arguments: "},
      {call("Twenty", 21, "Nope()"), "Function \"Twenty\" does not take 21 arguments: "},
      {call("Nope", 30, ""), "Function not found \"Nope\""},
      {call("f", 100000, ""), "Function \"f\" does not take 100000 arguments: "},
      {call("f", 30000, "Any(1)"), "Function \"f\" does not take 30000 arguments: "},
  };
  for (const Case& c : cases) {
    Outcome out = Execute(c.text.c_str());
    EXPECT_EQ(out.compiled, 1) << c.text.substr(0, 40);
    EXPECT_EQ(out.messages, c.message);
  }
}

TEST_F(ScriptEngineTest, Dispatch) {
  struct Case {
    const char* text;
    const char* log;
    const char* result;
  } cases[] = {
      // A method runs once per selected element, with the evaluated arguments.
      {"Select('n1 n2').Mark(7)", "Mark:n1:7 Mark:n2:7", "(none)"},
      {"Select('n2 cam m1').Mark('a').Mark(1.5)", "Mark:n2:a Mark:cam:a Mark:m1:a Mark:n2:1.5 Mark:cam:1.5 Mark:m1:1.5",
       "(none)"},
      // On an empty selection: once with no element for receiver kind 0,
      // not at all for a receiver kind.
      {"Mark(1)", "Mark:null:1", "(none)"},
      {"Select('').NodeMark(1)", "", "(none)"},
      // Casts, the kind tree, and the first cast followed by the kind tree.
      {"Select('cam').NodeMark(1)", "NodeMark:n1:1", "(none)"},
      {"Select('n1').FrameMark(2)", "FrameMark:f1:2 FrameMark:f2:2", "(none)"},
      {"Select('cam').MeshMark(3)", "MeshMark:m1:3", "(none)"},
      {"Select('cam').FrameMark(3)", "FrameMark:f1:3 FrameMark:f2:3", "(none)"},
      {"Select('n1 m1 n2').MeshMark(4)", "MeshMark:m1:4 MeshMark:m1:4", "(none)"},
      // Kinds with no way to the receiver are skipped.
      {"Select('f1 m1').NodeMark(5)", "", "(none)"},
      // Methods with result: the first element; the last writer wins.
      {"Select('n2 n1').GetName()", "", "n2"},
      {"GetName()", "", "null"},
      {"Select('cam').NodeName()", "", "n1"},
      {"Select('n1').GetName().Select('').NodeName()", "", "n1"},
      {"Select('m1').GetName().Mark(0)", "Mark:m1:0", "m1"},
      {"GetNumber()", "", "42"},
      // A nested chain runs on a fresh selection of its own.
      {"Select('n1').Mark(Select('n2').GetName()).Mark(GetName())", "Mark:n1:n2 Mark:n1:null", "(none)"},
      {"Select('n1').Mark(Select('cam').NodeName().Select('n2').Mark(9))", "Mark:n2:9 Mark:n1:n1", "(none)"},
      {"Mark(Mark(1))", "Mark:null:1 Mark:null:_", "(none)"},
      {"Mark()", "Mark:null:_", "(none)"},
      {"", "", "(none)"},
      {";", "", "(none)"},
  };
  for (const auto& c : cases) {
    Outcome o = Execute(c.text);
    EXPECT_EQ(o.compiled, 0) << c.text << ": " << o.messages;
    EXPECT_EQ(o.ran, 0) << c.text << ": " << o.messages;
    EXPECT_EQ(o.log, c.log) << c.text;
    EXPECT_EQ(o.result, c.result) << c.text;
  }
}

TEST_F(ScriptEngineTest, CallbackErrorsStopTheChain) {
  struct Case {
    const char* text;
    int ran;
    const char* log;
    const char* messages;
  } cases[] = {
      {"Fail(3)", 1, "", "Function returned an error 3 \"Fail\""},
      {"Fail(0).Mark(1)", 0, "Mark:null:1", ""},
      {"Select('n1 n2').FailOn('n1').Mark(1)", 1, "FailOn:n1", "Function returned an error 5 \"FailOn\""},
      {"Select('n1 n2').FailOn('n2').Mark(1)", 1, "FailOn:n1 FailOn:n2", "Function returned an error 5 \"FailOn\""},
      {"Select('n1').Mark(0).FAIL(-1).Mark(2)", 1, "Mark:n1:0", "Function returned an error -1 \"FAIL\""},
      // An error inside a nested chain is reported; the enclosing call goes on.
      {"Mark(Fail(4))", 0, "Mark:null:_", "Function returned an error 4 \"Fail\""},
      {"Mark(Select('n2').GetName().Fail(2))", 0, "Mark:null:n2", "Function returned an error 2 \"Fail\""},
  };
  for (const auto& c : cases) {
    Outcome o = Execute(c.text);
    EXPECT_EQ(o.ran, c.ran) << c.text;
    if (c.ran) {
      EXPECT_EQ(o.result, "(none)") << c.text;
    }
    EXPECT_EQ(o.log, c.log) << c.text;
    EXPECT_EQ(o.messages, c.messages) << c.text;
  }
}

TEST_F(ScriptEngineTest, CastsWithoutResultSkipTheElement) {
  engine->RegisterCast(&NoTarget, Kind::Mesh, Kind::Node);
  engine->RegisterCast(&NoTarget, Kind::MeshFrame, Kind::Camera);
  Outcome o = Execute("Select('m1 cam f1 n2').NodeMark(1).Select('f1').MeshMark(2)");
  EXPECT_EQ(o.ran, 0) << o.messages;
  EXPECT_EQ(o.log, "NodeMark:n1:1 NodeMark:n2:1");
}

TEST_F(ScriptEngineTest, EnumeratorErrorsStopTheWalk) {
  engine->RegisterMethod(&FailOnMethod, "FrameFail", "s", Kind::MeshFrame);
  Outcome o = Execute("Select('n1 n2').FrameFail('f1')");
  EXPECT_EQ(o.ran, 1);
  EXPECT_EQ(o.log, "FailOn:f1");
  EXPECT_EQ(o.messages, "Function returned an error 5 \"FrameFail\"");
}

TEST_F(ScriptEngineTest, ValuesAreClearedForEveryRun) {
  CollectingSink sink;
  Variant* value = nullptr;

  // The Script's result: "x" the first time only.
  Script* result = nullptr;
  ASSERT_EQ(engine->Compile(&result, "Once()", &sink), 0);
  ASSERT_EQ(result->Run(&value, &sink), 0);
  EXPECT_STREQ(value->GetString(nullptr), "x");
  ASSERT_EQ(result->Run(&value, &sink), 0);
  EXPECT_TRUE(value->IsEmpty());
  EXPECT_EQ(result->Run(nullptr, &sink), 0);
  result->Release();

  // A nested chain's value: the second run must not see the first's.
  world.onceCalls = 0;
  world.log.clear();
  Script* nested = nullptr;
  ASSERT_EQ(engine->Compile(&nested, "Mark(Once())", &sink), 0);
  EXPECT_EQ(nested->Run(&value, &sink), 0);
  EXPECT_EQ(nested->Run(&value, &sink), 0);
  nested->Release();
  EXPECT_EQ(world.log, (std::vector<std::string>{"Mark:null:x", "Mark:null:_"}));
  EXPECT_EQ(sink.Joined(), "");
}

TEST_F(ScriptEngineTest, StoreAndLoad) {
  EXPECT_EQ(Execute("Select('n1 n2').Store('x').Mark(0)").log, "Mark:n1:0 Mark:n2:0");  // selection unchanged
  EXPECT_EQ(Execute("Select('cam').Load('x').Mark(1)").log, "Mark:n1:1 Mark:n2:1");
  // Names of stored selections keep their case; an unknown name leaves the
  // selection as it was.
  EXPECT_EQ(Execute("Select('cam').Load('X').Mark(2)").log, "Mark:cam:2");
  EXPECT_EQ(Execute("Load('never').Mark(3)").log, "Mark:null:3");
  // Storing again replaces; storing an empty selection stores an empty copy.
  EXPECT_EQ(Execute("Select('m1').Store('x')").ran, 0);
  EXPECT_EQ(Execute("Load('x').Mark(4)").log, "Mark:m1:4");
  EXPECT_EQ(Execute("Store('e').Select('n1').Load('e').Mark(5)").log, "Mark:null:5");

  // Loads are copies: each is new, and changing one changes nothing stored.
  Variables* variables = world.variables;
  ElementContainer* first = variables->Load("x");
  ElementContainer* second = variables->Load("x");
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  EXPECT_NE(first, second);
  first->GetIterator(IteratorType::Empty);
  first->Release();
  {
    ScopedIterator it(second, IteratorType::Read);
    ASSERT_TRUE(it);
    EXPECT_EQ(it->GetCount(), 1);
  }
  second->Release();
  EXPECT_EQ(Execute("Load('x').Mark(6)").log, "Mark:m1:6");

  // A null selection leaves a null entry: loading it gives nothing.
  EXPECT_EQ(variables->Store("z", nullptr), 0);
  EXPECT_EQ(variables->Load("z"), nullptr);
  EXPECT_EQ(variables->Load(nullptr), nullptr);

  // Forgetting them all leaves the engine as a new one: nothing to load,
  // and storing works again.
  static_cast<ScriptEngineImp*>(engine)->ForgetStored();
  EXPECT_EQ(variables->Load("x"), nullptr);
  EXPECT_EQ(Execute("Select('cam').Load('x').Mark(7)").log, "Mark:cam:7");
  EXPECT_EQ(Execute("Select('n2').Store('x')").ran, 0);
  EXPECT_EQ(Execute("Load('x').Mark(8)").log, "Mark:n2:8");
}

TEST_F(ScriptEngineTest, LookupTables) {
  auto* lookup = dynamic_cast<Lookup*>(engine);
  ASSERT_NE(lookup, nullptr);
  ASSERT_NE(lookup->FindFunction("MARK"), nullptr);
  EXPECT_EQ(lookup->FindFunction("MARK")->kind, FunctionRecord::kMethod);
  EXPECT_EQ(lookup->FindFunction("getname")->kind, FunctionRecord::kMethodWithResult);
  EXPECT_EQ(lookup->FindFunction("missing"), nullptr);

  // The first cast from a kind is the one with the smallest target kind.
  engine->RegisterCast(&NoTarget, Kind::Camera, Kind::MeshFrame);
  EXPECT_EQ(lookup->FindCast(Kind::Camera, -1), &CastTarget);
  EXPECT_EQ(lookup->FindCast(Kind::Camera, Kind::MeshFrame), &NoTarget);
  EXPECT_EQ(lookup->FindCast(Kind::Mesh, -1), nullptr);
  engine->RegisterCast(&NoTarget, Kind::Camera, Kind::Node);
  EXPECT_EQ(lookup->FindCast(Kind::Camera, Kind::Node), &NoTarget);

  // The kind tree: registering a child again replaces its parent.
  const KindEntry* frame = lookup->FindKind(Kind::MeshFrame);
  ASSERT_NE(frame, nullptr);
  ASSERT_NE(frame->parent, nullptr);
  EXPECT_EQ(frame->parent->kind, Kind::Mesh);
  EXPECT_EQ(frame->parent->parent->kind, Kind::Node);
  EXPECT_EQ(lookup->FindKind(Kind::Node)->parent, nullptr);
  engine->RegisterChildEnumerator(&ChildrenOfKind<Kind::MeshFrame>, Kind::Camera, Kind::MeshFrame);
  EXPECT_EQ(lookup->FindKind(Kind::MeshFrame)->parent->kind, Kind::Camera);
  EXPECT_EQ(lookup->FindKind(Kind::Texture), nullptr);
}

TEST_F(ScriptEngineTest, LoopsInTheKindTreeDoNotHang) {
  engine->RegisterChildEnumerator(&ChildrenOfKind<Kind::Node>, Kind::MeshFrame, Kind::Node);
  Outcome o = Execute("Select('f1 cam').MeshMark(1)");
  EXPECT_EQ(o.ran, 0) << o.messages;
  EXPECT_EQ(o.log, "MeshMark:m1:1");
}

TEST_F(ScriptEngineTest, NothingLeaks) {
  CollectingSink sink;
  for (const char* text : {"Select('n1 n2').Mark(Select('m1').GetName()).Store('a').GetNumber()", "Mark(Fail(1))",
                           "Fail(1)", "f(1)", "Str(1)", "nope()", "f(", "Load('a').Mark(1.5, 2)"}) {
    for (int i = 0; i < 3; ++i) {
      Script* script = nullptr;
      if (engine->Compile(&script, text, &sink) == 0) {
        script->Run(nullptr, &sink);
        script->Run(nullptr, &sink);
        script->Release();
      }
    }
  }
  // What remains is the engine's stored selection; the fixture checks that
  // it goes with the engine.
}
