// The saving and loading passes over a whole scene: matrices stored as
// quaternion and translation pairs, compact index containers, shared
// elements, dropped elements, and what nodes keep across a save.

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "core/ElementContainer.h"
#include "scene/Matrix.h"
#include "scene/Quaternion.h"
#include "scene/RefreshCache.h"
#include "scene/SceneGraphImp.h"
#include "scene/Translation.h"
#include "tests/scene/RecordTestSupport.h"
#include "tests/scene/SceneFileSupport.h"

using namespace MRV2;
using namespace MRV2Test;

namespace {

/// Gives node exactly these local frames.
void SetFrames(Core* core, Node* node, const std::vector<std::vector<float>>& frames) {
  // Comes before the appends, so that frames the node already holds do not stay in the list ahead
  // of the new ones.
  InterfaceOf<Animatable>(node)->GetFrames(IteratorType::Empty);
  for (const auto& values : frames) {
    auto matrix = Make<Matrix>(core);
    matrix->SetData(values.data());
    AppendFrame(node, matrix.get());
  }
}

// A uniform scale on the diagonal. For s other than 1 this is no pure rotation, so a quaternion
// and translation pair cannot hold it, which is why the tests use it as the matrix that stays a
// matrix.
std::vector<float> Scaled(float s) {
  std::vector<float> m = Identity();
  m[0] = m[5] = m[10] = s;
  return m;
}

/// A rotation by angle about z, then a translation.
std::vector<float> Turned(float angle, float x = 0, float y = 0, float z = 0) {
  // Starting from the translation leaves its entries untouched; only the four entries of the x and
  // y axes are overwritten below.
  std::vector<float> m = Translate(x, y, z);
  m[0] = std::cos(angle);
  m[1] = std::sin(angle);
  m[4] = -std::sin(angle);
  m[5] = std::cos(angle);
  return m;
}

/// Loads a record into a fresh graph and runs the first loading pass.
Ref<SceneGraph> Reload(Core* core, const ByteList& record) {
  auto scene = Make<SceneGraph>(core);
  // EXPECT rather than ASSERT, because ASSERT needs a function returning void. After a failed read
  // the pass below still runs and the caller gets the graph.
  EXPECT_EQ(ReadScene(core, scene.get(), record), 0);
  InterfaceOf<Crunch>(scene.get())->Decrunch(scene.get(), 0);
  return scene;
}

std::vector<float> FrameOf(Node* node, int frame) {
  std::vector<float> m(16);
  node->GetLocalMatrix(m.data(), frame);
  return m;
}

// Null when no node has the name; the tests rely on this to show that a node was left out of a
// file.
Node* NodeNamed(SceneGraph* scene, const char* name) { return KindCastAs<Node>(scene->FindByName(Kind::Node, name)); }

}  // namespace

