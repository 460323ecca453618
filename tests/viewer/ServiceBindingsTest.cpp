// The script methods of the viewer's selection, page events and cursor
// handler run through the scene scripting service on the real services.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/ModuleContainer.h"
#include "interfaces/CursorIconHandler.h"
#include "interfaces/EventManager.h"
#include "interfaces/Selection.h"
#include "script/ScriptCreation.h"
#include "tests/script/BindingsTestSupport.h"
#include "tests/viewer/ViewerTestSupport.h"
#include "viewer/PageScriptText.h"
#include "viewer/ViewerKinds.h"

using namespace MRV2;

namespace {

struct ServiceBindings : ::testing::Test {
  ServiceBindings() {
    RegisterViewerKinds(s.core.Creators());
    container = AcquireInstanceAs<ModuleContainer>(s.core.get());
    container->SetHost(&host);
    events = AcquireInstanceAs<EventManager>(s.core.get());
    cursors = AcquireInstanceAs<CursorIconHandler>(s.core.get());
    selection = AcquireInstanceAs<Selection>(s.core.get());
  }
  ~ServiceBindings() override {
    for (Element* service : {static_cast<Element*>(selection), static_cast<Element*>(cursors),
                             static_cast<Element*>(events), static_cast<Element*>(container)})
      if (service) service->Release();
  }
  MRV2Test::ScriptScene s;
  ViewerTest::RecordingHost host;
  ModuleContainer* container = nullptr;
  EventManager* events = nullptr;
  CursorIconHandler* cursors = nullptr;
  Selection* selection = nullptr;
};

}  // namespace

TEST_F(ServiceBindings, SelectionTable) {
  ASSERT_TRUE(selection);
  s.RunTable("selection_service.tsv");
}

// Adding and removing the nodes of a large selection, one call each, fits
// in a few steps per node, and leaves the entries in the order they came.
TEST_F(ServiceBindings, AMethodOverALargeSelectionStaysWithinTheSteps) {
  ASSERT_TRUE(selection);
  constexpr int kCount = 3000;
  s.AddConstructionService();
  std::vector<Element*> odd;
  for (int i = 0; i < kCount; ++i) {
    Node* node = s.util->CreateNode(s.scene.get(), i % 2 ? "odd" : "even", nullptr, 0, 0, 0, 0, 0, 0, 1);
    if (i % 2) odd.push_back(node);
  }
  s.Build({"Node('even').Store('even')", "Node('odd').Store('odd')"});
  {
    ScriptRunBudget outer;
    ChargeRunSteps(kScriptRunStepBudget - 8 * kCount);
    for (const char* command : {"Load('even').AddToSelection()", "Load('odd').AddToSelection()",
                                "Load('even').AddToSelection()", "Load('even').RemoveFromSelection()"})
      EXPECT_EQ(s.Run(command).exec, 0) << command;
    EXPECT_FALSE(RunStepsSpent());
  }
  std::vector<Element*> entries;
  Iterator* it = selection->GetEntries(IteratorType::Read);
  ASSERT_NE(it, nullptr);
  for (it->First(); !it->IsEnd(); it->Next()) entries.push_back(static_cast<Element*>(it->GetCurrent()));
  selection->ReleaseEntries(&it);
  EXPECT_EQ(entries, odd);
}

TEST_F(ServiceBindings, EventAndCursorTable) {
  ASSERT_TRUE(events && cursors);
  std::vector<std::string> names;
  for (int id = 0; id < 18; ++id) names.push_back(events->GetEventName(id));
  s.RunTable("events_service.tsv");
  s.RunTable("cursors_service.tsv");
  // Only event 1 changed, to the enable value and name the table gave.
  for (int id = 0; id < 18; ++id) {
    if (id == 1) continue;
    EXPECT_EQ(events->GetEventName(id), names[static_cast<size_t>(id)]) << id;
  }
  EXPECT_EQ(events->GetEventEnabled(1), 1);
  // "leftoutside" is state 5 and "Hand" icon 4; nothing else of mode 0 changed.
  EXPECT_EQ(cursors->GetCursorIcon(0, 5), 4);
  EXPECT_EQ(cursors->GetCursorIcon(3, 3), 6);
  EXPECT_EQ(cursors->GetCursorIcon(9, 2), 8);
}

TEST_F(ServiceBindings, ARenamedEventCallsThePageFunctionOfThatName) {
  ASSERT_TRUE(events);
  ASSERT_EQ(s.Run("EventManager().SetEventEnabled(1,1)").exec, 0);
  // A plain and a namespaced page function; the hosts hand both calls on.
  for (const std::string name : {"f", "app.onLoad", "a.b.$c_9"}) {
    const auto set = s.Run("EventManager().SetEventName(1,'" + name + "')");
    ASSERT_EQ(set.exec, 0) << name;
    EXPECT_EQ(set.result, "") << name << ": refused";
    // The scene loader fires event 1 with the file name once a scene is in.
    host.calls.clear();
    FirePageEvent(s.core.get(), 1, {"next.mrv"});
    ASSERT_EQ(host.calls.size(), 1u) << name;
    EXPECT_EQ(host.calls[0], name + "('next.mrv');");
    EXPECT_TRUE(IsPageEventCall(host.calls[0].c_str())) << host.calls[0];
  }
}
