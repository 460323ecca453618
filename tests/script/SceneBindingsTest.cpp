// The scene bindings: registration order, kind tree and casts, the shared
// selection operations, and the global and scene-wide functions run through
// the scene scripting service.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <set>
#include <string>
#include <vector>

#include "core/Host.h"
#include "core/ModuleContainer.h"
#include "core/String.h"
#include "interfaces/BPlanTool.h"
#include "interfaces/CursorIconHandler.h"
#include "interfaces/MessageModule.h"
#include "interfaces/Selection.h"
#include "scene/Bitmap.h"
#include "scene/Camera.h"
#include "scene/DiscreteLOD.h"
#include "scene/MatrixImp.h"
#include "plan/BFloor.h"
#include "scene/NodeDistEvent.h"
#include "scene/ViewportFrame.h"
#include "script/SceneBindings.h"
#include "script/SceneGraphScript.h"
#include "script/SceneGraphScriptImp.h"
#include "script/SceneScriptOps.h"
#include "script/ScriptEngineImp.h"
#include "script/ScriptSelectionImp.h"
#include "tests/script/BindingsTestSupport.h"
#include "tests/script/SceneGraphUtilTestSupport.h"

namespace {

using namespace MRV2;
using MRV2Test::Make;

// What the test methods were called with, in call order.
std::vector<Element*>& Marked() {
  // The function-local static is built on first use and outlives each test, so SetUp and Selected
  // clear it before they rely on its content.
  static std::vector<Element*> marked;
  return marked;
}

// Returning 0 tells the engine that the call went well, so a script that ends in Mark succeeds.
// The element is stored as it comes, null included; Selected filters nulls out later. The
// arguments are ignored, which lets one function serve under three registered names.
int Mark(Element* element, Arguments*) {
  Marked().push_back(element);
  return 0;
}

/// The page host's integer parameters, with every call counted.
class FakeHost final : public Host {
public:
  int RunPageScript(const char*) override { return 0; }
  int OpenUrlInNewWindow(const char*) override { return 0; }
  int OpenUrl(const char*) override { return 0; }
  int PostDataToNewWindow(const char*, const void*, int) override { return 0; }
  int ResolveUrl(const char*, String*) override { return 0; }
  // Name and value go into one string, so a test can compare order, count and content at once, for
  // example "realtimeantialias=1".
  int SetIntProperty(const char* name, int value) override {
    sets.push_back(std::string(name) + "=" + std::to_string(value));
    return 0;
  }
  // The counter goes up before the name is looked at, so reads of other properties count too. For
  // any other name *out stays untouched while the call still returns 0.
  int GetIntProperty(const char* name, int* out) override {
    ++gets;
    if (std::string(name) == "antialiaspasses") *out = 4;
    return 0;
  }
  int SetStringProperty(const char*, const char*) override { return 0; }
  int GetStringProperty(const char*, String*) override { return 0; }
  std::vector<std::string> sets;
  int gets = 0;
};

using FakeMessageModule = MRV2Test::CommandMessageModule;

/// A module container holding at most the message module and a host.
class FakeModules final : public MRV2Test::FakeService<ModuleContainer> {
public:
  explicit FakeModules(Core* core) : FakeService(core) {}
  // The host is kept as a plain pointer and stays the property of the test, so it has to live for
  // as long as scripts run.
  void SetHost(Host* host) override { mHost = host; }
  Host* GetHost() override { return mHost; }
  int AddModule(Element*) override { return 1; }
  Element* GetModuleAt(int) override { return nullptr; }
  // With messages still null, even the message module is reported as absent. A test uses this
  // state to get a container that exists but has nothing to post through.
  Element* FindModule(int kind) override { return kind == Kind::MessageModule ? messages : nullptr; }
  int RegisterInterface(Element*, int) override { return 1; }
  int StartModules() override { return 0; }
  int StopModules() override { return 0; }
  Element* messages = nullptr;

private:
  Host* mHost = nullptr;
};

/// A scene with the construction service and the scripting service; the
/// test methods "Mark" (any element), "MarkNode" (Node) and "MarkBitmap"
/// (Bitmap) note what they are called on.
class SceneBindingsTest : public ::testing::Test {
protected:
  // The service is created and the scene prepared before the engine is fetched from the core,
  // because the three test methods must be registered on the same engine that runs the scripts.
  void SetUp() override {
    Marked().clear();
    service = Ref<SceneGraphScript>(KindCastAs<SceneGraphScript>(s.core->Create(Kind::SceneGraphScript, 0)));
    ASSERT_TRUE(service);
    service->PrepareScene();
    engine = static_cast<ScriptEngineImp*>(s.core->GetInstance(Kind::ScriptEngine));
    // Kind 0 asks for no particular kind, so Mark sees the selection exactly as the script left
    // it. The other two names make the engine convert first: on a selection of another kind it has
    // to find the matching nodes or bitmaps by way of the casts and the kind tree.
    engine->RegisterMethod(&Mark, "Mark", "", 0);
    engine->RegisterMethod(&Mark, "MarkNode", "", Kind::Node);
    engine->RegisterMethod(&Mark, "MarkBitmap", "", Kind::Bitmap);
  }

  void TearDown() override {
    // SettersRunPerElementAndGettersOnce leaves its module container registered when its body
    // ends, so it is unregistered here, before the service is released.
    s.core->SetInstance(Kind::ModuleContainer, nullptr);
    service.Reset();
  }

  // exec is the return value of Execute, 0 for success and 1 for a failed script. Null texts from
  // the service are turned into empty strings, so a test can compare without checking pointers.
  struct Outcome {
    int exec;
    std::string result, error;
  };

  // The texts are copied into the Outcome before this returns, because the String is released at
  // the end of the function and the error text belongs to the service, which a later run changes.
  Outcome Run(const char* text) {
    Ref<String> result(KindCastAs<String>(s.core->Create(Kind::String, 0)));
    int exec = service->Execute(text, result.get(), 0);
    const char* error = service->GetLastError();
    return {exec, result->GetText() ? result->GetText() : "", error ? error : ""};
  }

  /// The elements "Mark" is called on when text is followed by .Mark().
  std::vector<Element*> Selected(const std::string& text) {
    // Clearing first limits the list to this one statement, so Selected can be called repeatedly
    // within a test.
    Marked().clear();
    // The text must end in something that selects, since the call is glued on: "Node(2)" becomes
    // "Node(2).Mark()".
    Outcome outcome = Run((text + ".Mark()").c_str());
    EXPECT_EQ(outcome.exec, 0) << text << ": " << outcome.error;
    std::vector<Element*> marked = Marked();
    // Nulls are dropped so that an empty selection compares equal to an empty list, whether or not
    // the engine calls the method with a null element in that case.
    marked.erase(std::remove(marked.begin(), marked.end(), nullptr), marked.end());
    return marked;
  }

