// Hostile page commands: every count-taking creator given a huge count on one
// owner and on a selection of 50 makes at most the run's budget of elements
// in all, and the box commands walk a node chain far deeper than a small
// thread stack could hold as calls.
#include <gtest/gtest.h>
#include <pthread.h>

#include <cfloat>
#include <ostream>
#include <string>
#include <vector>

#include "scene/Animatable.h"
#include "scene/Mesh.h"
#include "scene/Node.h"
#include "script/ScriptCreation.h"
#include "script/ScriptEngine.h"
#include "tests/script/BindingsTestSupport.h"
#include "tests/support/RecordingStringUtil.h"

namespace {

using namespace MRV2;
using MRV2Test::ScriptScene;

constexpr int kOwners = 50;
constexpr size_t kHeapBound = size_t{256} << 20;

// The creator of the kind under test, wrapped to count what it makes.
ElementCreator gCounted = nullptr;
long gMade = 0;

Element* CountingCreator(Core* core) {
  ++gMade;
  return gCounted(core);
}

struct CreatorRow {
  const char* name;
  std::vector<std::string> setup;  // run for each owner o%d, %d becoming its number
  std::string owner;               // selects owner 0 with @ as 'o0', every owner with @ as -1
  const char* method;
  int kind;                        // what the method makes
};

std::string WithNumber(const std::string& text, int n) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text.compare(i, 2, "%d") == 0) {
      out += std::to_string(n);
      ++i;
    } else {
      out += text[i];
    }
  }
  return out;
}

/// The row's owner selection: owner 0 or (every) all owners.
std::string Owner(const CreatorRow& row, bool every) {
  const size_t at = row.owner.find('@');
  return row.owner.substr(0, at) + (every ? "-1" : "'o0'") + row.owner.substr(at + 1);
}

/// The first steps of making mesh o%d, its first frame, face segment,
/// texture fragment and texture.
std::vector<std::string> MeshSetup(size_t steps) {
  const std::vector<std::string> all = {"CreateMesh('o%d')", "Mesh('o%d').CreateMeshFrame(1)",
                                        "Mesh('o%d').MeshFrame(0).CreateFaceSegment(1)",
                                        "Mesh('o%d').MeshFrame(0).FaceSegment(0).CreateTextureFragment()",
                                        "Mesh('o%d').MeshFrame(0).FaceSegment(0).TextureFragment(0).CreateTexture()"};
  return {all.begin(), all.begin() + static_cast<long>(steps + 1)};
}

const std::string kSegments = "Mesh(@).MeshFrame(0).FaceSegment(0)";

void PrintTo(const CreatorRow& row, std::ostream* out) { *out << row.name; }

class CommandBoundsTest : public ::testing::TestWithParam<CreatorRow> {
protected:
  ScriptScene s;
};

// Runs the creator with 2147483647 on one owner, then on every owner twice:
// each run makes its budget at most, a run the budget refuses fails with its
// message and keeps what it made, and a second run has a budget afresh.
TEST_P(CommandBoundsTest, HugeCountsMakeTheRunsBudgetInAll) {
  const CreatorRow& row = GetParam();
  s.AddConstructionService();
  for (int i = 0; i < kOwners; ++i)
    for (const std::string& line : row.setup) s.Build({WithNumber(line, i).c_str()});
  gCounted = s.core.Creators().entries[row.kind];
  ASSERT_TRUE(gCounted);
  s.core.Creators().Set(row.kind, &CountingCreator);

  // Owner 0 takes elements up to its own cap (it may hold one already).
  gMade = 0;
  MRV2Test::HeapGrowth heap;
  const std::string one = Owner(row, false) + "." + row.method + "(2147483647)";
  EXPECT_EQ(s.Run(one).exec, 0) << one;
  EXPECT_GE(gMade, kMaxScriptCreatedElements - 2) << one;
  EXPECT_LE(gMade, kScriptRunCreationBudget) << one;

  const std::string every = Owner(row, true) + "." + row.method + "(2147483647)";
  for (int run = 0; run < 2; ++run) {
    gMade = 0;
    const ScriptScene::Outcome refused = s.Run(every);
    EXPECT_EQ(refused.exec, 1) << every;
    EXPECT_EQ(refused.error, std::string("Run creation budget spent at \"") + row.method + "\"") << every;
    EXPECT_EQ(gMade, kScriptRunCreationBudget) << every << " run " << run;
  }
  EXPECT_LT(heap.Growth(), kHeapBound) << row.name;
  // The statement after a spent budget still runs.
  EXPECT_EQ(s.Run(one).exec, 0) << one;
}