// Each case spreads its frames over a root and further nodes, saves, counts the entries of
// sections 11 (quaternions), 12 (translations) and 13 (matrices), then reloads and compares every
// local matrix. Pairs must match in number, so sections 11 and 12 are held to the same count.
TEST(SceneCrunch, ExactMatricesTravelAsQuaternionAndTranslationPairs) {
  SceneCore core;
  std::vector<float> mirror = Turned(0.7f, 1, 2, 3);
  // Negating one axis of a rotation keeps its length and right angles but flips the handedness. A
  // quaternion alone cannot express that, so the comparison after reloading shows whether the
  // mirroring survives.
  for (int i : {0, 1, 2}) mirror[i] = -mirror[i];
  const std::vector<float> turned = Turned(1.2f, -4, 5, 0.5f);
  struct Case {
    const char* what;
    float matrixTolerance;
    std::vector<std::vector<float>> frames;  // root, then one child each
    int pairs, matrices;
  } cases[] = {
      {"identity frames", 0.5f, {Identity(), Identity()}, 1, 0},
      {"a mirror is exact", 0.5f, {mirror}, 1, 0},
      {"exact, scaled, exact", 0.5f, {turned, Scaled(2), Translate(1, 1, 1)}, 2, 1},
      {"0.05 is not above the threshold", 0.05f, {turned, Scaled(2), Translate(1, 1, 1)}, 0, 3},
  };
  for (const Case& c : cases) {
    auto scene = Make<SceneGraph>(core.get());
    // Float option 5 decides whether pairs are used at all. With 0.5 the case "exact, scaled,
    // exact" gives 2 pairs and 1 matrix; with 0.05 the same three frames stay 3 matrices.
    scene->SetFloatOption(5, c.matrixTolerance);
    auto* root = KindCastAs<Node>(scene->CreateElement(Kind::Node, "n0"));
    scene->SetSceneRoot(root);
    SetFrames(core.get(), root, {c.frames[0]});
    for (size_t i = 1; i < c.frames.size(); ++i) {
      auto* child = KindCastAs<Node>(scene->CreateElement(Kind::Node, ("n" + std::to_string(i)).c_str()));
      SetFrames(core.get(), child, {c.frames[i]});
    }
    ByteList record = RecordOfScene(core.get(), scene.get(), true);
    // The two identity frames count as 1 pair, not 2, because equal matrices are shared before
    // they are written.
    EXPECT_EQ(SectionCount(record, 11), static_cast<uint32_t>(c.pairs)) << c.what;
    EXPECT_EQ(SectionCount(record, 12), static_cast<uint32_t>(c.pairs)) << c.what;
    EXPECT_EQ(SectionCount(record, 13), static_cast<uint32_t>(c.matrices)) << c.what;
    EXPECT_EQ(SceneGraphImpOf(scene.get())->GetExactMatrixCount(), c.pairs) << c.what;

    Ref<SceneGraph> loaded = Reload(core.get(), record);
    // Pairs exist only in the file: after the loading pass they have been turned back into
    // matrices and must be gone from the scene's lists.
    EXPECT_TRUE(ListOf(loaded.get(), Kind::Quaternion).empty()) << c.what;
    EXPECT_TRUE(ListOf(loaded.get(), Kind::Translation).empty()) << c.what;
    for (size_t i = 0; i < c.frames.size(); ++i) {
      Node* node = NodeNamed(loaded.get(), ("n" + std::to_string(i)).c_str());
      ASSERT_NE(node, nullptr) << c.what;
      // The rotation has gone through a quaternion and back, so the values are compared within a
      // tolerance instead of exactly.
      EXPECT_TRUE(NearlyEqual(FrameOf(node, 0).data(), c.frames[i].data(), 2e-4f)) << c.what << " node " << i;
    }
  }
}

// Save indices follow the order in the file, not the order of the frames. Of the three frames the
// first and third become pairs and take indices 0 and 1, so the scaled one in the middle gets
// index 2.
TEST(SceneCrunch, TheScaledMatrixTakesTheIndexAfterTheExactOnes) {
  SceneCore core;
  auto scene = Make<SceneGraph>(core.get());
  auto* root = KindCastAs<Node>(scene->CreateElement(Kind::Node, "root"));
  scene->SetSceneRoot(root);
  SetFrames(core.get(), root, {Turned(0.3f), Scaled(2), Translate(0, 1, 0)});
  InterfaceOf<Crunch>(scene.get())->CrunchPass(scene.get(), 0);
  // The exact matrices have left the matrix list by now and are represented by the two quaternions
  // counted below.
  std::vector<Element*> matrices = ListOf(scene.get(), Kind::Matrix);
  ASSERT_EQ(matrices.size(), 1u);
  EXPECT_FLOAT_EQ(KindCastAs<Matrix>(matrices[0])->GetData()[0], 2.0f);
  EXPECT_EQ(InterfaceOf<Crunch>(matrices[0])->GetSaveIndex(), 2);
  EXPECT_EQ(ListOf(scene.get(), Kind::Quaternion).size(), 2u);
  // The crunch pass was run by hand here, without a save around it, so the test also does the
  // cleaning up.
  scene->CleanUp();
}