  Node* AddNode(const char* name, Node* parent = nullptr) { return s.AddNode(name, 0, 0, 0, parent); }

  // The smallest mesh with a face: corners (0,0,0), (1,0,0) and (0,1,0), three floats each, joined
  // by one index triple.
  MRV2Test::MeshShape Triangle() {
    MRV2Test::MeshShape shape;
    shape.positions = {0, 0, 0, 1, 0, 0, 0, 1, 0};
    shape.indices = {0, 1, 2};
    return shape;
  }

  /// A texture fragment with a texture of count bitmaps on segment.
  std::vector<Bitmap*> AddTexturedFragment(FaceSegment* segment, int count) {
    // Each call appends a new fragment to the segment, so a second call on the same segment
    // produces fragment 1. The edit iterator goes back to the segment that lent it before the
    // texture is set up.
    auto* fragment = KindCastAs<TextureFragment>(s.core->Create(Kind::TextureFragment, 0));
    Iterator* fragments = segment->GetTextureFragments(IteratorType::Edit);
    fragments->Append(fragment);
    segment->ReleaseTextureFragments(&fragments);
    auto* texture = KindCastAs<Texture>(s.core->Create(Kind::Texture, 0));
    fragment->SetTexture(texture);
    std::vector<Bitmap*> bitmaps;
    // The bitmaps of a texture are its animation frames, so they are reached through the
    // Animatable interface. With count 2 the texture gets frames 0 and 1, returned in that order
    // for the tests to compare against.
    Animatable* frames = InterfaceOf<Animatable>(texture);
    Iterator* it = frames->GetFrames(IteratorType::Edit);
    for (int i = 0; i < count; ++i) {
      auto* bitmap = KindCastAs<Bitmap>(s.core->Create(Kind::Bitmap, 0));
      it->Append(bitmap);
      bitmaps.push_back(bitmap);
    }
    frames->ReleaseFrames(&it);
    return bitmaps;
  }