INSTANTIATE_TEST_SUITE_P(
    Creators, CommandBoundsTest,
    ::testing::Values(
        CreatorRow{"NodeFrames", {"CreateNode('o%d')"}, "Node(@)", "AppendNodeFrames", Kind::Matrix},
        CreatorRow{"CameraFrames", {"CreateCamera('o%d')"}, "Camera(@)", "AppendCameraFrames", Kind::CameraFrame},
        CreatorRow{"LightFrames", {"CreateLight('o%d')"}, "Light(@)", "AppendLightFrames", Kind::LightFrame},
        CreatorRow{"ViewportFrames", {"CreateViewport('o%d')"}, "Viewport(@)", "AppendViewportFrames",
                   Kind::ViewportFrame},
        CreatorRow{"MeshFrames", {"CreateMesh('o%d')"}, "Mesh(@)", "CreateMeshFrame", Kind::MeshFrame},
        CreatorRow{"FaceSegments", MeshSetup(1), "Mesh(@).MeshFrame(0)", "CreateFaceSegment", Kind::FaceSegment},
        CreatorRow{"VertexSegments", MeshSetup(2), kSegments, "CreateVertexSegment", Kind::VertexSegment},
        CreatorRow{"Bitmaps", MeshSetup(4), kSegments + ".TextureFragment(0)", "CreateBitmap", Kind::Bitmap},
        CreatorRow{"LODRanges", {"CreateLOD('o%d')"}, "LOD(@)", "CreateLODRangeInfo", Kind::LODRangeInfo}),
    [](const ::testing::TestParamInfo<CreatorRow>& info) { return std::string(info.param.name); });

/// The number of frames of each node of the scene's list, in its order.
std::vector<int> FrameCounts(ScriptScene& s) {
  std::vector<int> counts;
  Iterator* list = s.scene->GetList(Kind::Node, IteratorType::Read);
  if (!list) return counts;
  for (list->First(); !list->IsEnd(); list->Next()) {
    Animatable* node = InterfaceOf<Animatable>(static_cast<Element*>(list->GetCurrent()));
    Iterator* frames = node ? node->GetFrames(IteratorType::Read) : nullptr;
    counts.push_back(frames ? frames->GetCount() : 0);
    if (frames) node->ReleaseFrames(&frames);
  }
  s.scene->ReleaseList(Kind::Node, &list);
  return counts;
}

// A method over a selection that wants more elements than the run may make
// stops at the node whose count the budget cut: the call fails with the
// budget's message, the chain ends there and what was made stays.
TEST(CommandBoundsCreations, ARunTheCreationBudgetRefusesFailsAndKeepsWhatItMade) {
  constexpr int kNodes = 10000;
  constexpr int kFrames = 10;
  ScriptScene s;
  s.AddConstructionService();
  for (int i = 0; i < kNodes; ++i)
    s.util->CreateNode(s.scene.get(), ("n" + std::to_string(i)).c_str(), nullptr, 0, 0, 0, 0, 0, 0, 1);

  std::vector<int> expected = FrameCounts(s);  // the scene root first
  ASSERT_EQ(expected.size(), kNodes + 1u);
  const std::string command = "Node('n*').AppendNodeFrames(" + std::to_string(kFrames) + ").CreateNode('after')";
  const ScriptScene::Outcome refused = s.Run(command);
  EXPECT_EQ(refused.exec, 1);
  EXPECT_EQ(refused.error, "Run creation budget spent at \"AppendNodeFrames\"");
  EXPECT_EQ(s.Find<Node>("after"), nullptr);
  for (int i = 0; i < kScriptRunCreationBudget; ++i) ++expected[1 + i / kFrames];
  EXPECT_EQ(FrameCounts(s), expected);

  // A run making exactly its budget is no refusal (the last node holds one
  // frame, so its cap leaves room for all but one), and a new run has its
  // budget afresh.
  const std::string fill = "Node('n" + std::to_string(kNodes - 1) + "').AppendNodeFrames(" +
                           std::to_string(kScriptRunCreationBudget - 1) + ").Node('n0').AppendNodeFrames(1)";
  EXPECT_EQ(s.Run(fill).exec, 0);
  EXPECT_EQ(s.Run("Node('n0').AppendNodeFrames(10)").exec, 0);
}