// Builds a record by hand whose quaternion and translation lists differ in length, 3 against 2.
// Reading accepts it, and the loading pass pairs entries by position, so 2 matrices result and the
// third quaternion gets none.
TEST(SceneCrunch, DecrunchingRebuildsAsManyMatricesAsTheShorterListHolds) {
  SceneCore core;
  auto scene = Make<SceneGraph>(core.get());
  ByteList record = Bytes().U8({'M', '3', 'D', 0}).I16(3).I16(1).v;
  // The header is 8 bytes so far, 4 characters and two 16-bit values; zeros fill it up to 52.
  record.resize(52, 0);
  Bytes rest;
  rest.End().End().End();
  // Offset where section 11 starts, so it must be taken after the three end tags and before the
  // section is appended: 52 + 6 = 58.
  const size_t q = record.size() + rest.v.size();
  // A section opens with a 16-bit tag, the 32-bit offset of its end and a 32-bit count, 10 bytes
  // together. Three quaternions of four floats add 48, so this one ends at 58 + 58 = 116.
  rest.U16(11).U32(static_cast<uint32_t>(q + 10 + 48)).U32(3).Floats({0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1});
  const size_t t = q + 10 + 48;
  // Starts at 116 and holds two translations of three floats, 24 bytes, so its end offset is 150.
  // A change in either list has to be carried into these sums.
  rest.U16(12).U32(static_cast<uint32_t>(t + 10 + 24)).U32(2).Floats({1, 2, 3, 4, 5, 6});
  rest.End();
  record.insert(record.end(), rest.v.begin(), rest.v.end());
  ASSERT_EQ(ReadScene(core.get(), scene.get(), record), 0);
  InterfaceOf<Crunch>(scene.get())->Decrunch(scene.get(), 0);
  std::vector<Element*> matrices = ListOf(scene.get(), Kind::Matrix);
  ASSERT_EQ(matrices.size(), 2u);
  // Every quaternion in the record is 0, 0, 0, 1, the identity rotation, so the second matrix is
  // just the second translation.
  const std::vector<float> second = Translate(4, 5, 6);
  EXPECT_TRUE(NearlyEqual(KindCastAs<Matrix>(matrices[1])->GetData(), second.data()));
}

TEST(SceneCrunch, IndexContainersBecomeTwoByteUpToIndex32767) {
  SceneCore core;
  // Indices start at 0, so 32768 frames reach index 32767, the largest signed 16-bit value, and
  // 32769 frames go one past it.
  for (int frames : {32768, 32769}) {
    auto scene = Make<SceneGraph>(core.get());
    scene->SetIntegerOption(5, 0);   // no sharing: every matrix is its own
    scene->SetFloatOption(5, 0.0f);  // matrices stay matrices
    auto* root = KindCastAs<Node>(scene->CreateElement(Kind::Node, "root"));
    scene->SetSceneRoot(root);
    std::vector<std::vector<float>> values;
    values.reserve(static_cast<size_t>(frames));
    for (int i = 0; i < frames; ++i) values.push_back(Translate(static_cast<float>(i), 0, 0));
    SetFrames(core.get(), root, values);
    InterfaceOf<Crunch>(scene.get())->CrunchPass(scene.get(), 0);
    std::vector<Element*> containers = ListOf(scene.get(), Kind::ElementContainer);
    // Without this an empty list would skip the loop below and the test would pass without
    // checking anything.
    ASSERT_FALSE(containers.empty());
    for (Element* container : containers)
      EXPECT_EQ(container->GetArgument(), frames == 32768 ? 1 : 0) << "highest index " << frames - 1;
    scene->CleanUp();
  }
}

// Saves two meshes whose textures are equal but separate objects. Integer option 5 sets the dedupe
// depth: at 1000 one texture is written and both layers point to it after loading, at 0 two are
// written and stay apart.
TEST(SceneCrunch, EqualTexturesAreSharedUnlessTheDedupeDepthIsZero) {
  SceneCore core;
  for (int depth : {1000, 0}) {
    auto scene = Make<SceneGraph>(core.get());
    scene->SetIntegerOption(5, depth);
    scene->SetSceneRoot(KindCastAs<Node>(scene->CreateElement(Kind::Node, "root")));
    for (int i = 0; i < 2; ++i) {
      auto* mesh = KindCastAs<Mesh>(scene->CreateElement(Kind::Mesh, ("m" + std::to_string(i)).c_str()));
      SegmentBuilder segment(core.get());
      // The last vertex has z 0 in one mesh and 1 in the other, so the segments differ and cannot
      // be merged into one.
      segment.AddBlock({{0, 0, 0}, {1, 0, 0}, {0, 1, static_cast<float>(i)}});
      segment.SetFaces({0, 1, 2});
      auto texture = Make<Texture>(core.get());
      texture->SetTextureFlag(true);
      TextureFragment* layer = segment.AddLayer(3, texture.get());
      // The factors 0.5 and 1.5 keep the layers different. Equal layers could be shared
      // themselves, and the count of 2 for section 16 would no longer hold.
      layer->SetTextureFactor(0.5f + static_cast<float>(i));
      auto frame = Make<MeshFrame>(core.get());
      Iterator* it = frame->GetFaceSegments(IteratorType::Edit);
      it->Append(static_cast<Element*>(segment.get()));
      frame->ReleaseFaceSegments(&it);
      AppendFrame(mesh, frame.get());
    }
    ByteList record = RecordOfScene(core.get(), scene.get(), true);
    EXPECT_EQ(SectionCount(record, 18), depth ? 1u : 2u) << "dedupe depth " << depth;
    EXPECT_EQ(SectionCount(record, 16), 2u);

    Ref<SceneGraph> loaded = Reload(core.get(), record);
    std::vector<Element*> layers = ListOf(loaded.get(), Kind::TextureFragment);
    ASSERT_EQ(layers.size(), 2u);
    Texture* first = KindCastAs<TextureFragment>(layers[0])->GetTexture();
    Texture* second = KindCastAs<TextureFragment>(layers[1])->GetTexture();
    ASSERT_TRUE(first && second);
    // Compares addresses: sharing has to come back as one texture object, not as two with equal
    // contents.
    EXPECT_EQ(first == second, depth != 0);
    EXPECT_TRUE(first->GetTextureFlag() && second->GetTextureFlag());
  }
}

