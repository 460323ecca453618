// Helpers shared by the scene binding tests: element lists and a viewer
// selection kept in containers, and a scene prepared for scripts the way the
// script console prepares it, with the command tables of tests/script/rows.
#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/String.h"
#include "interfaces/MessageModule.h"
#include "interfaces/Selection.h"
#include "script/SceneGraphScript.h"
#include "tests/script/SceneGraphUtilTestSupport.h"

namespace MRV2Test {

/// Elements kept in a container, lent out through its iterators.
class FakeList {
public:
  explicit FakeList(MRV2::Core* core)
      : mContainer(MRV2::KindCastAs<MRV2::ElementContainer>(core->Create(MRV2::Kind::ElementContainer, 0))) {}
  void Add(MRV2::Element* element) {
    MRV2::ScopedIterator it(mContainer.get(), MRV2::IteratorType::Edit);
    it->Append(element);
  }
  MRV2::Iterator* Lend(int mode) { return mContainer->GetIterator(mode); }
  int GiveBack(MRV2::Iterator** it) { return mContainer->ReleaseIterator(it); }
  /// The elements in list order.
  std::vector<MRV2::Element*> Content() {
    MRV2::ScopedIterator it(mContainer.get(), MRV2::IteratorType::Read);
    return Elements(it.get());
  }

private:
  MRV2::Ref<MRV2::ElementContainer> mContainer;
};

/// The viewer's selection with its entries in a FakeList.
class ListSelection final : public InertSelection {
public:
  explicit ListSelection(MRV2::Core* core) : InertSelection(core), entries(core) {}
  int Update() override { return 0; }
  MRV2::Iterator* GetEntries(int mode) override { return entries.Lend(mode); }
  int ReleaseEntries(MRV2::Iterator** it) override { return entries.GiveBack(it); }
  FakeList entries;
};

/// A message module that keeps the commands posted to it.
class CommandMessageModule final : public FakeService<MRV2::MessageModule> {
public:
  explicit CommandMessageModule(MRV2::Core* core) : FakeService(core) {}
  intptr_t SendMessage(unsigned, uintptr_t, intptr_t) override { return 0; }
  intptr_t PostMessage(unsigned, uintptr_t, intptr_t) override { return 0; }
  int RunMessageLoop() override { return 0; }
  int PostCommand(int n) override {
    commands.push_back(n);
    return 1;
  }
  std::shared_ptr<MRV2::PageMemory> GetPageMemory() override { return nullptr; }
  std::vector<int> commands;
};

/// One line of a command table: the command, its exec code, result text
/// and last error, and whether it asks for a redraw.
struct CommandRow {
  std::string text;
  int exec = 0;
  std::string result, error;
  bool redraw = false;
};

/// The rows of tests/script/rows/<name> (tab-separated, '#' comments).
inline std::vector<CommandRow> ReadCommandTable(const std::string& name) {
  std::vector<CommandRow> rows;
  std::ifstream in(std::string(MRV_SCRIPT_ROWS) + "/" + name);
  EXPECT_TRUE(in) << name;
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::vector<std::string> cells;
    std::stringstream columns(line);
    std::string cell;
    while (std::getline(columns, cell, '\t')) cells.push_back(cell);
    cells.resize(5);
    rows.push_back({cells[0], std::stoi(cells[1]), cells[2], cells[3], cells[4] == "1"});
  }
  return rows;
}

/// An empty scene prepared for scripts as the script console prepares it:
/// the scripting service makes its root "SceneRoot". The construction
/// service is not registered unless a test does so.
class ScriptScene {
public:
  ScriptScene() {
    MRV2::RegisterScriptKinds(core.Creators());
    core.Creators().Set(MRV2::Kind::GeometryUtil, &MRV2::MakeElement<FakeGeometryUtil>);
    scene = Make<MRV2::SceneGraph>(core.get());
    core->SetInstance(MRV2::Kind::SceneGraph, scene.get());
    service = MRV2::Ref<MRV2::SceneGraphScript>(
        MRV2::KindCastAs<MRV2::SceneGraphScript>(core->Create(MRV2::Kind::SceneGraphScript, 0)));
    if (service) service->PrepareScene();
  }
  ~ScriptScene() {
    service.Reset();
    util.Reset();
    core->SetInstance(MRV2::Kind::SceneGraph, nullptr);
  }

  /// Registers the scene construction service, held until the end.
  void AddConstructionService() {
    util = MRV2::Ref<MRV2::SceneGraphUtil>::Adopt(MRV2::AcquireInstanceAs<MRV2::SceneGraphUtil>(core.get()));
  }

  struct Outcome {
    int exec;
    std::string result, error;
  };

  Outcome Run(const std::string& text) {
    MRV2::Ref<MRV2::String> result(MRV2::KindCastAs<MRV2::String>(core->Create(MRV2::Kind::String, 0)));
    int exec = service->Execute(text.c_str(), result.get(), 0);
    const char* error = service->GetLastError();
    return {exec, result->GetText() ? result->GetText() : "", error ? error : ""};
  }

  /// Runs commands that must succeed.
  void Build(std::initializer_list<const char*> lines) {
    for (const char* line : lines) {
      Outcome outcome = Run(line);
      EXPECT_EQ(outcome.exec, 0) << line << ": " << outcome.error;
    }
  }

  /// Runs every row of the table in order, each from a scene that has no
  /// redraw pending, and checks what it gives.
  void RunTable(const std::string& name) {
    std::vector<CommandRow> rows = ReadCommandTable(name);
    EXPECT_FALSE(rows.empty()) << name;
    for (const CommandRow& row : rows) {
      scene->RequestRedraw(0, 1);
      Outcome outcome = Run(row.text);
      EXPECT_EQ(outcome.exec, row.exec) << row.text;
      EXPECT_EQ(outcome.result, row.result) << row.text;
      EXPECT_EQ(outcome.error, row.error) << row.text;
      EXPECT_EQ(scene->GetRedrawCount(), row.redraw ? 2 : 0) << row.text;
    }
  }

  /// The first element of the kind whose name matches pattern.
  template <class T>
  T* Find(const char* pattern) {
    return MRV2::KindCastAs<T>(scene->FindByName(T::kKind, pattern));
  }

  SceneCore core;
  MRV2::Ref<MRV2::SceneGraph> scene;
  MRV2::Ref<MRV2::SceneGraphScript> service;
  MRV2::Ref<MRV2::SceneGraphUtil> util;
};

}  // namespace MRV2Test