// ---- the run's step budget ----

constexpr int kLargeScene = 1000;
constexpr int kCameras = 100;

/// A command and the least number of steps it must be charged (for
/// StepChargeTest, the number it must be charged fewer than) on the scene of
/// StepBudgetTest: kLargeScene nodes n0, n1, ... (n0 with kLargeScene frames,
/// stored as 'n0'; every node stored as 'all'), one node whose name is
/// 256 x kLargeScene bytes long, and kCameras cameras named c.
struct StepRow {
  const char* command;
  long long steps;
};

void PrintTo(const StepRow& row, std::ostream* out) { *out << row.command; }

class StepBudgetTest : public ::testing::TestWithParam<StepRow> {
protected:
  void SetUp() override {
    s.AddConstructionService();
    for (int i = 0; i < kLargeScene; ++i)
      s.util->CreateNode(s.scene.get(), ("n" + std::to_string(i)).c_str(), nullptr, 0, 0, 0, 0, 0, 0, 1);
    s.Build({("CreateNode('" + std::string(256 * kLargeScene, 'a') + "')").c_str()});
    s.Build({"Node('n0').AppendNodeFrames(999).Store('n0')", "Node(-1).Store('all')"});
    std::string cameras = "CreateCamera('c')";
    for (int i = 1; i < kCameras; ++i) cameras += ".CreateCamera('c')";
    s.Build({cameras.c_str()});
  }
  ScriptScene s;
};

// Each command is run inside an outer run whose steps are spent but for
// fewer than it must be charged: it fails after its call with the budget's
// message, and what the chain's earlier calls did stays done. The same
// command in a run of its own succeeds.
TEST_P(StepBudgetTest, ACommandIsChargedForWhatItWalks) {
  const StepRow& row = GetParam();
  EXPECT_EQ(s.Run(row.command).exec, 0) << row.command;
  {
    ScriptRunBudget outer;
    ChargeRunSteps(kScriptRunStepBudget - row.steps);
    const std::string chain = std::string("CreateNode('before').") + row.command + ".CreateNode('after')";
    ScriptScene::Outcome spent = s.Run(chain);
    EXPECT_EQ(spent.exec, 1) << chain;
    EXPECT_NE(spent.error.find("Run step budget spent at"), std::string::npos) << spent.error;
    EXPECT_TRUE(RunStepsSpent());
  }
  EXPECT_NE(s.Find<Node>("before"), nullptr);
  EXPECT_EQ(s.Find<Node>("after"), nullptr);
  EXPECT_FALSE(RunStepsSpent()) << "outside a run";
  EXPECT_EQ(s.Run(std::string(row.command) + ".GetNodeCount()").exec, 0) << "a new run has its budget afresh";
}