// The empty mesh is created first, so it stands ahead of the kept one in the scene's list. Leaving
// it out moves the kept mesh to the front, and the links between mesh and node must follow that
// shift.
TEST(SceneCrunch, DroppedElementsLeaveNoGapInTheirList) {
  SceneCore core;
  fs::path file = NewFolder("dropped") / "scene.mrv";
  auto scene = Make<SceneGraph>(core.get());
  scene->SetSceneRoot(KindCastAs<Node>(scene->CreateElement(Kind::Node, "root")));
  scene->CreateElement(Kind::Mesh, "bare");  // no frames: left out of the file
  auto* kept = KindCastAs<Mesh>(scene->CreateElement(Kind::Mesh, "kept"));
  SegmentBuilder segment(core.get());
  segment.AddBlock({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}});
  segment.SetFaces({0, 1, 2});
  auto frame = Make<MeshFrame>(core.get());
  Iterator* it = frame->GetFaceSegments(IteratorType::Edit);
  it->Append(static_cast<Element*>(segment.get()));
  frame->ReleaseFaceSegments(&it);
  AppendFrame(kept, frame.get());
  scene->SetSaveFileName(file.c_str());
  ASSERT_EQ(scene->Save(), 0);

  auto loaded = Make<SceneGraph>(core.get());
  loaded->SetFileName(file.c_str());
  ASSERT_EQ(loaded->Load(), 0);
  std::vector<Element*> meshes = ListOf(loaded.get(), Kind::Mesh);
  ASSERT_EQ(meshes.size(), 1u);
  EXPECT_STREQ(NameOf(meshes[0]), "kept");
  // The mesh must still find its own node; a link stored with the position from before the drop
  // would lead elsewhere or nowhere.
  ASSERT_NE(KindCastAs<Mesh>(meshes[0])->GetNode(), nullptr);
  EXPECT_STREQ(NameOf(KindCastAs<Mesh>(meshes[0])->GetNode()), "kept");
  EXPECT_NE(NodeNamed(loaded.get(), "bare"), nullptr) << "the node stays, only the empty mesh goes";
}