  // Declared before the service, so the scene and its core are destroyed after it, as members go
  // in reverse order.
  MRV2Test::UtilScene s;
  Ref<SceneGraphScript> service;
  // A borrowed pointer taken from the core in SetUp; the fixture does not release it.
  ScriptEngineImp* engine = nullptr;
};

// An element without the Name interface, or with a null name, shows up as "?" so that a mismatch
// gives a readable failure instead of a null access.
std::vector<std::string> NamesOf(const std::vector<Element*>& elements) {
  std::vector<std::string> names;
  for (Element* e : elements) {
    Name* name = InterfaceOf<Name>(e);
    names.push_back(name && name->GetName() ? name->GetName() : "?");
  }
  return names;
}

using Names = std::vector<std::string>;

TEST_F(SceneBindingsTest, TextureHangsBelowTheFragmentAndCastsAnswerNodesOnly) {
  // The parent entry comes from the registered kind tree. Looking for Texture leads to
  // TextureFragment as the level above it.
  const KindEntry* texture = engine->FindKind(Kind::Texture);
  ASSERT_TRUE(texture && texture->parent);
  EXPECT_EQ(texture->parent->kind, Kind::TextureFragment);

  Node* node = AddNode("camnode");
  auto* camera = KindCastAs<Camera>(s.scene->CreateElement(Kind::Camera, "cam"));
  camera->SetNode(node);
  // The returned cast is a plain function called directly here, so it has to check its input
  // itself: a camera gives its node, while null or an element that is not a camera gives null.
  ScriptCast cast = engine->FindCast(Kind::Camera, Kind::Node);
  ASSERT_TRUE(cast);
  EXPECT_EQ(cast(camera), node);
  EXPECT_EQ(cast(nullptr), nullptr);
  EXPECT_EQ(cast(node), nullptr);
  // A camera is none of these kinds, so each cast must refuse it, although the camera does have a
  // node that it could have answered with.
  for (int from : {Kind::Light, Kind::Mesh, Kind::Viewport, Kind::DiscreteLOD, Kind::BPlanTool}) {
    ScriptCast other = engine->FindCast(from, Kind::Node);
    ASSERT_TRUE(other) << from;
    EXPECT_EQ(other(nullptr), nullptr) << from;
    EXPECT_EQ(other(camera), nullptr) << from;
  }
}

TEST_F(SceneBindingsTest, MethodsReachNodesOfLevelsAndBitmapsBelowNodes) {
  Node* lodNode = AddNode("lodnode");
  auto* lod = KindCastAs<DiscreteLOD>(s.scene->CreateElement(Kind::DiscreteLOD, "lod"));
  lod->SetNode(lodNode);
  Marked().clear();
  // MarkNode is registered for nodes, but the selection holds a level-of-detail element, so this
  // passes only if the engine goes through the cast to lodNode.
  ASSERT_EQ(Run("LOD(-1).MarkNode()").exec, 0);
  EXPECT_EQ(Marked(), std::vector<Element*>{lodNode});

  Node* node = AddNode("box");
  Mesh* mesh = s.AddMesh(node, Triangle());
  FaceSegment* segment = MRV2Test::SegmentOf(mesh);
  // Two bitmaps in the first fragment and one in the second make the order visible: the walk
  // finishes the frames of one fragment before it moves to the next, giving first[0], first[1],
  // second[0].
  std::vector<Bitmap*> first = AddTexturedFragment(segment, 2);
  std::vector<Bitmap*> second = AddTexturedFragment(segment, 1);
  Marked().clear();
  // The script names a node and a method for bitmaps and nothing in between. The engine has to
  // descend through mesh, frame, segment and fragment by itself.
  ASSERT_EQ(Run("Node('box').MarkBitmap()").exec, 0);
  EXPECT_EQ(Marked(), (std::vector<Element*>{first[0], first[1], second[0]}));
  // Texture after TextureFragment selects the bitmaps themselves.
  EXPECT_EQ(Selected("Mesh('box').MeshFrame(-1).FaceSegment(-1).TextureFragment(-1).Texture(-1)"),
            (std::vector<Element*>{first[0], first[1], second[0]}));
  // TextureFragment(1) is the second fragment, whose texture has a single bitmap, so Texture
  // without an index yields just second[0].
  EXPECT_EQ(Selected("Mesh(0).MeshFrame(0).FaceSegment(0).TextureFragment(1).Texture()"),
            (std::vector<Element*>{second[0]}));
}

TEST_F(SceneBindingsTest, SelectionsByNameWildcardAndIndex) {
  Node* door1 = AddNode("Door");
  Node* door2 = AddNode("Door");
  Node* wall = AddNode("Wall01");
  // Indices count from 0 in the order of creation, so Node(2) is the wall and Node(3) is past the
  // end. -1 stands for all and -2 selects nothing. Names match without regard to case, so 'do*'
  // finds both doors. Range includes both ends: (1, 2) gives two nodes, (-5, 0) starts at 0 and
  // gives door1, and (3, 1) is empty.
  struct Case {
    const char* text;
    std::vector<Element*> expected;
  } cases[] = {
      {"Node('Door')", {door1, door2}},
      {"Node('do*')", {door1, door2}},
      {"Node(-1).Name('Do*')", {door1, door2}},
      {"Node('*or')", {}},  // one forward pass: no backtracking
      {"Node(2)", {wall}},
      {"Node(3)", {}},
      {"Node(-2)", {}},
      {"Node(-1).Index(1)", {door2}},
      {"Node(-1).Range(1, 2)", {door2, wall}},
      {"Node(-1).Range(3, 1)", {}},
      {"Node(-1).Range(-5, 0)", {door1}},
      {"Node(-1).ChildNodes().Range(0, 0)", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(Selected(c.text), c.expected) << c.text;

  // A missing argument and a number that is not whole are both refused by the function itself with
  // -1. The engine turns that into a failed run whose message quotes the code and the name, unlike
  // an index that is out of range, which succeeds with an empty selection.
  for (const char* text : {"Node()", "Node(2.5)"}) {
    Outcome outcome = Run(text);
    EXPECT_EQ(outcome.exec, 1) << text;
    EXPECT_EQ(outcome.error, "Function returned an error -1 \"Node\"") << text;
  }
}

TEST_F(SceneBindingsTest, TypeCastHierarchyAndStoredSelections) {
  Node* meshNode = AddNode("m");
  s.AddMesh(meshNode, Triangle());
  Node* camNode = AddNode("c");
  auto* camera = KindCastAs<Camera>(s.scene->CreateElement(Kind::Camera, "cam"));
  camera->SetNode(camNode);
  Node* plain = AddNode("plain");
  Node* child = AddNode("child", plain);
  Node* grandchild = AddNode("grandchild", child);

  // Type filters and keeps the node, judging it by what hangs on it, while Cast replaces the node
  // with the camera itself. The kind name is compared with case here, so 'camera' matches nothing.
  EXPECT_EQ(Selected("Node(-1).Type('Camera')"), std::vector<Element*>{camNode});
  EXPECT_EQ(Selected("Node(-1).Type('camera')"), std::vector<Element*>{});
  EXPECT_EQ(Selected("Node(-1).Cast('Camera')"), std::vector<Element*>{camera});
  // After the cast the selection holds the mesh instead of its node, and Type then judges the mesh
  // by its own kind, so it stays.
  EXPECT_EQ(Selected("Node(-1).Cast('Mesh').Type('Mesh')").size(), 1u);

  // The argument is the number of further levels below the direct children. Deeper nodes come out
  // before their parents, so '1', given as a string, lists grandchild and then child. -1 removes
  // the limit and adds the starting node at the end.
  EXPECT_EQ(NamesOf(Selected("Node('plain').ChildNodes()")), Names{"child"});
  EXPECT_EQ(NamesOf(Selected("Node('plain').ChildNodes('1')")), (Names{"grandchild", "child"}));
  EXPECT_EQ(NamesOf(Selected("Node('plain').ChildNodes(-1)")), (Names{"grandchild", "child", "plain"}));
  // Without an argument ParentNode climbs one level. From an element that is not a node, level 0
  // is the node it hangs on, so Camera(0).ParentNode(0) gives camNode. The root has nothing above
  // it, which empties the selection.
  EXPECT_EQ(Selected("Node('grandchild').ParentNode()"), std::vector<Element*>{child});
  EXPECT_EQ(Selected("Node('grandchild').ParentNode(2)"), std::vector<Element*>{plain});
  EXPECT_EQ(Selected("Camera(0).ParentNode(0)"), std::vector<Element*>{camNode});
  EXPECT_EQ(Selected("SceneRoot().ParentNode()"), std::vector<Element*>{});
  EXPECT_EQ(Selected("SceneRoot()"), std::vector<Element*>{s.root});
  (void)grandchild;

  // Store passes the selection on unchanged, so Mark still sees it. The stored copy outlives this
  // run: the next script loads 'x' and gets camNode in place of all nodes. Loading 'y', which was
  // not stored, leaves the current selection standing.
  EXPECT_EQ(Selected("Node('c').Store('x')"), std::vector<Element*>{camNode});
  EXPECT_EQ(Selected("Node(-1).Load('x')"), std::vector<Element*>{camNode});
  EXPECT_EQ(Selected("Node('m').Load('y')"), std::vector<Element*>{meshNode});
}

TEST_F(SceneBindingsTest, SceneDataBackgroundsAndCreation) {
  // The first call makes the probe and later calls find the same one, so the scene's list holds
  // one probe after two scripts. at() throws on an empty result, which fails the test instead of
  // reading past the end.
  Element* probe = Selected("SceneData()").at(0);
  EXPECT_EQ(Selected("SceneData()"), std::vector<Element*>{probe});
  EXPECT_EQ(MRV2Test::ListOf(s.scene.get(), Kind::InformationProbe).size(), 1u);

  ASSERT_EQ(Run("CreateViewport('v')").exec, 0);
  std::vector<Element*> frames = Selected("Viewport('v').ViewportFrame(-1)");
  ASSERT_FALSE(frames.empty());
  // The script creates the bitmap and selects it in one step, so what Mark notes is the new
  // element.
  std::vector<Element*> bitmaps = Selected("Viewport('v').ViewportFrame(0).CreateBackground()");
  ASSERT_EQ(bitmaps.size(), 1u);
  auto* bitmap = KindCastAs<Bitmap>(bitmaps[0]);
  ASSERT_TRUE(bitmap);
  // A new background starts as a single pixel, with 6 as its pixel format number.
  EXPECT_EQ(bitmap->GetBitmapWidth(), 1);
  EXPECT_EQ(bitmap->GetBitmapHeight(), 1);
  EXPECT_EQ(bitmap->GetPixelFormat(), 6);
  // Finding the same bitmap through Texture shows that it was attached to the frame and not just
  // selected. On nodes the function makes nothing, and the script still succeeds.
  EXPECT_EQ(Selected("Viewport('v').ViewportFrame(0).Texture(-1)"), bitmaps);
  EXPECT_EQ(Selected("Node(-1).CreateBackground()"), std::vector<Element*>{});

  EXPECT_EQ(NamesOf(Selected("CreateNode('made')")), Names{"made"});
  // The name filter ignores case, so 'MADE' counts the node "made".
  EXPECT_EQ(Run("GetSceneCount('Node', 'MADE')").result, "1");
}

TEST_F(SceneBindingsTest, SceneWideGettersAndSetters) {
  for (const char* name : {"wall1", "Wall2", "door", "n4", "n5"}) AddNode(name);
  // Together with the five nodes above this makes six, the number GetNodeCount must give; the
  // scene root is not counted.
  Node* node = AddNode("m");
  s.AddMesh(node, Triangle());
  // The trailing comma in GetSceneCount('mesh',) passes an empty second argument, because the
  // function takes two. Kind names ignore case here, and an unknown kind counts as 0 instead of
  // failing. 'wall*' matches wall1 and Wall2, hence 2.
  struct Case {
    const char* text;
    const char* result;
  } cases[] = {
      {"GetNodeCount()", "6"},
      {"GetMeshCount()", "1"},
      {"GetSceneCount('mesh',)", "1"},
      {"GetSceneCount('Node', 'wall*')", "2"},
      {"GetSceneCount('Void',)", "0"},
      {"GetSceneCount('NoSuchKind',)", "0"},
      {"GetScaledColor(#808080, 0.5)", "-12566464"},
      {"GetScaledColor(#FFFFFF, 2)", "-65794"},
      {"GetScaledColor(#FFFFFF, 1)", "-1"},
      {"GetIndex()", "-1"},
      {"Node('door').GetIndex()", "2"},
      {"Node('door').GetName()", "door"},
      {"Mesh(0).GetName()", "m"},
  };
  // The colours come back as signed 32-bit numbers with a full top byte. #808080 at 0.5 turns each
  // 128 into 64, giving 0xFF404040, which is -12566464. #FFFFFF at 2 turns 255 into 510, of which
  // the low eight bits, 254, remain: 0xFFFEFEFE, or -65794. At 1 all bits are set, which reads as
  // -1.
  for (const Case& c : cases) {
    Outcome outcome = Run(c.text);
    EXPECT_EQ(outcome.exec, 0) << c.text << ": " << outcome.error;
    EXPECT_EQ(outcome.result, c.result) << c.text;
  }
  // Without the comma there is one argument, and the run fails on the argument count.
  Outcome oneArgument = Run("GetSceneCount('mesh')");
  EXPECT_EQ(oneArgument.exec, 1);
  EXPECT_EQ(oneArgument.error, "Function \"GetSceneCount\" does not take 1 arguments: ");

  // SetName on a Mesh renames its node, on a Bitmap the bitmap, and on a
  // face segment (no name) nothing happens.
  ASSERT_EQ(Run("Mesh(0).SetName('renamed')").exec, 0);
  EXPECT_EQ(NamesOf({node}), Names{"renamed"});
  // The mesh is looked up again in the scene's list, since the pointer from AddMesh was not kept
  // above.
  FaceSegment* segment = MRV2Test::SegmentOf(KindCastAs<Mesh>(MRV2Test::ListOf(s.scene.get(), Kind::Mesh)[0]));
  std::vector<Bitmap*> bitmaps = AddTexturedFragment(segment, 1);
  ASSERT_EQ(Run("Mesh(0).MeshFrame(0).FaceSegment(0).TextureFragment(0).Texture(0).SetName('pic')").exec, 0);
  EXPECT_EQ(NamesOf({bitmaps[0]}), Names{"pic"});
  // The bitmap list is rebuilt from what the meshes use before counting.
  EXPECT_EQ(Run("GetBitmapCount()").result, "1");
  // SetName on an element without the Name interface counts as a success, so a script does not
  // stop there.
  EXPECT_EQ(Run("Mesh(0).MeshFrame(0).FaceSegment(0).SetName('x')").exec, 0);
  EXPECT_EQ(InterfaceOf<Name>(segment), nullptr);

  // The value is set in one run and read in another, so it has to be kept outside the single
  // execution.
  ASSERT_EQ(Run("SetTimeBeforeIdle(250)").exec, 0);
  EXPECT_EQ(Run("GetTimeBeforeIdle()").result, "250");
}

TEST_F(SceneBindingsTest, SettersRunPerElementAndGettersOnce) {
  for (const char* name : {"a", "b", "c", "d", "e"}) AddNode(name);
  FakeHost host;
  auto* modules = new FakeModules(s.core.get());
  // The container is held by a Ref for the length of the test, and so is the message module, which
  // the container knows as a plain pointer.
  Ref<FakeModules> holdModules(modules);
  Ref<FakeMessageModule> messages(new FakeMessageModule(s.core.get()));
  modules->messages = messages.get();
  modules->SetHost(&host);
  s.core->SetInstance(Kind::ModuleContainer, modules);

  // Five nodes are selected, so the setter runs five times: five host writes and five posted
  // commands, even though the value is the same each time.
  ASSERT_EQ(Run("Node(-1).SetRealtimeAntialias(1)").exec, 0);
  EXPECT_EQ(host.sets, std::vector<std::string>(5, "realtimeantialias=1"));
  EXPECT_EQ(messages->commands, std::vector<int>(5, 11));

  // The same five nodes are selected, but the getter runs once and returns the host's 4. The count
  // of reads tells this apart from five calls that overwrite one result.
  Outcome passes = Run("Node(-1).GetAntialiasPasses()");
  EXPECT_EQ(passes.result, "4");
  EXPECT_EQ(host.gets, 1);

  // Without this the five commands from the first script would still be in the list. The next
  // script selects one node and so posts a single 6, the same command that RequestSceneRedraw
  // posts.
  messages->commands.clear();
  ASSERT_EQ(Run("Node('a').SetTimeBeforeIdle(5)").exec, 0);
  EXPECT_EQ(messages->commands, std::vector<int>{6});
}

TEST_F(SceneBindingsTest, ExecuteReportsFailuresAndRunnersCanBeReplaced) {
  Outcome missing = Run("Foo()");
  EXPECT_EQ(missing.exec, 1);
  EXPECT_EQ(missing.error, "Function not found \"Foo\"");
  // A run that succeeds after a failed one must leave no old message behind.
  Outcome ok = Run("GetNodeCount()");
  EXPECT_EQ(ok.exec, 0);
  EXPECT_EQ(ok.error, "");

  // The lambda captures nothing, so it can stand in as a plain function. Run passes 0 as the last
  // argument of Execute, which arrives here as user, so this runner returns 1 and the run counts
  // as failed. Of the two reported errors the later one is kept.
  service->SetRunner([](Script*, ScriptError* sink, String*, int user) {
    sink->ReportError("first");
    sink->ReportError("last");
    return user == 0 ? 1 : 0;
  });
  Outcome failed = Run("GetNodeCount()");
  EXPECT_EQ(failed.exec, 1);
  EXPECT_EQ(failed.error, "last");
  // Null brings back the built-in runner, which the next line proves by running a real script.
  service->SetRunner(nullptr);
  EXPECT_EQ(Run("GetNodeCount()").exec, 0);

  // PrepareScene is left out on purpose, so Execute must answer 1 instead of running the script.
  SceneGraphScriptImp unprepared(s.core.get());
  Ref<String> result(KindCastAs<String>(s.core->Create(Kind::String, 0)));
  EXPECT_EQ(unprepared.Execute("GetNodeCount()", result.get(), 0), 1);
}

/// A per-Core service that is nothing but its kind.
template <int K>
class FakeInstance final : public ElementBase<Element> {
public:
  explicit FakeInstance(Core* core) : ElementBase(core) {}
  int GetKind() override { return K; }
  // The entry in the core is removed before the object is deleted, as the core would otherwise
  // keep a pointer to freed memory. The comparison makes sure that an instance which is not the
  // registered one leaves the entry of another alone.
  int Destroy() override {
    if (mCore->GetInstance(K) == this) mCore->SetInstance(K, nullptr);
    delete this;
    return 0;
  }
};

using MRV2Test::FakeList;
using FakeSelection = MRV2Test::ListSelection;

class FakeFloor final : public ElementBase<BFloor> {
public:
  explicit FakeFloor(Core* core) : ElementBase(core), points(core), walls(core) {}
  int GetKind() override { return Kind::BFloor; }
  int SetPlanTool(BPlanTool*) override { return 0; }
  BPlanTool* GetPlanTool() override { return nullptr; }
  int Build() override { return 0; }
  int Unbuild() override { return 0; }
  int Empty() override { return 0; }
  bool TestDirty(int) override { return false; }
  int SetDirty(int, int) override { return 0; }
  int GetRebuild(int, int*) override { return 1; }
  int SetRebuild(int, int) override { return 0; }
  int GetValue(int, float*) override { return 1; }
  int SetValue(int, float) override { return 1; }
  Iterator* GetFilteredElements(int, int, ElementFilter**) override { return nullptr; }
  // Points and walls are the two kinds this floor can lend. Null for the rest stands for a floor
  // without such a list, which is how Hole() is tested.
  Iterator* GetElements(int kind, int mode) override {
    return kind == Kind::BPoint ? points.Lend(mode) : kind == Kind::BWall ? walls.Lend(mode) : nullptr;
  }
  // An iterator has to return to the list that lent it. As GetElements lends from just two lists,
  // anything that is not a point belongs to the walls.
  int ReleaseElements(int kind, Iterator** it) override {
    return kind == Kind::BPoint ? points.GiveBack(it) : walls.GiveBack(it);
  }
  int RemoveElement(int, Element*) override { return 1; }
  int Reserved(int, int) override { return 0; }
  BRoomManager* GetRoomManager(bool) override { return nullptr; }
  FakeList points, walls;
};

class FakePlanTool final : public ElementBase<BPlanTool> {
public:
  explicit FakePlanTool(Core* core) : ElementBase(core), floors(core) {}
  int GetKind() override { return Kind::BPlanTool; }
  int Build() override { return 0; }
  int Unbuild() override { return 0; }
  int Empty() override { return 0; }
  SceneGraph* GetSceneGraph() override { return nullptr; }
  int SetSceneGraph(SceneGraph*) override { return 0; }
  Node* GetNode() override { return node; }
  int LinkNode(Node* n) override {
    node = n;
    return 0;
  }
  // Lend and GiveBack work as a pair: whoever takes the iterator must hand it back through
  // ReleaseFloors.
  Iterator* GetFloors(int mode) override { return floors.Lend(mode); }
  int ReleaseFloors(Iterator** it) override { return floors.GiveBack(it); }
  Node* node = nullptr;
  FakeList floors;
};

TEST_F(SceneBindingsTest, ViewerSingletonsPlanPartsAndDistanceEvents) {
  // Missing singletons leave the selection empty.
  for (const char* text : {"Renderer()", "FileManager()", "EventManager()", "CursorIconHandler()", "Selection()",
                           "SelectionEntry(0)"})
    EXPECT_TRUE(Selected(text).empty()) << text;

  // The Refs keep the objects alive on the test's side while the core has them registered, so the
  // scripts can find them by kind.
  Ref<Element> renderer(new FakeInstance<Kind::Renderer>(s.core.get()));
  Ref<Element> events(new FakeInstance<Kind::EventManager>(s.core.get()));
  s.core->SetInstance(Kind::Renderer, renderer.get());
  s.core->SetInstance(Kind::EventManager, events.get());
  EXPECT_EQ(Selected("Renderer()"), std::vector<Element*>{renderer.get()});
  EXPECT_EQ(Selected("EventManager()"), std::vector<Element*>{events.get()});

  // The multi-user client is made and registered on first use.
  s.core.Creators().Set(Kind::NetClient, &MakeElement<FakeInstance<Kind::NetClient>>);
  // No client is registered at this point. The script makes one through the creator set above, and
  // the second script must find the same object instead of making another.
  std::vector<Element*> client = Selected("NetClient()");
  ASSERT_EQ(client.size(), 1u);
  EXPECT_EQ(client[0], s.core->GetInstance(Kind::NetClient));
  EXPECT_EQ(Selected("NetClient()"), client);
  // No Ref in this test holds the client, so its reference is given up by hand.
  s.core->GetInstance(Kind::NetClient)->Release();

  Ref<FakeSelection> viewerSelection(new FakeSelection(s.core.get()));
  Node* picked = AddNode("picked");
  viewerSelection->entries.Add(picked);
  s.core->SetInstance(Kind::Selection, viewerSelection.get());
  EXPECT_EQ(Selected("SelectionEntry(0)"), std::vector<Element*>{picked});
  // The viewer's selection has one entry, so index 1 is past its end. The result is still picked,
  // which was already selected by the first part of the script.
  EXPECT_EQ(Selected("Node('picked').SelectionEntry(1)"), std::vector<Element*>{picked});

  Node* near = AddNode("near");
  auto* event = KindCastAs<NodeDistEvent>(s.scene->CreateElement(Kind::NodeDistEvent, nullptr));
  // The event has numbered places for nodes, and just place 1 is filled. Asking for place 0 gives
  // an empty selection.
  event->SetNode(1, near);
  EXPECT_EQ(Selected("NodeDistEvent(0).GetNodeDistEventNode(1)"), std::vector<Element*>{near});
  EXPECT_EQ(Selected("NodeDistEvent(0).GetNodeDistEventNode(0)"), std::vector<Element*>{});

  // Floors of a plan tool, the points and walls of a floor.
  Ref<FakePlanTool> tool(new FakePlanTool(s.core.get()));
  Ref<FakeFloor> floor0(new FakeFloor(s.core.get()));
  Ref<FakeFloor> floor1(new FakeFloor(s.core.get()));
  tool->floors.Add(floor0.get());
  tool->floors.Add(floor1.get());
  Ref<Element> point(new FakeInstance<Kind::BPoint>(s.core.get()));
  Ref<Element> wall(new FakeInstance<Kind::BWall>(s.core.get()));
  // Just the second floor gets content, so Floor().Point() must go over both floors and cope with
  // the empty one before it finds the point.
  floor1->points.Add(point.get());
  floor1->walls.Add(wall.get());
  // Scripts find plan tools through the scene's own list, so the tool is put there by hand, and
  // the edit iterator is released before any script runs.
  Iterator* tools = s.scene->GetList(Kind::BPlanTool, IteratorType::Edit);
  tools->Append(tool.get());
  s.scene->ReleaseList(Kind::BPlanTool, &tools);
  // Without an index Floor selects all floors in their order. -2 selects none, as it does for
  // nodes.
  EXPECT_EQ(Selected("PlanTool(0).Floor()"), (std::vector<Element*>{floor0.get(), floor1.get()}));
  EXPECT_EQ(Selected("PlanTool(0).Floor(1)"), std::vector<Element*>{floor1.get()});
  EXPECT_EQ(Selected("PlanTool(0).Floor(-2)"), std::vector<Element*>{});
  EXPECT_EQ(Selected("PlanTool(0).Floor().Point()"), std::vector<Element*>{point.get()});
  EXPECT_EQ(Selected("PlanTool(0).Floor().Wall(0)"), std::vector<Element*>{wall.get()});
  EXPECT_EQ(Selected("PlanTool(0).Floor().Hole()"), std::vector<Element*>{});
  // The singletons are taken out of the core while the Refs still hold them, so no entry is left
  // pointing at an object that is gone.
  s.core->SetInstance(Kind::Renderer, nullptr);
  s.core->SetInstance(Kind::EventManager, nullptr);
  s.core->SetInstance(Kind::Selection, nullptr);
}

TEST(SceneGraphScriptTest, PrepareSceneTwiceKeepsOneRoot) {
  MRV2Test::SceneCore core;
  // The kinds must be known to the core before it can create the scripting service by number.
  RegisterScriptKinds(core.Creators());
  Ref<SceneGraph> scene = Make<SceneGraph>(core.get());
  core->SetInstance(Kind::SceneGraph, scene.get());
  // The 7 is there to be overwritten: the check for 0 at the end shows that PrepareScene resets
  // this option and does not merely leave a default in place.
  scene->SetIntegerOption(3, 7);
  {
    // The service lives in its own block, so it is released before the checks. What they find
    // belongs to the scene and not to the service.
    Ref<SceneGraphScript> service(KindCastAs<SceneGraphScript>(core->Create(Kind::SceneGraphScript, 0)));
    ASSERT_TRUE(service);
    EXPECT_EQ(service->GetKind(), 135);
    service->PrepareScene();
    service->PrepareScene();
  }
  std::vector<Element*> nodes = MRV2Test::ListOf(scene.get(), Kind::Node);
  // One node after two calls means that the second call reused the existing root.
  ASSERT_EQ(nodes.size(), 1u);
  EXPECT_EQ(nodes[0], scene->GetSceneRoot());
  EXPECT_STREQ(InterfaceOf<Name>(nodes[0])->GetName(), "SceneRoot");
  // Starting from -1 shows that the 0 checked below was really written by GetIntegerOption.
  int option = -1;
  EXPECT_TRUE(scene->GetIntegerOption(3, &option));
  EXPECT_EQ(option, 0);
  core->SetInstance(Kind::SceneGraph, nullptr);
}

/// An engine that only notes what is registered on it.
class RecordingEngine final : public ElementBase<ScriptEngine> {
public:
  explicit RecordingEngine(Core* core) : ElementBase(core) {}
  int GetKind() override { return Kind::ScriptEngine; }
  // Nothing can be compiled here. The output is set to null as well, so a caller does not go on
  // with an old pointer.
  int Compile(Script** out, const char*, ScriptError*) override {
    *out = nullptr;
    return 1;
  }
  // Casts and tree links are noted as text with their kind numbers, so they share one list with
  // the names and their order relative to each other can be checked.
  int RegisterCast(ScriptCast, int from, int to) override {
    rows.push_back("cast " + std::to_string(from) + ">" + std::to_string(to));
    return 0;
  }
  int RegisterChildEnumerator(ScriptChildEnumerator, int parent, int child) override {
    rows.push_back("tree " + std::to_string(parent) + ">" + std::to_string(child));
    return 0;
  }
  int RegisterFunction(ScriptFunction, const char* name, const char*) override {
    // The size is taken before the row is added, so it is the index the new row will get.
    functions.push_back(rows.size());
    return Add(name);
  }
  // Methods are noted by name alone, without their kind, and are left out of functions, which is
  // how the test tells the two apart.
  int RegisterMethod(ScriptMethod, const char* name, const char*, int) override { return Add(name); }
  int RegisterMethodWithResult(ScriptResultMethod, const char* name, const char*, int) override { return Add(name); }
  int Add(const char* name) {
    rows.push_back(name);
    return 0;
  }
  std::vector<std::string> rows;
  /// The positions in rows of the functions.
  std::vector<size_t> functions;
};

TEST(SceneBindingsOrderTest, RangesInOrderAndNoNameTwice) {
  MRV2Test::SceneCore core;
  Ref<RecordingEngine> engine(new RecordingEngine(core.get()));
  RegisterSceneBindings(engine.get());
  // Null must be accepted and do nothing; the checks below look at the rows of the first call.
  RegisterSceneBindings(nullptr);
  const std::vector<std::string>& rows = engine->rows;
  // Stops the test before the fixed positions are read, the highest of which is 93.
  ASSERT_GE(rows.size(), 94u);
  // Tree links fill rows 0 to 18 and casts rows 19 to 24, so the names start at 25. The rows
  // checked here pin both borders.
  EXPECT_EQ(rows[0], "tree 27>31");
  EXPECT_EQ(rows[11], "tree 26>39");
  EXPECT_EQ(rows[16], "tree 37>39");
  EXPECT_EQ(rows[18], "tree 160>161");
  EXPECT_EQ(rows[19], "cast 31>27");
  EXPECT_EQ(rows[24], "cast 67>27");
  // Pinning chosen positions is enough to notice a shift: one more name at row 40 would move
  // SelectAnimation from 44 to 45 and fail every later entry too.
  struct Order {
    size_t at;
    const char* name;
  } orders[] = {{25, "Node"},       {35, "Animation"}, {36, "CurrentCamera"}, {44, "SelectAnimation"},
                {45, "Index"},      {49, "Cast"},      {50, "CreateNode"},    {59, "CreateAnimation"},
                {60, "NodeFrame"},  {68, "LODRangeInfo"}, {69, "Store"},      {72, "ParentNode"},
                {73, "SetName"},    {87, "GetSceneCount"}, {93, "SetTimeBeforeIdle"}};
  for (const Order& o : orders) EXPECT_EQ(rows[o.at], o.name) << o.at;
  // The functions of later ranges follow in their order.
  std::vector<std::string> later;
  // The methods registered after row 93 are skipped, so the list compared below holds functions
  // alone.
  for (size_t at : engine->functions)
    if (at >= 94) later.push_back(rows[at]);
  // The walking-physics rows form one block of the Mesh range.
  const char* const physics[] = {"GravityForce", "MoveSpeed", "Friction", "Mass", "Bounce", "AirResistance",
                                 "GripThreshold", "GripFaceAngle", "AngleToFace", "AngleToGrip", "MoveFree",
                                 "JumpUpForce", "JumpScalar", "AirControlFactor", "JumpEnableAngle",
                                 "MoveEnableAngle", "BorderSize", "CacheFactor", "RotateMaxSpeed",
                                 "RotateQuadratic", "RotateLinear", "RotateDamping", "RotXDeltaMouse",
                                 "RotYDeltaMouse", "JumpDelay"};
  // The first pair has the setter in front, while the 25 pairs that follow have the getter in
  // front. That makes 2 + 25 * 2 = 52 rows, the number used below; a new property raises it by
  // two.
  std::vector<std::string> meshRows{"SetPhysicsCurrent", "GetPhysicsCurrent"};
  for (const char* name : physics) {
    meshRows.push_back(std::string("GetPhysics") + name);
    meshRows.push_back(std::string("SetPhysics") + name);
  }
  auto meshStart = std::find(rows.begin(), rows.end(), "SetPhysicsCurrent");
  ASSERT_NE(meshStart, rows.end());
  // Without this the range of 52 rows could run past the end of the vector.
  ASSERT_GE(rows.end() - meshStart, 52);
  EXPECT_EQ(std::vector<std::string>(meshStart, meshStart + 52), meshRows);
  EXPECT_EQ(later, (std::vector<std::string>{"CreateBackground", "GetNodeDistEventNode", "SelectionEntry", "NetClient",
                                             "Renderer", "FileManager", "Floor", "Point", "Wall", "Hole", "SceneData",
                                             "EventManager", "CursorIconHandler"}));
  // Names are compared in lower case, so two that differ just in case count as the same name.
  // insert reports a name that is already there through its second value.
  std::set<std::string> folded;
  for (size_t i = 25; i < rows.size(); ++i) {
    std::string name = rows[i];
    // The step through unsigned char is needed because tolower is undefined for negative values,
    // which a plain char can hold.
    for (char& ch : name) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    EXPECT_TRUE(folded.insert(name).second) << "registered twice: " << rows[i];
  }
}

// --- The shared operations on their own. ---

class SceneOpsTest : public ::testing::Test {
protected:
  // The elements are copied out while the read iterator is open; it is released on return, so the
  // selection can be changed again afterwards.
  std::vector<Element*> Content(ScriptSelectionImp& selection) {
    ScopedIterator it(selection.PeekContainer(), IteratorType::Read);
    return MRV2Test::Elements(it.get());
  }

  MRV2Test::UtilScene s;
};

TEST_F(SceneOpsTest, KeepRangeAndSelectByIndex) {
  std::vector<Node*> nodes;
  for (const char* name : {"n0", "n1", "n2", "n3"}) nodes.push_back(s.AddNode(name));
  // kept lists the positions that remain of four nodes. Both ends are included and cut to what
  // exists: {2, 99} leaves 2 and 3, {-5, 0} leaves 0. A last before first, or a first past the end
  // such as 4, leaves nothing.
  struct Case {
    int first, last;
    std::vector<int> kept;
  } cases[] = {{2, 1, {}}, {0, -1, {}}, {-5, 0, {0}}, {1, 2, {1, 2}}, {2, 99, {2, 3}}, {4, 4, {}}};
  for (const Case& c : cases) {
    // KeepRange changes the selection it is given, so each case starts from a new one holding all
    // four nodes, which index -1 selects.
    ScriptSelectionImp selection(s.core.get());
    SelectByIndex(s.scene.get(), &selection, true, Kind::Node, -1);
    KeepRange(&selection, c.first, c.last);
    std::vector<Element*> expected;
    for (int i : c.kept) expected.push_back(nodes[i]);
    EXPECT_EQ(Content(selection), expected) << c.first << ", " << c.last;
  }
  for (int index : {-2, 4}) {
    ScriptSelectionImp selection(s.core.get());
    // A node is selected beforehand to show that the former selection is dropped even when the
    // index hits nothing; -2 and 4 lie on either side of the valid values.
    SelectElement(&selection, false, nodes[0]);
    SelectByIndex(s.scene.get(), &selection, true, Kind::Node, index);
    EXPECT_TRUE(Content(selection).empty()) << index;
  }
}

TEST_F(SceneOpsTest, KeepByKindNameJudgesNodesByTheirFirstElement) {
  Node* meshNode = s.AddNode("m");
  s.AddMesh(meshNode, {{0, 0, 0, 1, 0, 0, 0, 1, 0}, {0, 1, 2}});
  Node* plain = s.AddNode("p");
  ScriptSelectionImp selection(s.core.get());
  SelectElement(&selection, false, meshNode);
  SelectElement(&selection, false, plain);
  // A null name means no filter, so both nodes stay.
  KeepByKindName(&selection, nullptr);
  EXPECT_EQ(Content(selection).size(), 2u);
  KeepByKindName(&selection, "Mesh");
  EXPECT_EQ(Content(selection), std::vector<Element*>{meshNode});
  // The node that is left carries a mesh and is therefore judged as a Mesh, so asking for "Node"
  // removes it although it is one.
  KeepByKindName(&selection, "Node");
  EXPECT_TRUE(Content(selection).empty());
}

TEST_F(SceneOpsTest, CollectSubtreesAndParents) {
  Node* a = s.AddNode("a");
  Node* b = s.AddNode("b");
  Node* c = s.AddNode("c", 0, 0, 0, a);
  // Children come before their parent, so c precedes a. Depth 0 stops at the direct children of
  // the root, 1 goes one level further, and -1 has no limit and also adds the starting root at the
  // end.
  struct Case {
    int depth;
    std::vector<Element*> expected;
  } cases[] = {{0, {a, b}}, {1, {c, a, b}}, {-1, {c, a, b, s.root}}};
  for (const Case& k : cases) {
    ScriptSelectionImp selection(s.core.get());
    SelectElement(&selection, false, s.root);
    // Adopt takes over the reference that NewContainer hands out instead of adding a second one,
    // which would keep the container alive for good.
    Ref<ElementContainer> out = Ref<ElementContainer>::Adopt(NewContainer());
    {
      ScopedIterator it(out.get(), IteratorType::Edit);
      it->Append(b);  // emptied first
      CollectSubtrees(&selection, it.get(), k.depth);
    }
    // The container is read after the block above has closed its edit iterator.
    ScopedIterator read(out.get(), IteratorType::Read);
    EXPECT_EQ(MRV2Test::Elements(read.get()), k.expected) << k.depth;
  }

  Mesh* mesh = s.AddMesh(c, {{0, 0, 0, 1, 0, 0, 0, 1, 0}, {0, 1, 2}});
  // Level 0 is the node itself, or for a mesh the node that carries it, and each further level
  // climbs once. From c, 2 reaches the root, while 3 goes beyond it and -1 is no valid level, so
  // both select nothing.
  struct Parent {
    Element* from;
    int levels;
    Element* expected;
  } parents[] = {{c, 0, c}, {c, 1, a}, {c, 2, s.root}, {c, 3, nullptr}, {c, -1, nullptr}, {mesh, 0, c},
                 {mesh, 1, a}};
  for (const Parent& p : parents) {
    ScriptSelectionImp selection(s.core.get());
    SelectElement(&selection, false, p.from);
    Ref<ElementContainer> out = Ref<ElementContainer>::Adopt(NewContainer());
    {
      ScopedIterator it(out.get(), IteratorType::Edit);
      SelectParentNode(&selection, it.get(), p.levels);
    }
    ScopedIterator read(out.get(), IteratorType::Read);
    std::vector<Element*> expected;
    if (p.expected) expected.push_back(p.expected);
    EXPECT_EQ(MRV2Test::Elements(read.get()), expected) << p.levels;
  }
}

TEST_F(SceneOpsTest, OwnMaterialIsNewCopiedOrKept) {
  Node* node = s.AddNode("m");
  Mesh* mesh = s.AddMesh(node, {{0, 0, 0, 1, 0, 0, 0, 1, 0}, {0, 1, 2}});
  FaceSegment* segment = MRV2Test::SegmentOf(mesh);
  Material* own = segment->GetMaterial();
  // The segment is the sole holder of the material, so it can be changed in place and comes back
  // as it is.
  EXPECT_EQ(GetOwnMaterial(segment), own);
  {
    // The extra reference makes the material shared. Changing it would now affect the other
    // holder, so the segment gets a copy and lets go of the old one, whose count falls to the 1
    // held here.
    Ref<Material> shared(own);
    Material* copy = GetOwnMaterial(segment);
    EXPECT_NE(copy, own);
    EXPECT_EQ(segment->GetMaterial(), copy);
    EXPECT_EQ(shared->GetRefCount(), 1);
  }
  // Without any material a new one is made and also set on the segment, so the caller's changes
  // take effect there.
  segment->SetMaterial(nullptr);
  Material* made = GetOwnMaterial(segment);
  ASSERT_TRUE(made);
  EXPECT_EQ(segment->GetMaterial(), made);
}

// The creator is a plain function and cannot carry state, so the count lives at file level and the
// test resets it before use.
int gMatrixCalls = 0;

Element* MatrixFailingAtThird(Core* core) {
  // The count goes up before the comparison, so calls 1 and 2 give a matrix and the third gives
  // null.
  if (++gMatrixCalls >= 3) return nullptr;
  return new (std::nothrow) MatrixImp(core);
}

TEST_F(SceneOpsTest, AppendFramesStopsAtTheFirstFailure) {
  Node* node = s.AddNode("n");
  // The node may have frames of its own already, so the checks compare with this number and not
  // with zero.
  int before = CountFrames(node);
  gMatrixCalls = 0;
  s.core.Creators().Set(Kind::Matrix, &MatrixFailingAtThird);
  // The huge count shows that the loop ends at the failure. Exactly three creator calls are made,
  // and the two frames from the first two stay.
  AppendFrames(node, Kind::Matrix, 2000000000);
  EXPECT_EQ(gMatrixCalls, 3);
  EXPECT_EQ(CountFrames(node), before + 2);
  // Five frames are asked for but just two follow this index, so the removal ends with the list. A
  // negative start, tried next, removes nothing.
  RemoveFrames(node, before, 5);
  EXPECT_EQ(CountFrames(node), before);
  RemoveFrames(node, -1, 1);
  EXPECT_EQ(CountFrames(node), before);
}

TEST_F(SceneOpsTest, AppendFramesStopsAtTheOwnersLimit) {
  Node* node = s.AddNode("n");
  // Fills the node to ten below the limit, counting the frames it already has. Of the next, far
  // larger request ten frames fit, and once the limit is reached not even one more is added.
  AppendFrames(node, Kind::Matrix, kMaxScriptCreatedElements - 10 - CountFrames(node));
  AppendFrames(node, Kind::Matrix, 2147483647);  // would exhaust memory unbounded
  EXPECT_EQ(CountFrames(node), kMaxScriptCreatedElements);
  AppendFrames(node, Kind::Matrix, 1);
  EXPECT_EQ(CountFrames(node), kMaxScriptCreatedElements);
}

TEST_F(SceneOpsTest, RedrawPostsOnlyThroughAContainerWithTheMessageModule) {
  Ref<FakeMessageModule> messages(new FakeMessageModule(s.core.get()));
  Ref<FakeModules> modules(new FakeModules(s.core.get()));
  RequestSceneRedraw();  // no container
  // The scene itself is asked to redraw even when there is no container to post through.
  EXPECT_GE(s.scene->GetRedrawCount(), 2);
  s.core->SetInstance(Kind::ModuleContainer, modules.get());
  RequestSceneRedraw();  // a container without the message module
  EXPECT_TRUE(messages->commands.empty());
  modules->messages = messages.get();
  RequestSceneRedraw();
  // Three requests were made, but just the last one had a container with the message module, so
  // there is a single command.
  EXPECT_EQ(messages->commands, std::vector<int>{6});
  s.core->SetInstance(Kind::ModuleContainer, nullptr);
}

TEST_F(SceneOpsTest, CursorNamesBothWays) {
  // Names are matched without regard to case, in both tables. An unknown or null name gives -1,
  // and a number past the last icon gives a null name.
  EXPECT_EQ(CursorStateFromName("bothoutside"), 7);
  EXPECT_EQ(CursorStateFromName("Sideways"), -1);
  EXPECT_EQ(CursorIconFromName("HOURGLASS"), 7);
  EXPECT_EQ(CursorIconFromName(nullptr), -1);
  EXPECT_STREQ(CursorIconName(3), "FingerClick");
  EXPECT_EQ(CursorIconName(9), nullptr);
}

// The script functions and the viewer's handler share one table of names:
// every state and icon number goes to its name and back.
TEST_F(SceneOpsTest, CursorNamesRoundTrip) {
  // The position in the array is the state number, so the order matters: BothOutside at index 7
  // must come back as 7.
  const char* states[] = {"None",        "Left",        "Right",        "Both",
                          "NoneOutside", "LeftOutside", "RightOutside", "BothOutside"};
  for (int state = 0; state < 8; ++state) EXPECT_EQ(CursorStateFromName(states[state]), state) << states[state];
  EXPECT_EQ(CursorStateFromName(nullptr), -1);
  EXPECT_EQ(CursorStateFromName(""), -1);
  for (int icon = 0; icon < 9; ++icon) {
    // Checked with ASSERT, so a missing name ends the test here instead of being passed on as null
    // in the next line.
    ASSERT_NE(CursorIconName(icon), nullptr) << icon;
    EXPECT_EQ(CursorIconFromName(CursorIconName(icon)), icon) << icon;
  }
  EXPECT_EQ(CursorIconName(-1), nullptr);
  EXPECT_STREQ(CursorIconName(8), "Magnify");
}

}  // namespace