INSTANTIATE_TEST_SUITE_P(
    HostileCommands, StepBudgetTest,
    ::testing::Values(
        // Selections and methods over them.
        StepRow{"Node(-1)", kLargeScene}, StepRow{"Load('all').SetVisible(1)", 2 * kLargeScene},
        StepRow{"Load('n0').NodeFrame(-1)", kLargeScene},
        // Lookups by name walk the list, long names cost more.
        StepRow{"Node('*x')", 2 * kLargeScene}, StepRow{"Node('n99*')", kLargeScene},
        StepRow{"Load('all').Name('*x')", 3 * kLargeScene}, StepRow{"GetSceneCount('Node','*x')", kLargeScene},
        // The long name's 256 x kLargeScene bytes cost a step per 32 bytes.
        StepRow{"Node('*y')", 8 * kLargeScene}, StepRow{"GetSceneCount('Node','*y')", 8 * kLargeScene},
        StepRow{"Load('n0').Match('*x',100)", 2 * kLargeScene}, StepRow{"Load('n0').CreateOABB(0,'*x')", 2 * kLargeScene},
        // Lookups by position walk to it.
        StepRow{"Node(999)", 999}, StepRow{"Load('n0').NodeFrame(999)", 999},
        StepRow{"Load('all').Index(999)", 2 * kLargeScene}, StepRow{"Node(999).GetIndex()", 2 * kLargeScene},
        StepRow{"Load('n0').RemoveNodeFrames(998,1)", 998}),
    [](const ::testing::TestParamInfo<StepRow>& info) { return "Row" + std::to_string(info.index); });

// The other side: each command is run inside an outer run that has fewer
// steps left than the row's, and succeeds: an ordinary command is charged
// for what it walks, each element of a method's selection once, and a
// lookup by name it makes with the same text for every element once.
class StepChargeTest : public StepBudgetTest {};

TEST_P(StepChargeTest, ACommandIsChargedNoMoreThanItWalks) {
  const StepRow& row = GetParam();
  ScriptRunBudget outer;
  ChargeRunSteps(kScriptRunStepBudget - row.steps);
  ScriptScene::Outcome outcome = s.Run(row.command);
  EXPECT_EQ(outcome.exec, 0) << row.command << ": " << outcome.error;
  EXPECT_FALSE(RunStepsSpent()) << row.command;
}

INSTANTIATE_TEST_SUITE_P(
    OrdinaryCommands, StepChargeTest,
    ::testing::Values(
        // The walk to the element, not the whole list.
        StepRow{"Node(0).GetIndex()", 8}, StepRow{"Node(999).GetIndex()", 2 * kLargeScene + 8},
        // Each link over a selection once per element.
        StepRow{"Load('all').SetVisible(1)", 2 * kLargeScene + 8},
        StepRow{"Load('all').SetVisible(1).SetVisible(0).SetVisible(1)", 4 * kLargeScene + 16},
        // One lookup of the target for the whole selection.
        StepRow{"Load('all').Match('n999',100)", 3 * kLargeScene + 8},
        StepRow{"Node('n1*').CreateOABB(0,'n999')", 14 * kLargeScene},
        StepRow{"Camera('c').SetCameraTarget('n999')", 2 * kLargeScene},
        // A name is charged for the bytes the match reads: the long name
        // fails 'n99*' at its first byte.
        StepRow{"GetSceneCount('Node','n99*')", 2 * kLargeScene}, StepRow{"Node('n99*')", 2 * kLargeScene}),
    [](const ::testing::TestParamInfo<StepRow>& info) { return "Row" + std::to_string(info.index); });

// Commands of the scene construction service that walk the whole scene are
// charged for it too.
TEST(CommandBoundsSteps, SceneWalksOfTheConstructionServiceAreCharged) {
  ScriptScene s;
  s.AddConstructionService();
  std::string meshes = "CreateNode('top')";
  for (int i = 0; i < kLargeScene; ++i) meshes += ".CreateMesh('m')";
  s.Build({meshes.c_str()});
  s.Build({"Node('top').Store('top')"});
  for (int i = 0; i < kLargeScene; ++i) s.util->CreateNode(s.scene.get(), "c", s.Find<Node>("top"), 0, 0, 0, 0, 0, 0, 1);
  for (const char* command : {"GetBitmapCount()", "Load('top').CreateBoundingBox(0)"}) {
    EXPECT_EQ(s.Run(command).exec, 0) << command;
    ScriptRunBudget outer;
    ChargeRunSteps(kScriptRunStepBudget - kLargeScene);
    EXPECT_EQ(s.Run(command).exec, 1) << command;
  }
}