// Four nodes each carry one thing across a full save and load: an external path with its flags,
// content below that path, a frame override on top of stored frames, and a scale.
TEST(SceneCrunch, NodesKeepTheirPathOverrideAndScaleButNotDownloadedContent) {
  SceneCore core;
  fs::path file = NewFolder("nodes") / "scene.mrv";
  auto scene = Make<SceneGraph>(core.get());
  auto* root = KindCastAs<Node>(scene->CreateElement(Kind::Node, "root"));
  scene->SetSceneRoot(root);
  auto* door = KindCastAs<Node>(scene->CreateElement(Kind::Node, "door"));
  door->SetExternalResourcePath("door.mrv");
  door->SetExternalResourceInstanceFlags(3);
  auto* content = KindCastAs<Node>(scene->CreateElement(Kind::Node, "downloaded"));
  // Being below a node with an external path makes this node downloaded content, which is not
  // written with the scene.
  content->SetParent(door);
  auto* lamp = KindCastAs<Node>(scene->CreateElement(Kind::Node, "lamp"));
  SetFrames(core.get(), lamp, {Translate(1, 0, 0), Translate(2, 0, 0)});
  // The override is switched on before the matrix is set, so the new matrix goes to the override
  // and the two stored frames keep their values.
  InterfaceOf<Animatable>(lamp)->SetFrameOverride(1);
  const std::vector<float> placed = Translate(7, 8, 9);
  lamp->SetLocalMatrix(0, placed.data());
  auto* big = KindCastAs<Node>(scene->CreateElement(Kind::Node, "big"));
  SetFrames(core.get(), big, {Scaled(3)});
  scene->SetSaveFileName(file.c_str());
  ASSERT_EQ(scene->Save(), 0);

  auto loaded = Make<SceneGraph>(core.get());
  loaded->SetFileName(file.c_str());
  ASSERT_EQ(loaded->Load(), 0);
  Node* loadedDoor = NodeNamed(loaded.get(), "door");
  ASSERT_NE(loadedDoor, nullptr);
  EXPECT_STREQ(loadedDoor->GetExternalResourcePath(), "door.mrv");
  EXPECT_EQ(loadedDoor->GetExternalResourceInstanceFlags(), 3);
  EXPECT_TRUE(ChildrenOf(loadedDoor).empty());
  // Searched by name over the whole scene as well, since a node that merely lost its parent would
  // not show among the door's children.
  EXPECT_EQ(NodeNamed(loaded.get(), "downloaded"), nullptr);

  Node* loadedLamp = NodeNamed(loaded.get(), "lamp");
  ASSERT_NE(loadedLamp, nullptr);
  EXPECT_TRUE(InterfaceOf<Animatable>(loadedLamp)->GetFrameOverride());
  // Frame 0 was stored as a translation by 1, 0, 0; getting 7, 8, 9 back shows that the override
  // wins, while both frames are still there.
  EXPECT_TRUE(NearlyEqual(FrameOf(loadedLamp, 0).data(), placed.data()));
  EXPECT_EQ(FramesOf(loadedLamp).size(), 2u);

  Node* loadedBig = NodeNamed(loaded.get(), "big");
  ASSERT_NE(loadedBig, nullptr);
  auto* cache = InterfaceOf<RefreshCache>(loadedBig);
  ASSERT_NE(cache, nullptr);
  // Refreshed before the scale is read. No other node was given a scale, so the world scale is the
  // node's own 3.
  cache->Refresh(0);
  EXPECT_NEAR(loadedBig->GetMaxWorldScale(), 3.0f, 1e-4f);
}

TEST(SceneCrunch, AnElementThatOutlivesASaveIsSavedAgain) {
  SceneCore core;
  fs::path folder = NewFolder("again");
  // Made outside the loop so that one material object serves both scenes and outlives the first
  // one together with its save.
  auto material = Make<Material>(core.get());
  material->SetMaterialDiffuseColor(0xFF00FF00u);
  for (const char* name : {"first.mrv", "second.mrv"}) {
    auto scene = Make<SceneGraph>(core.get());
    scene->SetSceneRoot(KindCastAs<Node>(scene->CreateElement(Kind::Node, "root")));
    auto* mesh = KindCastAs<Mesh>(scene->CreateElement(Kind::Mesh, "m"));
    SegmentBuilder segment(core.get());
    segment.AddBlock({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}});
    segment.SetFaces({0, 1, 2});
    segment->SetMaterial(material.get());
    auto frame = Make<MeshFrame>(core.get());
    Iterator* it = frame->GetFaceSegments(IteratorType::Edit);
    it->Append(static_cast<Element*>(segment.get()));
    frame->ReleaseFaceSegments(&it);
    AppendFrame(mesh, frame.get());
    scene->SetSaveFileName((folder / name).c_str());
    ASSERT_EQ(scene->Save(), 0) << name;
    // The index is only meaningful during a save. It must be back at -1 afterwards, or the next
    // scene would meet a number that belongs to the previous file.
    EXPECT_EQ(InterfaceOf<Crunch>(material.get())->GetSaveIndex(), -1) << name;

    auto loaded = Make<SceneGraph>(core.get());
    loaded->SetFileName((folder / name).c_str());
    ASSERT_EQ(loaded->Load(), 0) << name;
    auto* loadedMesh = KindCastAs<Mesh>(loaded->FindByName(Kind::Mesh, "m"));
    ASSERT_NE(loadedMesh, nullptr);
    // The at calls throw on an empty list, so a lost frame or segment fails the test instead of
    // reading out of bounds.
    auto* loadedSegment = KindCastAs<FaceSegment>(SegmentsOf(FramesOf(loadedMesh).at(0)).at(0));
    ASSERT_NE(loadedSegment->GetMaterial(), nullptr) << name;
    // Checking the colour as well as the pointer shows that the second file holds the material's
    // contents, not just a reference to it.
    EXPECT_EQ(loadedSegment->GetMaterial()->GetMaterialDiffuseColor(), 0xFF00FF00u) << name;
  }
}