// A method over a large selection whose every element walks a subtree of its
// own stops at the element that spends the run's steps, not at the end of the
// selection: over a chain of nodes each box measures the chain below its
// node.
TEST(CommandBoundsSteps, AMethodStopsAtTheElementThatSpendsTheSteps) {
  ScriptScene s;
  s.AddConstructionService();
  Node* parent = nullptr;
  for (int i = 0; i < kLargeScene; ++i)
    parent = s.util->CreateNode(s.scene.get(), i + 1 == kLargeScene ? "leaf" : "n", parent, 0, 0, 0, 0, 0, 0, 1);
  s.Build({"Node('n').Store('all')", "Node('leaf').GenerateBox(2,4,6)"});
  ASSERT_NE(s.util->FindMesh(parent), nullptr) << "the chain's last node holds the one mesh";
  {
    ScriptRunBudget outer;
    ChargeRunSteps(kScriptRunStepBudget - 3 * kLargeScene);
    EXPECT_EQ(s.Run("Load('all').CreateBoundingBox(0)").error, "Run step budget spent at \"CreateBoundingBox\"");
  }
  int boxed = 0;
  for (Node* node = parent->GetParent(); node && node->GetParent(); node = node->GetParent())
    if (s.util->FindMesh(node)) ++boxed;
  EXPECT_GE(boxed, 1);
  EXPECT_LE(boxed, 3) << "each element walks the " << kLargeScene << " nodes below it, or nearly";
}

/// The scene's list of nodes, in its order.
std::vector<Element*> NodeList(ScriptScene& s) {
  std::vector<Element*> nodes;
  Iterator* list = s.scene->GetList(Kind::Node, IteratorType::Read);
  if (!list) return nodes;
  for (list->First(); !list->IsEnd(); list->Next()) nodes.push_back(static_cast<Element*>(list->GetCurrent()));
  s.scene->ReleaseList(Kind::Node, &list);
  return nodes;
}

// The target of a reparenting is looked up once for the whole selection:
// every selected node moves under it, the target itself stays, and the
// scene's list of nodes keeps its order.
TEST(CommandBoundsSteps, SetParentMovesALargeSelection) {
  constexpr int kNodes = 20000;
  ScriptScene s;
  s.AddConstructionService();
  for (int i = 0; i < kNodes; ++i) {
    if (i == kNodes / 2) s.util->CreateNode(s.scene.get(), "nTarget", nullptr, 0, 0, 0, 0, 0, 0, 1);
    s.util->CreateNode(s.scene.get(), ("n" + std::to_string(i)).c_str(), nullptr, 0, 0, 0, 0, 0, 0, 1);
  }
  const std::vector<Element*> before = NodeList(s);

  const ScriptScene::Outcome moved = s.Run("Node('n*').SetParent('nTarget')");
  EXPECT_EQ(moved.exec, 0) << moved.error;
  Node* target = s.Find<Node>("nTarget");
  ASSERT_NE(target, nullptr);
  Iterator* children = target->GetChildNodes(IteratorType::Read);
  ASSERT_NE(children, nullptr);
  const int count = children->GetCount();
  target->ReleaseChildNodes(&children);
  EXPECT_EQ(count, kNodes);
  EXPECT_EQ(NodeList(s), before);
}

// GetLODIndex walks the scene's levels of detail up to the node's: each
// object it looks at is charged, so a node without one costs the whole list.
TEST(CommandBoundsSteps, GetLODIndexIsChargedForTheObjectsItWalks) {
  ScriptScene s;
  s.Build({"CreateNode('a').Store('a')"});
  for (int i = 0; i < kLargeScene; ++i) s.Build({"CreateLOD('l')"});
  EXPECT_EQ(s.Run("Load('a').GetLODIndex()").exec, 0);
  ScriptRunBudget outer;
  ChargeRunSteps(kScriptRunStepBudget - kLargeScene);
  EXPECT_EQ(s.Run("Load('a').GetLODIndex()").error, "Run step budget spent at \"GetLODIndex\"");
}

// The script's own lookups by name (selection by name, Name and
// GetSceneCount) match each name against the page's pattern with its runs of
// stars cut to one, as the scene's lookups do.
TEST(CommandBoundsPatterns, LookupsByNameMatchAgainstSingleStars) {
  ScriptScene s;
  s.Build({"CreateNode('wall_01')", "CreateNode('Door')"});
  Ref<MRV2Test::RecordingStringUtil> recording(
      static_cast<MRV2Test::RecordingStringUtil*>(MakeElement<MRV2Test::RecordingStringUtil>(s.core.get())));
  Element* real = s.core->GetInstance(Kind::StringUtil);
  s.core->SetInstance(Kind::StringUtil, recording.get());
  const std::string stars(1 << 20, '*');
  EXPECT_EQ(s.Run("Node('" + stars + "01').GetName()").result, "wall_01");
  EXPECT_EQ(s.Run("Node(-1).Name('d" + stars + "').GetName()").result, "Door");
  EXPECT_EQ(s.Run("GetSceneCount('Node','" + stars + "o" + stars + "')").result, "2");
  s.core->SetInstance(Kind::StringUtil, real);
  EXPECT_LE(recording->LongestPattern(), 3u);
}

// ---- stored selections ----

/// The chain of Store calls of prefix + first to prefix + (last - 1).
std::string Stores(const std::string& prefix, int first, int last) {
  std::string chain;
  for (int i = first; i < last; ++i) chain += ".Store('" + prefix + std::to_string(i) + "')";
  return chain;
}

// Selections stored by page commands live as long as the engine: a store past
// the caps on the elements they hold, on the names and on a name's length
// fails the call and keeps what was stored.
TEST(CommandBoundsStore, StoredSelectionsStayWithinTheirCaps) {
  ScriptScene s;
  s.AddConstructionService();
  constexpr int kNodes = 1024;
  for (int i = 0; i < kNodes; ++i) s.util->CreateNode(s.scene.get(), "n", nullptr, 0, 0, 0, 0, 0, 0, 1);
  s.Build({"CreateNode('last').Store('one')", "Node(-1).Store('all')"});
  const long long all = kNodes + 2;
  // How many more copies of 'all' fit beside 'one' and 'all'.
  const int fit = static_cast<int>((Variables::kMaxStoredElements - 1 - all) / all);

  MRV2Test::HeapGrowth heap;
  ScriptScene::Outcome full = s.Run("Load('all')" + Stores("c", 0, fit + 10));
  EXPECT_EQ(full.exec, 1);
  EXPECT_EQ(full.error, "Function returned an error -1 \"Store\"");
  EXPECT_EQ(s.Run("Load('one').Load('c" + std::to_string(fit - 1) + "').GetName()").result, "SceneRoot");
  EXPECT_EQ(s.Run("Load('one').Load('c" + std::to_string(fit) + "').GetName()").result, "last");
  // Storing a smaller selection under a name in use makes room.
  s.Build({"Load('one').Store('c0')", ("Load('all').Store('c" + std::to_string(fit) + "')").c_str()});
  EXPECT_EQ(s.Run("Load('one').Load('c" + std::to_string(fit) + "').GetName()").result, "SceneRoot");
  EXPECT_EQ(s.Run("Load('all').Store('c1')").exec, 0) << "a name in use may take a selection as large";
  EXPECT_EQ(s.Run("Load('one').Store('c2').Load('all').Store('new').Store('c2')").exec, 1);
  EXPECT_EQ(s.Run("Load('c2').GetName()").result, "last") << "a refused store keeps what the name held";

  const std::string longest(Variables::kMaxStoredNameLength, 'x');
  EXPECT_EQ(s.Run("Load('one').Store('" + longest + "')").exec, 0);
  EXPECT_EQ(s.Run("Load('one').Store('" + longest + "y')").exec, 1);

  // Names: every name in use counts, also those holding an empty selection.
  const int names = fit + 5;  // one, all, c0 to c(fit), new and the longest
  const int more = static_cast<int>(Variables::kMaxStoredSelections) - names;
  EXPECT_EQ(s.Run("Node('none')" + Stores("e", 0, more + 5)).exec, 1);
  EXPECT_EQ(s.Run("Load('one').Load('e" + std::to_string(more - 1) + "').GetName()").result, "");
  EXPECT_EQ(s.Run("Load('one').Load('e" + std::to_string(more) + "').GetName()").result, "last");
  EXPECT_EQ(s.Run("Node('none').Store('e0')").exec, 0) << "names in use may still be stored";
  EXPECT_LT(heap.Growth(), kHeapBound);
}

// ---- deep trees ----

constexpr int kChainDepth = 50000;
constexpr size_t kSmallStack = size_t{1} << 20;

struct OnSmallStack {
  Core* core;
  ScriptScene* scene;
  std::vector<std::string> lines;
  std::vector<int> codes;
};

void* RunLines(void* argument) {
  auto* job = static_cast<OnSmallStack*>(argument);
  BindCore(job->core);
  for (const std::string& line : job->lines) job->codes.push_back(job->scene->Run(line).exec);
  BindCore(nullptr);
  return nullptr;
}

/// Runs the lines on a thread with a 1 MiB stack; their exec codes.
std::vector<int> RunOnSmallStack(ScriptScene& s, std::vector<std::string> lines) {
  OnSmallStack job{s.core.get(), &s, std::move(lines), {}};
  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  pthread_attr_setstacksize(&attributes, kSmallStack);
  pthread_t thread;
  const bool started = pthread_create(&thread, &attributes, &RunLines, &job) == 0;
  pthread_attr_destroy(&attributes);
  EXPECT_TRUE(started);
  if (started) pthread_join(thread, nullptr);
  return job.codes;
}

/// min x, max x, min y, max y, min z, max z of the positions of a mesh's
/// first vertex segment.
std::vector<float> Extent(Mesh* mesh) {
  std::vector<float> box = {FLT_MAX, -FLT_MAX, FLT_MAX, -FLT_MAX, FLT_MAX, -FLT_MAX};
  if (!mesh) return {};
  std::vector<float> p = MRV2Test::FloatsOf(MRV2Test::VerticesOf(MRV2Test::SegmentOf(mesh))->GetPositionArray(), 3);
  for (size_t i = 0; i + 2 < p.size(); i += 3)
    for (size_t axis = 0; axis < 3; ++axis) {
      box[axis * 2] = std::min(box[axis * 2], p[i + axis]);
      box[axis * 2 + 1] = std::max(box[axis * 2 + 1], p[i + axis]);
    }
  return box;
}

TEST(CommandBoundsDeepTree, BoxCommandsAndChildNodesWalkAChainOf50000OnASmallStack) {
  ScriptScene s;
  s.AddConstructionService();
  Node* top = s.util->CreateNode(s.scene.get(), "top", nullptr, 0, 0, 0, 0, 0, 0, 1);
  Node* parent = top;
  for (int i = 1; i < kChainDepth; ++i)
    parent = s.util->CreateNode(s.scene.get(), i + 1 == kChainDepth ? "leaf" : "link", parent, 0, 0, 0, 0, 0, 0, 1);
  s.Build({"Node('leaf').GenerateBox(2,4,6)", "CreateNode('box')"});

  const std::vector<int> codes = RunOnSmallStack(
      s, {"Node('top').CreateBoundingBox(0)", "Node('box').CreateOABB(0,'top')",
          "Node('top').ChildNodes(-1).GetName()"});
  EXPECT_EQ(codes, (std::vector<int>{0, 0, 0}));
  const std::vector<float> expected = {-1, 1, -2, 2, -3, 3};
  EXPECT_EQ(Extent(s.util->FindMesh(top)), expected);
  EXPECT_EQ(Extent(s.util->FindMesh(s.Find<Node>("box"))), expected);
}

}  // namespace
