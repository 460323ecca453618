/*
 * Checks with GoogleTest what the SceneGraphUtil service builds, measures, picks, bakes and
 * doubles in a scene graph. Each test makes a UtilScene of its own, adds nodes and meshes, calls
 * the service and reads the stored elements back through helpers such as FrameAt, SegmentOf,
 * FloatsOf and IndicesOf. Tables of Case rows drive the tests whose inputs vary. PickScene extends
 * the fixture with a camera and a fake video device, BakeScene with a viewport, a light and one
 * triangle. The text tests also share the state behind TextFake(), which they set after the scene
 * is built and read after the call.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "core/Math3D.h"
#include "core/StringUtil.h"
#include "scene/Camera.h"
#include "scene/CameraFrame.h"
#include "scene/Light.h"
#include "scene/LightFrame.h"
#include "scene/Matrix.h"
#include "scene/Viewport.h"
#include "scene/ViewportFrame.h"
#include "tests/script/SceneGraphUtilTestSupport.h"

using namespace MRV2;
using namespace MRV2Test;

namespace {

// Single precision, so the cosine of kPiF / 2 comes out near -4e-8 rather than 0. Rotated values
// are therefore compared with a tolerance, through NearlyEqual or EXPECT_NEAR.
constexpr float kPiF = 3.1415927f;

// Turns a null name into an empty string, because building a std::string from a null pointer is
// undefined. The element must offer the Name interface, as the pointer is used unchecked.
std::string NameOf(Element* e) {
  const char* n = InterfaceOf<Name>(e)->GetName();
  return n ? n : "";
}

/// A unit square in the z = z0 plane facing +z: (0,1,2), (2,1,3).
MeshShape Quad(float z0, float half = 1.0f) {
  // The second argument is half the side, so the default square runs from -1 to 1 in x and y.
  MeshShape s;
  s.positions = {-half, -half, z0, half, -half, z0, -half, half, z0, half, half, z0};
  // In (0,1,2) the edges are (2h,0,0) and (0,2h,0), whose cross product points to +z, and (2,1,3)
  // turns the same way. The picking tests rely on this winding and reverse it to get a back face.
  s.indices = {0, 1, 2, 2, 1, 3};
  s.normals = {0, 0, 1, 0, 0, 1, 0, 0, 1, 0, 0, 1};
  return s;
}

}  // namespace

// --- The service itself ------------------------------------------------------

TEST(SceneGraphUtil, OneInstancePerCoreThatUnregistersItself) {
  UtilScene s;
  EXPECT_EQ(s.core->GetInstance(Kind::SceneGraphUtil), s.util.get());
  // Compared with a literal instead of Kind::SceneGraphUtil, so a renumbered enum fails here.
  EXPECT_EQ(s.util->GetKind(), 110);
  EXPECT_EQ(s.util->SetArgument(3), 1);
  EXPECT_EQ(s.util->GetInterface(1), nullptr);
  // The scene gives up its reference. The next line can hold only if the core's entry does not
  // keep the service alive by itself and is cleared when the service goes.
  s.util.Reset();
  EXPECT_EQ(s.core->GetInstance(Kind::SceneGraphUtil), nullptr);
}

// --- Construction ------------------------------------------------------------

TEST(SceneGraphUtil, CreateNodeFrames) {
  // Frame i is turned by (i + 1) * stepZ, so the first frame already carries one step: three
  // frames at pi/2 give pi/2, pi and 3pi/2. A count of zero or less still makes the node, only
  // without frames.
  struct Case {
    int frameCount;
    float stepZ;
    std::vector<float> angles;  // z rotation of each frame
  } cases[] = {
      {1, 0, {0}},
      {3, kPiF / 2, {kPiF / 2, kPiF, 3 * kPiF / 2}},
      {0, 1, {}},
      {-2, 1, {}},
  };
  for (const Case& c : cases) {
    UtilScene s;
    Node* node = s.util->CreateNode(s.scene.get(), "N", nullptr, 1, 2, 3, 0, 0, c.stepZ, c.frameCount);
    ASSERT_NE(node, nullptr);
    // A null parent puts the node under the scene's root.
    EXPECT_EQ(node->GetParent(), s.root);
    EXPECT_EQ(NameOf(node), "N");
    EXPECT_EQ(ListOf(s.scene.get(), Kind::Node).size(), 1u);
    ASSERT_EQ(FrameCount(node), static_cast<int>(c.angles.size())) << c.frameCount;
    for (size_t i = 0; i < c.angles.size(); ++i) {
      const float* m = FrameAt<Matrix>(node, static_cast<int>(i))->GetData();
      // The layout is for row vectors: the first two rows hold (cos, sin) and (-sin, cos), and the
      // translation 1, 2, 3 sits in elements 12 to 14, untouched by the rotation.
      const float expected[16] = {std::cos(c.angles[i]), std::sin(c.angles[i]), 0, 0, -std::sin(c.angles[i]),
                                  std::cos(c.angles[i]), 0, 0, 0, 0, 1, 0, 1, 2, 3, 1};
      EXPECT_TRUE(NearlyEqual(m, expected)) << "frame " << i << " of " << c.frameCount;
    }
  }
  UtilScene s;
  EXPECT_EQ(s.util->CreateNode(nullptr, "N", nullptr, 0, 0, 0, 0, 0, 0, 1), nullptr);
}

TEST(SceneGraphUtil, ViewportColours) {
  struct Case {
    // The three factories share one signature, so a pointer to member lets a single loop check
    // them. Of the values read below, only the minimum light and the background differ from row to
    // row.
    Viewport* (SceneGraphUtil::*make)(Node*);
    PackedColor minLight, background;
  } cases[] = {
      {&SceneGraphUtil::CreateViewport, 0x00000000, 0xFFFFFFFF},
      {&SceneGraphUtil::CreateViewportBlueGrey, 0x00606060, 0xFFD8E5FF},
      {&SceneGraphUtil::CreateViewportBlue, 0x00000000, 0xFFD8E5FF},
  };
  for (const Case& c : cases) {
    UtilScene s;
    Node* node = s.AddNode("V");
    Viewport* v = (s.util.get()->*c.make)(node);
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(v->GetNode(), node);
    auto* f = FrameAt<ViewportFrame>(v, 0);
    ASSERT_NE(f, nullptr);
    PackedColor colour = 0;
    EXPECT_EQ(*f->GetViewportMinLight(&colour), c.minLight);
    EXPECT_EQ(*f->GetViewportBackgroundColor(&colour), c.background);
    EXPECT_EQ(*f->GetViewportAmbientColor(&colour), 0u);
    EXPECT_EQ(*f->GetViewportMaxLight(&colour), 0xFFFFFFFFu);
    // None of the four starts at its expected value, so a getter that wrote nothing would fail the
    // comparison.
    float x = -1, y = -1, w = 0, h = 0;
    f->GetViewportOffset(&x, &y);
    f->GetViewportSize(&w, &h);
    EXPECT_EQ(std::vector<float>({x, y, w, h}), std::vector<float>({0, 0, 1, 1}));
    EXPECT_EQ(ListOf(s.scene.get(), Kind::Viewport).size(), 1u);
  }
}

TEST(SceneGraphUtil, CameraAndLightFrames) {
  UtilScene s;
  Node* node = s.AddNode("C");
  Node* target = s.AddNode("T");
  Camera* camera = s.util->CreateCamera(node, target, 0.8f);
  ASSERT_NE(camera, nullptr);
  EXPECT_EQ(camera->GetNode(), node);
  EXPECT_EQ(camera->GetCameraTarget(), target);
  EXPECT_EQ(camera->GetCameraMovableValue(), 1);
  float speed = 0;
  EXPECT_TRUE(camera->GetCameraParameter(1, &speed));
  EXPECT_FLOAT_EQ(speed, 0.5f);
  auto* cf = FrameAt<CameraFrame>(camera, 0);
  float nearClip = 0, farClip = 0;
  // A new camera carries -1 as its far plane. PickAtScreenPointRangeDeviceAndFar shows that
  // picking still hits with that value, while a far plane of 0 hits nothing.
  cf->GetClipPlanes(&nearClip, &farClip);
  EXPECT_FLOAT_EQ(nearClip, 8);
  EXPECT_FLOAT_EQ(farClip, -1);
  EXPECT_FLOAT_EQ(cf->GetCameraFOV(), 0.8f);

  Light* light = s.util->CreateLight(node, 1, 0.5f, 0.25f);
  ASSERT_NE(light, nullptr);
  auto* lf = FrameAt<LightFrame>(light, 0);
  float a0 = 0, a1 = 0, a2 = 0;
  lf->GetLightAttenuation(&a0, &a1, &a2);
  // 1, 0.5 and 0.25 are exact in binary floating point, so comparing the vectors with == is sound.
  EXPECT_EQ(std::vector<float>({a0, a1, a2}), std::vector<float>({1, 0.5f, 0.25f}));
  EXPECT_FLOAT_EQ(lf->GetLightRange(), 1e8f);
  EXPECT_FLOAT_EQ(lf->GetLightDiffuseColor().g, 1);
  EXPECT_FLOAT_EQ(lf->GetLightAmbientColor().r, 0);
  EXPECT_EQ(ListOf(s.scene.get(), Kind::Camera).size(), 1u);
  EXPECT_EQ(ListOf(s.scene.get(), Kind::Light).size(), 1u);
}

TEST(SceneGraphUtil, TextureOfAMissingFileIsAOnePixelPlaceholder) {
  UtilScene s;
  EXPECT_EQ(s.util->CreateTexture(nullptr, "x.png"), nullptr);
  auto fragment = Make<TextureFragment>(s.core.get());
  // A path that cannot be read still yields a texture, attached to the fragment and holding a 1 x
  // 1 bitmap as its first frame. Callers get a usable texture even for a bad path; only a null
  // fragment, as above, gives null.
  Texture* texture = s.util->CreateTexture(fragment.get(), "/nonexistent/picture.png");
  ASSERT_NE(texture, nullptr);
  EXPECT_EQ(fragment->GetTexture(), texture);
  EXPECT_TRUE(texture->GetTextureFlag());
  EXPECT_FALSE(texture->GetHasAlpha());
  auto* bitmap = FrameAt<Bitmap>(texture, 0);
  ASSERT_NE(bitmap, nullptr);
  EXPECT_EQ(bitmap->GetBitmapWidth(), 1);
  EXPECT_EQ(bitmap->GetBitmapHeight(), 1);
  EXPECT_EQ(bitmap->GetPixelFormat(), 6);
  EXPECT_FALSE(bitmap->GetBitmapExternal());
  EXPECT_TRUE(bitmap->GetBitmapMipMap());
  EXPECT_TRUE(ListOf(s.scene.get(), Kind::Bitmap).empty()) << "joins no scene list";
}

TEST(SceneGraphUtil, MaterialPresets) {
  struct Case {
    int preset;
    PackedColor ambient, diffuse, emissive, specular;
    bool specularOn;
    // A power of -1 in a row means that the preset leaves the power alone; the check below then
    // compares with a fresh material instead of the number.
    float power, transparency;
  } cases[] = {
      {0, 0xFF262524, 0xFF595754, 0xFF999691, 0xFF000000, false, 60, 1},
      {1, 0xFFA0A0A0, 0xFFFFFFFF, 0xFF606060, 0x00000000, true, -1, 1},
      {2, 0xFFFFFFFF, 0xFFFFFFFF, 0xFF808080, 0x00000000, true, -1, 1},
      {3, 0xFF000000, 0xFF000000, 0x00000000, 0x00000000, false, -1, 1},
      {4, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0x00000000, false, -1, 1},
      {5, 0xFF000000, 0xFF000000, 0xFF00FF00, 0x00000000, false, -1, 1},
      {6, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFA0A0A0, 0x00000000, false, -1, 1},
      {7, 0xFF000000, 0xFF000000, 0xFFD8D5CD, 0xFF000000, false, 60, 1},
      {8, 0xFFFFFFFF, 0xFFFFFFFF, 0xFF808080, 0x00000000, false, -1, 0.5f},
      {9, 0x00000000, 0xFF000000, 0x00000000, 0x00000000, false, -1, 0.35f},
  };
  UtilScene s;
  // An untouched material serves as the yardstick, so the test does not have to repeat the
  // engine's default power and colours.
  auto defaults = Make<Material>(s.core.get());
  for (const Case& c : cases) {
    Node* node = s.AddNode("M");
    MeshShape two = Quad(0);
    Mesh* mesh = s.AddMesh(node, two);
    // A second face segment in the first frame gets the same material.
    auto* frame = FrameAt<MeshFrame>(mesh, 0);
    // The preset has to reach every segment of the first frame, not just the one that AddMesh
    // made, so both are checked against the returned material.
    auto* second = static_cast<FaceSegment*>(s.core->Create(Kind::FaceSegment, 0));
    Iterator* it = frame->GetFaceSegments(IteratorType::Edit);
    it->Append(second);
    frame->ReleaseFaceSegments(&it);
    Material* m = s.util->ApplyMaterialPreset(c.preset, mesh);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(SegmentOf(mesh)->GetMaterial(), m);
    EXPECT_EQ(second->GetMaterial(), m);
    EXPECT_EQ(m->GetMaterialAmbientColor(), c.ambient) << c.preset;
    EXPECT_EQ(m->GetMaterialDiffuseColor(), c.diffuse) << c.preset;
    EXPECT_EQ(m->GetMaterialEmissiveColor(), c.emissive) << c.preset;
    EXPECT_EQ(m->GetMaterialSpecularColor(), c.specular) << c.preset;
    // The flag is compared only for presets above 2, so changing specularOn in rows 0 to 2 has no
    // effect on the result.
    if (c.preset > 2) EXPECT_EQ(m->GetSpecularEnabled(), c.specularOn) << c.preset;
    EXPECT_FLOAT_EQ(m->GetMaterialPower(), c.power < 0 ? defaults->GetMaterialPower() : c.power) << c.preset;
    EXPECT_FLOAT_EQ(m->GetMaterialTransparency(), c.transparency) << c.preset;
  }
  // An unknown preset leaves a default material.
  Mesh* mesh = s.AddMesh(s.AddNode("D"), Quad(0));
  Material* m = s.util->ApplyMaterialPreset(12, mesh);
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(m->GetMaterialDiffuseColor(), defaults->GetMaterialDiffuseColor());
  EXPECT_EQ(m->GetMaterialEmissiveColor(), defaults->GetMaterialEmissiveColor());
  // Without frames nothing is made.
  auto bare = Make<Mesh>(s.core.get());
  EXPECT_EQ(s.util->ApplyMaterialPreset(1, bare.get()), nullptr);
  LiveElements live;  // after the mesh made its frame list
  EXPECT_EQ(s.util->ApplyMaterialPreset(1, bare.get()), nullptr);
  EXPECT_EQ(live.Delta(), 0);
}

TEST(SceneGraphUtil, ColourMaterialChannelsWrap) {
  UtilScene s;
  // The first three numbers are the colour, the next four scale it for ambient, diffuse, emissive
  // and specular, and the last is the power.
  Ref<Material> m(s.util->CreateColorMaterial(1, 0.5f, 0, 0.2f, 1, 0, 2, 10));
  ASSERT_TRUE(m);
  // Each channel is colour * factor * 255, cut to an integer: red 1 * 0.2 * 255 = 51 = 0x33, green
  // 0.5 * 0.2 * 255 = 25.5, which becomes 25 = 0x19.
  EXPECT_EQ(m->GetMaterialAmbientColor(), 0xFF331900u);
  EXPECT_EQ(m->GetMaterialDiffuseColor(), 0xFFFF7F00u);
  EXPECT_EQ(m->GetMaterialEmissiveColor(), 0xFF000000u);
  // With a factor of 2, red reaches 510 = 0x1FE, and only the low byte 0xFE is kept: channels wrap
  // instead of stopping at 255. Green is 0.5 * 2 * 255 = 255 = 0xFF.
  EXPECT_EQ(m->GetMaterialSpecularColor(), 0xFFFEFF00u);
  EXPECT_TRUE(m->GetSpecularEnabled());
  EXPECT_FLOAT_EQ(m->GetMaterialPower(), 10);
  // Converting NaN or infinity straight to an integer is undefined in C++, so this call checks
  // that such colours still produce a material. The channel values are left open. The specular
  // factor of 0 is what switches specular off.
  Ref<Material> odd(s.util->CreateColorMaterial(NAN, INFINITY, -1, 1, 1, 1, 0, 1));
  ASSERT_TRUE(odd);
  EXPECT_FALSE(odd->GetSpecularEnabled());
}

TEST(SceneGraphUtil, UniqueNames) {
  // The search starts one past the number of nodes that match "Tree*", ignoring case. "Tree",
  // "tree7" and "Tree1" are three matches, so 4 is tried first and is free. With "Tree1" and
  // "tree3" it starts at 3, finds "tree3" taken and moves on to 4.
  struct Case {
    std::vector<const char*> nodes;
    const char* expected;
  } cases[] = {
      {{"Tree", "tree7", "Tree1"}, "Tree4"},
      {{"Tree1", "tree3"}, "Tree4"},
      {{}, "Tree1"},
      {{"Other"}, "Tree1"},
  };
  for (const Case& c : cases) {
    UtilScene s;
    for (const char* n : c.nodes) s.AddNode(n);
    auto name = Make<String>(s.core.get());
    name->Set("Tree");
    s.util->MakeUniqueName(name.get());
    EXPECT_STREQ(name->GetText(), c.expected);
  }
  UtilScene s;
  auto name = Make<String>(s.core.get());
  s.util->MakeUniqueName(name.get());  // no text: nothing happens
  EXPECT_EQ(name->GetText(), nullptr);
}

// The name MakeUniqueName has always chosen: the count of node names that
// "base*" matches, then the first of the next hundred numbers whose name no
// node has (ASCII case aside), each walk of the nodes made afresh.
std::string ReferenceUniqueName(StringUtil* strings, const std::vector<std::string>& nodes, const std::string& base) {
  // The base goes into the pattern as it is, so a * inside it also acts as a wildcard: for "T*e"
  // the pattern is "T*e*", which counts "Tree" as well.
  const std::string pattern = base + "*";
  int matching = 0;
  // Both string helpers answer 0 for a match, in the manner of strcmp.
  for (const std::string& n : nodes)
    if (strings->MatchWildcard(n.c_str(), pattern.c_str()) == 0) ++matching;
  // At most one hundred numbers are tried, counting from the number of matches plus one. Smaller
  // free numbers are never considered.
  for (int k = matching + 1; k <= matching + 100; ++k) {
    // Room for five characters and the terminator; the 5 passed below has to stay one less than
    // this size.
    char number[6];
    strings->FormatInt(k, number, 5);
    const std::string candidate = base + number;
    bool taken = false;
    for (const std::string& n : nodes)
      if (strings->CompareNoCase(n.c_str(), candidate.c_str()) == 0) taken = true;
    if (!taken) return candidate;
  }
  // With all hundred candidates taken, the base comes back without a number.
  return base;
}

TEST(SceneGraphUtil, UniqueNamesChooseAsTheyAlwaysHave) {
  // "Tree" and Tree1 to Tree201 make 202 matches, so the search opens at 203, which is free.
  std::vector<std::string> hundredTaken{"Tree"};
  for (int k = 1; k <= 201; ++k) hundredTaken.push_back("Tree" + std::to_string(k));
  // Because the count sets the start, gaps are not filled: "Tree", "Tree1", "Tree3" and "Tree4"
  // are four matches, so the answer is Tree5 although Tree2 is free. An empty base matches every
  // node, so four nodes give "5". Rows with wildcard characters or bytes beyond ASCII leave the
  // answer to the reference, since it hangs on how StringUtil matches and folds case.
  struct Case {
    std::string base;
    std::vector<std::string> nodes;
    const char* expected;  // null: as the reference chooses
  } cases[] = {
      {"Tree", {"TREE", "tree2", "Tree2x", "Tree02", "xTree3", "Tree 4"}, "Tree6"},
      {"Tree", {"Tree1", "Tree2", "TREE3", "tree4"}, "Tree5"},
      {"Tree", {"Tree", "tree2"}, "Tree3"},
      {"Tree", {"Tree", "Tree1", "Tree3", "Tree4"}, "Tree5"},
      {"Tree", {"Tree5", "Tree6", "Tree7", "Tree8", "Other"}, "Tree9"},
      {"Tree", hundredTaken, "Tree203"},
      {"(u1.mrv)", {"(U1.MRV)", "(u1.mrv)1", "(u1.mrv)3", "(u1.mrv)2"}, "(u1.mrv)5"},
      {"", {"a", "1", "2", "b3"}, "5"},
      {"T*e", {"Tree", "T*e1", "The", "T*E2", "Te"}, nullptr},
      {"*", {"*1", "x", "*2"}, nullptr},
      {"a*", {"a*1", "ab", "A*2", "a*"}, nullptr},
      {"\xc4x", {"\xc4x1", "\xe4x2", "\xc4X3", "\xc4xz"}, nullptr},
      {"Tree", {"Tree1", "Tree99999", "Tree100000", "Tree12345"}, nullptr},
  };
  for (const Case& c : cases) {
    UtilScene s;
    Ref<StringUtil> strings = Ref<StringUtil>::Adopt(AcquireInstanceAs<StringUtil>(s.core.get()));
    ASSERT_TRUE(strings);
    for (const std::string& n : c.nodes) s.AddNode(n.c_str());
    auto name = Make<String>(s.core.get());
    name->Set(c.base.c_str());
    s.util->MakeUniqueName(name.get());
    const std::string expected = c.expected ? c.expected : ReferenceUniqueName(strings.get(), c.nodes, c.base);
    EXPECT_EQ(name->GetText(), expected) << "base " << c.base;
    // In rows with a literal this holds the reference to the table as well, so a slip in
    // ReferenceUniqueName cannot go unnoticed.
    EXPECT_EQ(name->GetText(), ReferenceUniqueName(strings.get(), c.nodes, c.base)) << "base " << c.base;
  }
}

TEST(SceneGraphUtil, UniqueNamesOfManyMergesChooseAsTheyAlwaysHave) {
  // Roots of merged levels named after their files, in an order that mixes
  // files and the case of their names, with nodes of other names between.
  UtilScene s;
  Ref<StringUtil> strings = Ref<StringUtil>::Adopt(AcquireInstanceAs<StringUtil>(s.core.get()));
  ASSERT_TRUE(strings);
  // The bases overlap: "(u1.mrv)1" is also a name generated from "(u1.mrv)", and "(U1.MRV)"
  // differs from it only in case. Nodes named for one base therefore count towards another.
  const char* bases[] = {"(u1.mrv)", "(U1.MRV)", "(u2.mrv)", "(u1.mrv)1", "(chain.mrv)"};
  // Mirrors the names added to the scene, in order. Each AddNode below needs its push_back, or the
  // reference would count other nodes than the service does.
  std::vector<std::string> nodes;
  for (int merge = 0; merge < 400; ++merge) {
    // 7 leaves 2 modulo 5, so the bases come in the order 0, 2, 4, 1, 3 and each is used once in
    // every five merges.
    const std::string base = bases[(merge * 7) % 5];
    auto name = Make<String>(s.core.get());
    name->Set(base.c_str());
    s.util->MakeUniqueName(name.get());
    // Stops at the first difference, because the chosen name goes back into the scene and a wrong
    // one would upset all later merges.
    ASSERT_EQ(name->GetText(), ReferenceUniqueName(strings.get(), nodes, base)) << "merge " << merge;
    s.AddNode(name->GetText());
    nodes.push_back(name->GetText());
    if (merge % 3 == 0) {
      s.AddNode("part");
      nodes.push_back("part");
    }
  }
  // A few chosen names as they come, for a reader of this test.
  EXPECT_EQ(nodes[0], "(u1.mrv)1");
}

TEST(SceneGraphUtil, GetOrCreateAnswersWhatExists) {
  UtilScene s;
  auto mesh = Make<Mesh>(s.core.get());
  // The calls go down the graph, each working inside what the one before returned: frame, face
  // segment, vertex segment and texture fragment, then their arrays, texture and bitmap. An answer
  // is confirmed by a second call that must return the same pointer, or by the owner's own getter.
  MeshFrame* frame = s.util->GetOrCreateMeshFrame(mesh.get());
  ASSERT_NE(frame, nullptr);
  EXPECT_EQ(s.util->GetOrCreateMeshFrame(mesh.get()), frame);
  FaceSegment* segment = s.util->GetOrCreateFaceSegment(frame);
  EXPECT_EQ(s.util->GetOrCreateFaceSegment(frame), segment);
  VertexSegment* vs = s.util->GetOrCreateVertexSegment(segment);
  EXPECT_EQ(s.util->GetOrCreateVertexSegment(segment), vs);
  TextureFragment* fragment = s.util->GetOrCreateTextureFragment(segment);
  EXPECT_EQ(s.util->GetOrCreateTextureFragment(segment), fragment);
  PositionArray* p = s.util->GetOrCreatePositionArray(vs);
  EXPECT_EQ(s.util->GetOrCreatePositionArray(vs), p);
  EXPECT_EQ(vs->GetPositionArray(), p);
  NormalArray* n = s.util->GetOrCreateNormalArray(vs);
  EXPECT_EQ(s.util->GetOrCreateNormalArray(vs), n);
  ColorArray* c = s.util->GetOrCreateColorArray(segment);
  EXPECT_EQ(segment->GetColorArray(), c);
  UVArray* uv = s.util->GetOrCreateUVArray(fragment);
  EXPECT_EQ(fragment->GetUVArray(), uv);
  Texture* t = s.util->GetOrCreateTexture(fragment);
  EXPECT_EQ(fragment->GetTexture(), t);
  Bitmap* b = s.util->GetOrCreateBitmap(t);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(s.util->GetOrCreateBitmap(t), b);
  // Counting starts when everything already exists, so a delta of 0 shows that asking again leaves
  // no new element behind. The pointer comparison alone would not catch a leaked spare.
  LiveElements live;
  EXPECT_EQ(s.util->GetOrCreateBitmap(t), b);
  EXPECT_EQ(live.Delta(), 0);
  // The bitmap is stored as the texture's frame, so a repeated call that added another would show
  // up here.
  EXPECT_EQ(FrameCount(t), 1);
}

TEST(SceneGraphUtil, NodeMatrices) {
  UtilScene s;
  Node* node = s.util->CreateNode(s.scene.get(), "R", nullptr, 5, 6, 7, 0, 0, 0.5f, 2);
  // Frame 0 already stands at 0.5 radians from CreateNode. The elements checked below are those of
  // pi/2 alone, so the call replaces the rotation instead of adding to it, and it leaves the
  // translation of 5 in element 12.
  s.util->SetRotation(node, 0, 0, kPiF / 2);
  const float* m = FrameAt<Matrix>(node, 0)->GetData();
  EXPECT_NEAR(m[0], 0, 1e-6);
  EXPECT_NEAR(m[1], 1, 1e-6);
  EXPECT_EQ(m[12], 5);
  // Unlike the rotation check, which looks at frame 0 only, this one expects both frames to be the
  // identity, translation included.
  s.util->ResetMatrices(node);
  for (int f = 0; f < 2; ++f) EXPECT_TRUE(NearlyEqual(FrameAt<Matrix>(node, f)->GetData(), Identity().data()));
  // A null node has to be ignored by these three calls; getting past them without a crash is the
  // whole check.
  s.util->SetRotation(nullptr, 1, 2, 3);
  s.util->ResetMatrices(nullptr);
  s.util->LookAt(nullptr, 1, 2, 3);
  FrameAt<Matrix>(node, 0)->SetData(Translate(0, 0, 10).data());
  // The target lies 5 units to the side at the node's own y and z, so facing it must change the
  // rotation part of a matrix that so far is a pure translation.
  s.util->LookAt(node, 5, 0, 10);
  m = FrameAt<Matrix>(node, 0)->GetData();
  EXPECT_EQ(m[14], 10) << "the translation stays";
  EXPECT_FALSE(NearlyEqual(m, Translate(0, 0, 10).data()));
}

// --- Primitive meshes --------------------------------------------------------

TEST(SceneGraphUtil, BoxTrianglesFaceOutwards) {
  UtilScene s;
  Node* node = s.AddNode("B");
  // Minimum and maximum per axis: x from -1 to 1, y from -2 to 2, z from -3 to 3. The box is
  // centred on the origin, which the outward test below depends on.
  const float box[6] = {-1, 1, -2, 2, -3, 3};
  Mesh* first = s.util->GenerateBox(node, box);
  ASSERT_NE(first, nullptr);
  // The second call replaces the mesh that first points to, so first must not be used from here
  // on.
  Mesh* mesh = s.util->GenerateBox(node, box);
  ASSERT_NE(mesh, nullptr);
  EXPECT_EQ(ListOf(s.scene.get(), Kind::Mesh).size(), 1u) << "a second call replaces the first mesh";
  EXPECT_EQ(s.util->FindMesh(node), mesh);
  FaceSegment* segment = SegmentOf(mesh);
  VertexSegment* vs = VerticesOf(segment);
  std::vector<float> p = FloatsOf(vs->GetPositionArray(), 3), n = FloatsOf(vs->GetNormalArray(), 3);
  // Twelve triangles with three vertices of three floats each. No vertex is shared, as each face
  // needs its own normal, so there are 36 indices that end at 35.
  ASSERT_EQ(p.size(), 108u);
  EXPECT_EQ(std::vector<float>(p.begin(), p.begin() + 9), std::vector<float>({-1, 2, -3, 1, 2, -3, 1, -2, -3}));
  EXPECT_EQ(std::vector<float>(n.begin(), n.begin() + 3), std::vector<float>({0, 0, -1}));
  // For a box around the origin, a normal points outwards exactly when its dot product with the
  // triangle's centre is positive. The first triangle has its centre at (1/3, 2/3, -3) and the
  // normal (0, 0, -1), which gives 3.
  for (int t = 0; t < 12; ++t) {
    float centre[3] = {0, 0, 0};
    for (int k = 0; k < 3; ++k)
      for (int a = 0; a < 3; ++a) centre[a] += p[9 * t + 3 * k + a] / 3;
    EXPECT_GT(centre[0] * n[9 * t] + centre[1] * n[9 * t + 1] + centre[2] * n[9 * t + 2], 0) << "triangle " << t;
  }
  std::vector<uint16_t> indices = IndicesOf(segment->GetFaceArray());
  ASSERT_EQ(indices.size(), 36u);
  EXPECT_EQ(indices[35], 35);
  EXPECT_EQ(segment->GetMaterial()->GetMaterialAmbientColor(), 0xFF888888u);
  EXPECT_FLOAT_EQ(segment->GetMaterial()->GetMaterialPower(), 11.31f);
}

TEST(SceneGraphUtil, PyramidAngleClampsAt90) {
  UtilScene s;
  Node* a = s.AddNode("A");
  Node* b = s.AddNode("B");
  std::vector<float> pa = FloatsOf(VerticesOf(SegmentOf(s.util->GeneratePyramid(a, 120, 2)))->GetPositionArray(), 3);
  std::vector<float> pb = FloatsOf(VerticesOf(SegmentOf(s.util->GeneratePyramid(b, 90, 2)))->GetPositionArray(), 3);
  ASSERT_EQ(pa.size(), 54u);
  // 120 is clamped to 90, after which both calls do the same arithmetic on the same numbers, so
  // exact equality is right even for floats.
  EXPECT_EQ(pa, pb);
  EXPECT_NEAR(pa[0], 2, 1e-5);   // K1.x = r = length
  EXPECT_NEAR(pa[2], 0, 1e-5);   // h nearly 0
  EXPECT_EQ(std::vector<float>(pa.begin() + 3, pa.begin() + 6), std::vector<float>({0, 0, 0}));  // apex
}

TEST(SceneGraphUtil, SphereRingsAndStrip) {
  // A sphere of n rings has two poles and n rings of 2n points, 2 + 2n * n vertices. One ring is
  // raised to two. 500 is cut to 181, the most that 16-bit indices can address: 181 gives 65,524
  // vertices, 182 would give 66,250. Each pole takes 4n indices and each of the n - 1 bands 12n,
  // so three rings need 12 + 72 + 12. An index count of 0 skips that comparison.
  struct Case {
    int rings;
    size_t vertices, indices;
  } cases[] = {{1, 10, 40}, {2, 10, 40}, {3, 20, 12 + 72 + 12}, {500, 2 + 2 * 181 * 181, 0}};
  for (const Case& c : cases) {
    UtilScene s;
    Node* node = s.AddNode("S");
    s.util->GenerateSphere(node, 2, c.rings, 0xFF112233);
    Mesh* mesh = s.util->FindMesh(node);
    ASSERT_NE(mesh, nullptr);
    FaceSegment* segment = SegmentOf(mesh);
    // Argument 1 marks the face array as a strip; the picking tests use 2 for a line list.
    EXPECT_EQ(segment->GetFaceArray()->GetArgument(), 1);
    std::vector<float> p = FloatsOf(VerticesOf(segment)->GetPositionArray(), 3);
    EXPECT_EQ(p.size() / 3, c.vertices) << c.rings;
    std::vector<uint16_t> idx = IndicesOf(segment->GetFaceArray());
    if (c.indices) EXPECT_EQ(idx.size(), c.indices) << c.rings;
    for (uint16_t i : idx) ASSERT_LT(i, p.size() / 3);
    EXPECT_EQ(segment->GetMaterial()->GetMaterialDiffuseColor(), 0xFF112233u);
  }
  UtilScene s;
  s.util->GenerateSphere(nullptr, 1, 3, 0);
  EXPECT_TRUE(ListOf(s.scene.get(), Kind::Mesh).empty());
}

TEST(SceneGraphUtil, SphereStripsAtTwoRings) {
  // Each band's six indices close on the upper ring's own vertex, and on
  // the ring's first vertex at the seam.
  UtilScene s;
  Node* sphere = s.AddNode("S");
  s.util->GenerateSphere(sphere, 1, 2, 0xFFFFFFFF);
  ASSERT_NE(s.util->FindMesh(sphere), nullptr);
  // Vertex 0 is the top pole, 2 to 5 the upper ring, 6 to 9 the lower ring and 1 the bottom pole.
  // Repeated indices such as 0, 2, 0 form triangles without area, which carry the strip from one
  // part to the next.
  EXPECT_EQ(IndicesOf(SegmentOf(s.util->FindMesh(sphere))->GetFaceArray()),
            (std::vector<uint16_t>{0, 2, 0, 3, 0, 4, 0, 5, 2, 6, 3, 6, 3, 6, 3, 7, 4, 7, 4, 7,
                                   4, 8, 5, 8, 5, 8, 5, 9, 2, 9, 2, 6, 7, 1, 8, 1, 9, 1, 6, 1}));
  Mesh* sky = s.util->GenerateSkySphere(s.AddNode("Sky"), 1, 2, nullptr, 0);
  ASSERT_NE(sky, nullptr);
  // A sky ring has five vertices here, one more than its four segments, and there are no poles.
  // The last band therefore ends on 4 and 9 instead of going back to 0 and 5, which lets the seam
  // have texture coordinates of its own.
  EXPECT_EQ(IndicesOf(SegmentOf(sky)->GetFaceArray()),
            (std::vector<uint16_t>{0, 5, 1, 5, 1, 5, 1, 6, 2, 6, 2, 6, 2, 7, 3, 7, 3, 7, 3, 8, 4, 8, 4, 9}));
}

TEST(SceneGraphUtil, SkySphereMapping) {
  UtilScene s;
  Node* node = s.AddNode("Sky");
  Mesh* mesh = s.util->GenerateSkySphere(node, 10, 3, "/nonexistent/sky.jpg", 2);
  ASSERT_NE(mesh, nullptr);
  FaceSegment* segment = SegmentOf(mesh);
  // Three rings of seven vertices, six segments plus the extra one at the seam. Two bands of six
  // segments with six indices each give the 72 below.
  EXPECT_EQ(FloatsOf(VerticesOf(segment)->GetPositionArray(), 3).size(), 21u * 3);
  EXPECT_EQ(IndicesOf(segment->GetFaceArray()).size(), 72u);
  Iterator* it = segment->GetTextureFragments(IteratorType::Read);
  it->First();
  auto* fragment = static_cast<TextureFragment*>(it->GetCurrent());
  segment->ReleaseTextureFragments(&it);
  ASSERT_NE(fragment, nullptr);
  std::vector<float> uv = FloatsOf(fragment->GetUVArray(), 2);
  ASSERT_EQ(uv.size(), 42u);
  // Vertex 7 is the first of ring 1 and vertex 14 the first of ring 2; with two floats per vertex,
  // the + 1 selects v. Evenly spaced rings would give 0.5 in the middle, so the value shows that v
  // is remapped.
  EXPECT_NEAR(uv[2 * 7 + 1], 0.8466f, 1e-4) << "ring 1 at v = 0.5";
  EXPECT_NEAR(uv[2 * 14 + 1], 0.9950f, 1e-4) << "bottom ring";
  EXPECT_NE(fragment->GetTexture(), nullptr);
  EXPECT_FLOAT_EQ(FrameAt<Bitmap>(fragment->GetTexture(), 0)->GetBitmapCompression(), 0.03f);
  // One ring: vertices at the top and no faces, nothing undefined.
  Node* single = s.AddNode("One");
  Mesh* one = s.util->GenerateSkySphere(single, 10, 1, nullptr, 0);
  EXPECT_EQ(IndicesOf(SegmentOf(one)->GetFaceArray()).size(), 0u);
  for (float v : FloatsOf(VerticesOf(SegmentOf(one))->GetPositionArray(), 3)) EXPECT_TRUE(std::isfinite(v));
}

TEST(SceneGraphUtil, GridQuadsJoinOneMesh) {
  UtilScene s;
  Node* node = s.AddNode("G");
  // At a cell size of 4 the side of length 10 becomes two cells and the side of length 3 one, so
  // there are 3 * 2 = 6 vertices and four triangles. The normal is (0,0,3) x (10,0,0), which
  // points to +y.
  s.util->AppendGridQuad(s.scene.get(), node, 0, 0, 0, 10, 0, 0, 0, 0, 3, 0, 0, 3, 4);
  Mesh* mesh = s.util->FindMesh(node);
  ASSERT_NE(mesh, nullptr);
  FaceSegment* segment = SegmentOf(mesh);
  VertexSegment* vs = VerticesOf(segment);
  std::vector<float> n = FloatsOf(vs->GetNormalArray(), 3);
  ASSERT_EQ(n.size(), 18u);
  EXPECT_NEAR(n[1], 1, 1e-6);
  EXPECT_EQ(IndicesOf(segment->GetFaceArray()),
            std::vector<uint16_t>({0, 1, 2, 2, 1, 3, 2, 3, 4, 4, 3, 5}));
  // The second quad goes into the same segment, so its indices must be moved on by the six
  // vertices already there: index 12 is 6, not 0.
  s.util->AppendGridQuad(s.scene.get(), node, 10, 0, 0, 20, 0, 0, 0, 0, 3, 0, 0, 3, 4);
  std::vector<uint16_t> idx = IndicesOf(segment->GetFaceArray());
  ASSERT_EQ(idx.size(), 24u);
  EXPECT_EQ(idx[12], 6);
  EXPECT_EQ(FloatsOf(vs->GetPositionArray(), 3).size(), 36u);
  EXPECT_EQ(ListOf(s.scene.get(), Kind::Mesh).size(), 1u);

  // Sides of 0.1 or less, and cell sizes that are not positive and finite,
  // build nothing.
  const float cells[] = {0.0f, -1.0f, NAN, INFINITY};
  for (float cell : cells) {
    s.util->AppendGridQuad(s.scene.get(), node, 0, 0, 0, 10, 0, 0, 0, 0, 3, 0, 0, 3, cell);
    EXPECT_EQ(IndicesOf(segment->GetFaceArray()).size(), 24u) << cell;
  }
  s.util->AppendGridQuad(s.scene.get(), node, 0, 0, 0, 0.1f, 0, 0, 0, 0, 3, 0, 0, 3, 1);
  EXPECT_EQ(IndicesOf(segment->GetFaceArray()).size(), 24u);
  // Sides too long for floats would give a normal (v x (p1 - p0)) or a
  // corner (p0 + v) that is not finite: such a quad is dropped.
  s.util->AppendGridQuad(s.scene.get(), node, 0, 0, 0, 3.0e38f, 0, 0, 0, 0, 3, 0, 0, 3, 4);
  // This is the corner case: 3.0e38 + 3.0e38 passes the largest float, about 3.4e38. In the call
  // above, each side is finite but their cross product, 3 * 3.0e38, is not.
  s.util->AppendGridQuad(s.scene.get(), node, 3.0e38f, 0, 0, 3.0e38f, 1, 0, 3.0e38f, 0, 0, 0, 0, 3, 4);
  for (float value : FloatsOf(vs->GetNormalArray(), 3)) ASSERT_TRUE(std::isfinite(value));
  for (float value : FloatsOf(vs->GetPositionArray(), 3)) ASSERT_TRUE(std::isfinite(value));
  EXPECT_EQ(IndicesOf(segment->GetFaceArray()).size(), 24u);

  // A quad that would pass 65,536 vertices is not added.
  for (int i = 0; i < 7; ++i) s.util->AppendGridQuad(s.scene.get(), node, 0, 0, 0, 1000, 0, 0, 0, 0, 1000, 0, 0, 1000, 1);
  const int count = vs->GetPositionArray()->GetCount();
  EXPECT_LE(count, 65536);
  // Each side is cut into at most 100 cells, so one quad adds 101 * 101 = 10,201 vertices. With
  // the 12 from before, six quads reach 61,218; the seventh would reach 71,419 and is dropped
  // whole.
  EXPECT_EQ(count, 12 + 6 * 101 * 101);
  for (uint16_t i : IndicesOf(segment->GetFaceArray())) ASSERT_LT(i, count);
}

TEST(SceneGraphUtil, TextureCoordinatesFromABox) {
  UtilScene s;
  MeshShape shape;
  shape.positions = {0, 0, 0, 2, 0, 0, 1, 4, 0};
  shape.indices = {0, 1, 2};
  Mesh* mesh = s.AddMesh(s.AddNode("U"), shape);
  const float box[6] = {0, 2, 0, 4, 0, 0};
  struct Case {
    // Axes count from 1 for x, and a negative axis mirrors the coordinate. The value is the
    // distance from the box minimum divided by the box size on that axis: x = 1 in a box from 0 to
    // 2 gives 0.5, or -0.5 for axis -1.
    int axisU, axisV;
    std::vector<float> uv;
  } cases[] = {
      {-1, 2, {0, 0, -1, 0, -0.5f, 1}},
      {1, 5, {0, 0, 1, 0, 0.5f, 1}},  // 5 wraps to y
      {1, 3, {0, 0, 1, 0, 0.5f, 0}},  // no extent along z: 0
  };
  for (const Case& c : cases) {
    EXPECT_EQ(s.util->GenerateUVs(mesh, box, c.axisU, c.axisV), 0);
    Iterator* it = SegmentOf(mesh)->GetTextureFragments(IteratorType::Read);
    // The rows share one mesh, so a count of 1 on each pass shows that the first layer is filled
    // again rather than another one added.
    ASSERT_EQ(it->GetCount(), 1);
    it->First();
    auto* fragment = static_cast<TextureFragment*>(it->GetCurrent());
    SegmentOf(mesh)->ReleaseTextureFragments(&it);
    EXPECT_EQ(FloatsOf(fragment->GetUVArray(), 2), c.uv) << c.axisU << " " << c.axisV;
  }
  // Kept so that the check after the call can tell an untouched array from a replaced one, which
  // the return value of 0 would not show.
  UVArray* before = s.util->GetOrCreateUVArray(s.util->GetOrCreateTextureFragment(SegmentOf(mesh)));
  EXPECT_EQ(s.util->GenerateUVs(mesh, box, 0, 2), 0);
  EXPECT_EQ(s.util->GetOrCreateTextureFragment(SegmentOf(mesh))->GetUVArray(), before) << "axis 0 changes nothing";
  EXPECT_EQ(s.util->GenerateUVs(nullptr, box, 1, 2), 1);

  EXPECT_EQ(s.util->SetUVScaleMatrix(mesh, box, -1, 2, 0.5f, 2), 0);
  const float* m = s.util->GetOrCreateTextureFragment(SegmentOf(mesh))->GetUVMatrix()->GetData();
  // Box size divided by the given tile size: 2 / 0.5 = 4 along x and 4 / 2 = 2 along y. The minus
  // sign of axis -1 does not reach the scale.
  EXPECT_FLOAT_EQ(m[0], 4);
  EXPECT_FLOAT_EQ(m[5], 2);
  EXPECT_FLOAT_EQ(m[15], 1);
  EXPECT_EQ(s.util->SetUVScaleMatrix(nullptr, box, 1, 2, 1, 1), 1);
}

// --- Picking -----------------------------------------------------------------

namespace {

/// A scene seen through a camera at the origin looking down -z, with a
/// 64 x 48 device.
struct PickScene : UtilScene {
  // Without a device, or with another far plane, the scene stays the same otherwise, so a failed
  // pick can be put down to that one setting.
  explicit PickScene(bool device = true, float farClip = -1) {
    cameraNode = AddNode("Cam");
    Camera* camera = util->CreateCamera(cameraNode, nullptr, kPiF / 2);
    FrameAt<CameraFrame>(camera, 0)->SetClipPlanes(8, farClip);
    scene->SetCurrentCamera(camera);
    if (device) {
      // Held as a member, so the device outlives each pick made through the fixture, and it is
      // destroyed before the UtilScene base that owns the core.
      driver = Ref<VideoDriver>(new FakeDriver(core.get()));
      core->SetInstance(Kind::VideoDriver, driver.get());
    }
  }
  // Takes a fresh mesh iterator and gives it back to the scene before returning, so meshes added
  // between two picks are seen.
  Element* Pick(float x, float y) {
    Iterator* it = Meshes();
    Element* hit = util->PickAtScreenPoint(x, y, it);
    scene->ReleaseList(Kind::Mesh, &it);
    return hit;
  }
  // Casts along the z axis from (0, 0, oz). That line meets a Quad on the diagonal its two
  // triangles share, so a hit relies on points on an edge being counted. A null pattern accepts
  // meshes of any name.
  Element* Ray(float oz, float dz, const char* pattern = nullptr) {
    Iterator* it = Meshes();
    Element* hit = util->PickByRay(0, 0, oz, 0, 0, dz, pattern, it);
    scene->ReleaseList(Kind::Mesh, &it);
    return hit;
  }
  Node* cameraNode;
  Ref<VideoDriver> driver;
};

}  // namespace

TEST(SceneGraphUtil, PickAtScreenPointRangeDeviceAndFar) {
  // Coordinates beyond 1 either way, NaN, no device and a far plane of 0 pick nothing. The last
  // row is within range and misses for another reason: at distance 10 the 90-degree view reaches
  // 10 units out, while the quad reaches only 1.
  struct Case {
    bool device;
    float farClip, x, y;
    bool hit;
  } cases[] = {
      {true, -1, 0, 0, true},        {true, -1, 1.0001f, 0, false}, {true, -1, 0, -1.0001f, false},
      {true, -1, NAN, 0, false},     {false, -1, 0, 0, false},      {true, 0, 0, 0, false},
      {true, 5e8f, 0, 0, true},      {true, -1, 1.0f, -1.0f, false},
  };
  for (const Case& c : cases) {
    PickScene s(c.device, c.farClip);
    Mesh* mesh = s.AddMesh(s.AddNode("Q"), Quad(-10));
    EXPECT_EQ(s.Pick(c.x, c.y), c.hit ? mesh : nullptr) << c.device << " " << c.farClip << " " << c.x << "," << c.y;
  }
}

TEST(SceneGraphUtil, PickAtScreenPointTakesTheNearestFrontFace) {
  // The camera looks down -z, so -10 is nearer than -20 and +10 lies behind it. The quad behind
  // the camera is two-sided, so its position alone, not its facing, has to rule it out.
  struct Case {
    const char* name;
    std::vector<float> depths;  // one quad per mesh, in iterator order
    std::vector<bool> twoSided, reversed;
    int expected;  // index of the mesh picked, -1 none
  } cases[] = {
      {"nearest wins", {-20, -10}, {false, false}, {false, false}, 1},
      {"ties keep the earlier", {-10, -10}, {false, false}, {false, false}, 0},
      {"back face skipped", {-10, -20}, {false, false}, {true, false}, 1},
      {"two-sided back face", {-10, -20}, {true, false}, {true, false}, 0},
      {"behind the camera", {10}, {true}, {false}, -1},
  };
  for (const Case& c : cases) {
    PickScene s;
    std::vector<Mesh*> meshes;
    for (size_t i = 0; i < c.depths.size(); ++i) {
      MeshShape q = Quad(c.depths[i]);
      q.twoSided = c.twoSided[i];
      // Swapping the last two corners of each triangle turns the winding and so the face away from
      // the camera, with the positions unchanged.
      if (c.reversed[i]) q.indices = {0, 2, 1, 2, 3, 1};
      meshes.push_back(s.AddMesh(s.AddNode("Q"), q));
    }
    EXPECT_EQ(s.Pick(0, 0), c.expected < 0 ? nullptr : meshes[c.expected]) << c.name;
  }
}

TEST(SceneGraphUtil, PickAtScreenPointSkipsDisabledAnd2DUsesDepth) {
  PickScene s;
  Mesh* off = s.AddMesh(s.AddNode("Off"), Quad(-5));
  InterfaceOf<Animatable>(off)->SetEnabled(0);
  Mesh* far3d = s.AddMesh(s.AddNode("Far"), Quad(-10));
  EXPECT_EQ(s.Pick(0, 0), far3d);
  // A 2D quad in clip space: inside at (0.5, -0.5) in window terms.
  MeshShape flat;
  flat.positions = {0, 0, 0.5f, 1, 0, 0.5f, 0, 1, 0.5f};
  flat.indices = {0, 1, 2};
  Mesh* overlay = s.AddMesh(s.AddNode("2D"), flat);
  overlay->SetMeshIs2D(1);
  // Screen y runs against clip y, so the point lands at (0.25, 0.25) in clip space, inside the
  // triangle because the two add up to less than 1. A 2D mesh is ranked by its own depth, here
  // 0.5.
  EXPECT_EQ(s.Pick(0.25f, -0.25f), overlay) << "depth 0.5 beats distance 10";
  EXPECT_EQ(s.Pick(-0.1f, 0.1f), far3d) << "outside the 2D triangle";
}

TEST(SceneGraphUtil, PickersSurviveBadIndicesShortArraysAndLineLists) {
  PickScene s;
  MeshShape bad = Quad(-5);
  bad.indices = {0, 1, 9, 200, 1, 3};  // both triangles name missing vertices
  s.AddMesh(s.AddNode("Bad"), bad);
  MeshShape lines = Quad(-6);
  lines.faceForm = 2;
  Mesh* lineMesh = s.AddMesh(s.AddNode("Lines"), lines);
  // It lies behind the other two, so it is returned only when the triangles with bad indices and
  // the line list are both passed over.
  Mesh* good = s.AddMesh(s.AddNode("Good"), Quad(-10));
  EXPECT_EQ(s.Pick(0, 0), good);
  EXPECT_EQ(s.Ray(0, -1), good);
  EXPECT_EQ(SegmentOf(lineMesh)->GetFaceArray()->GetArgument(), 2) << "a line list stays one";
}

TEST(SceneGraphUtil, PickByRayFilters) {
  {
    PickScene s;
    Mesh* a = s.AddMesh(s.AddNode("Alpha"), Quad(-10));
    Mesh* b = s.AddMesh(s.AddNode("Beta"), Quad(-20));
    EXPECT_EQ(s.Ray(0, -1), a);
    // The pattern ignores case and takes wildcards. It is applied before distance counts, so Beta
    // wins although Alpha is nearer.
    EXPECT_EQ(s.Ray(0, -1, "bet*"), b);
    EXPECT_EQ(s.Ray(0, -1, "Gamma"), nullptr);
  }
  {
    // Behind the origin counts: the score is the largest of t, u and v.
    PickScene s;
    MeshShape q = Quad(10);
    q.twoSided = true;
    // The plane is met at t = -10, yet the mesh is accepted: the score is the largest of t, u and
    // v, and u and v are not negative inside a triangle.
    Mesh* behind = s.AddMesh(s.AddNode("Behind"), q);
    EXPECT_EQ(s.Ray(0, -1), behind);
  }
  {
    // Strip segments and segments of two vertex segments are skipped.
    PickScene s;
    MeshShape strip = Quad(-5);
    strip.faceForm = 1;
    // Read as a strip, these four indices cover the same square as the six of Quad, so the mesh is
    // passed over for its face form and not for its shape.
    strip.indices = {0, 1, 2, 3};
    s.AddMesh(s.AddNode("Strip"), strip);
    Mesh* twice = s.AddMesh(s.AddNode("Two"), Quad(-6));
    FaceSegment* segment = SegmentOf(twice);
    // The extra vertex segment is empty, but its presence gives the face segment two, which is
    // enough for the ray pick to leave it out.
    auto* extra = static_cast<VertexSegment*>(s.core->Create(Kind::VertexSegment, 0));
    Iterator* it = segment->GetVertexSegments(IteratorType::Edit);
    it->Append(extra);
    segment->ReleaseVertexSegments(&it);
    EXPECT_EQ(s.Ray(0, -1), nullptr);
    Mesh* good = s.AddMesh(s.AddNode("Good"), Quad(-10));
    EXPECT_EQ(s.Ray(0, -1), good);
  }
  PickScene s;
  EXPECT_EQ(s.util->PickByRay(0, 0, 0, 0, 0, -1, nullptr, nullptr), nullptr);
}

// --- Boxes and sizes ---------------------------------------------------------

TEST(SceneGraphUtil, BoxesOnlyGrow) {
  UtilScene s;
  Node* parent = s.AddNode("P", 10, 0, 0);
  Node* child = s.AddNode("C", 0, 5, 0, parent);
  s.AddMesh(parent, Quad(0));
  Mesh* childMesh = s.AddMesh(child, Quad(1));
  // The boxes are measured in world space, so the matrices must be brought up to date after the
  // nodes are placed. The child then stands at (10, 5, 0), and its quad spans x 9 to 11, y 4 to 6,
  // at z = 1.
  s.root->UpdateWorldMatrix();

  // An inside-out box, with the largest float as each minimum and the lowest as each maximum, so
  // the first point measured replaces all six values.
  float box[6] = {3.4028235e38f, -3.4028235e38f, 3.4028235e38f, -3.4028235e38f, 3.4028235e38f, -3.4028235e38f};
  EXPECT_EQ(s.util->GetMeshBoundingBox(childMesh, box), 0);
  EXPECT_EQ(std::vector<float>(box, box + 6), std::vector<float>({9, 11, 4, 6, 1, 1}));
  // A box that already holds something is only widened: x stays 0 to 20, because 9 to 11 lies
  // within it, while y grows to 6 and z to 1.
  float grown[6] = {0, 20, 0, 0, 0, 0};
  s.util->GetMeshBoundingBox(childMesh, grown);
  EXPECT_EQ(std::vector<float>(grown, grown + 6), std::vector<float>({0, 20, 0, 6, 0, 1}));

  // Visibility is judged node by node: with the parent hidden, its own quad drops out, but the
  // child's still counts.
  struct Case {
    bool visibleOnly, parentVisible;
    std::vector<float> box;
  } cases[] = {
      {false, true, {9, 11, -1, 6, 0, 1}},
      {true, true, {9, 11, -1, 6, 0, 1}},
      {true, false, {9, 11, 4, 6, 1, 1}},  // only the child counts
      {false, false, {9, 11, -1, 6, 0, 1}},
  };
  for (const Case& c : cases) {
    InterfaceOf<Animatable>(parent)->SetVisible(c.parentVisible);
    float b[6] = {3.4028235e38f, -3.4028235e38f, 3.4028235e38f, -3.4028235e38f, 3.4028235e38f, -3.4028235e38f};
    s.util->GetNodeBoundingBox(parent, b, c.visibleOnly);
    EXPECT_EQ(std::vector<float>(b, b + 6), c.box) << c.visibleOnly << c.parentVisible;
  }
  // The last row left the parent hidden.
  InterfaceOf<Animatable>(parent)->SetVisible(1);
  float world[6] = {3.4028235e38f, -3.4028235e38f, 3.4028235e38f, -3.4028235e38f, 3.4028235e38f, -3.4028235e38f};
  std::vector<float> shift = Translate(0, 0, 100);
  // The matrix comes on top of the world transform, so z moves from 0..1 to 100..101 while x and y
  // keep their world values.
  s.util->GetWorldBoundingBox(parent, world, shift.data());
  EXPECT_EQ(std::vector<float>(world, world + 6), std::vector<float>({9, 11, -1, 6, 100, 101}));
}

TEST(SceneGraphUtil, FrameBoxMergesTheGeometryBox) {
  UtilScene s;
  Mesh* mesh = s.AddMesh(s.AddNode("F"), Quad(0));
  auto* geometry = new FakeGeometryUtil(s.core.get());
  const float measured[6] = {-1, 1, -2, 2, -3, 3};
  std::memcpy(geometry->box, measured, sizeof(measured));
  // With a creator that returns null the service cannot obtain a geometry utility, and it has to
  // report that with 1 instead of going on.
  s.core.Creators().Set(Kind::GeometryUtil, [](Core*) -> Element* { return nullptr; });
  float box[6] = {0, 5, 0, 0, -10, 0};
  EXPECT_EQ(s.util->GetFrameBoundingBox(mesh, box), 1) << "no geometry utility";
  geometry->Release();
  s.core.Creators().Set(Kind::GeometryUtil, [](Core* core) -> Element* {
    auto* g = new FakeGeometryUtil(core);
    const float b[6] = {-1, 1, -2, 2, -3, 3};
    std::memcpy(g->box, b, sizeof(b));
    return g;
  });
  EXPECT_EQ(s.util->GetFrameBoundingBox(mesh, box), 0);
  // Each side keeps the wider value: the x minimum falls from 0 to -1 and its maximum stays 5,
  // while the z minimum stays -10 because the measured -3 lies inside.
  EXPECT_EQ(std::vector<float>(box, box + 6), std::vector<float>({-1, 5, -2, 2, -10, 3}));
  LiveElements live;
  EXPECT_EQ(s.util->GetFrameBoundingBox(mesh, box), 0);
  EXPECT_EQ(live.Delta(), 0) << "the geometry utility is released";
}

TEST(SceneGraphUtil, MeshSizeAndSegmentMaterial) {
  UtilScene s;
  Mesh* mesh = s.AddMesh(s.AddNode("S"), Quad(0));
  int positions = -1, indices = -1;
  EXPECT_TRUE(s.util->GetMeshSize(mesh, &positions, &indices));
  EXPECT_EQ(positions, 4);
  EXPECT_EQ(indices, 6);
  SegmentOf(mesh)->SetFaceArray(nullptr);
  // Set back to -1 to tell a value that was written from one left alone. Positions are counted
  // before the face array is needed, so the failed call still reports 4 positions and leaves
  // indices at -1.
  positions = indices = -1;
  EXPECT_FALSE(s.util->GetMeshSize(mesh, &positions, &indices));
  EXPECT_EQ(positions, 4);
  EXPECT_EQ(indices, -1);
  auto bare = Make<Mesh>(s.core.get());
  EXPECT_FALSE(s.util->GetMeshSize(bare.get(), &positions, &indices));

  EXPECT_EQ(s.util->GetFaceSegmentMaterial(0, mesh), SegmentOf(mesh)->GetMaterial());
  // The mesh has a single segment, so index 0 is the only valid one. An index on either side of
  // it, or a mesh without frames, gives null.
  EXPECT_EQ(s.util->GetFaceSegmentMaterial(1, mesh), nullptr);
  EXPECT_EQ(s.util->GetFaceSegmentMaterial(-1, mesh), nullptr);
  EXPECT_EQ(s.util->GetFaceSegmentMaterial(0, bare.get()), nullptr);
}

// --- Mesh processing ---------------------------------------------------------

TEST(SceneGraphUtil, DoubledQuad) {
  UtilScene s;
  MeshShape quad = Quad(0);
  Mesh* mesh = s.AddMesh(s.AddNode("D"), quad);
  FaceSegment* segment = SegmentOf(mesh);
  EXPECT_EQ(s.util->MakeDoubleSided(mesh), 0);
  // The back copy adds the four old vertices to each index and swaps the last two corners to turn
  // the face: (0,1,2) becomes (4,6,5) and (2,1,3) becomes (6,7,5).
  EXPECT_EQ(IndicesOf(segment->GetFaceArray()), std::vector<uint16_t>({0, 1, 2, 2, 1, 3, 4, 6, 5, 6, 7, 5}));
  VertexSegment* vs = VerticesOf(segment);
  std::vector<float> p = FloatsOf(vs->GetPositionArray(), 3), n = FloatsOf(vs->GetNormalArray(), 3);
  ASSERT_EQ(p.size(), 24u);
  EXPECT_EQ(std::vector<float>(p.begin() + 12, p.end()), quad.positions);
  // Element 14 is the z of vertex 4's normal, the first copied one, which points the other way.
  // The copied positions are the same as the originals.
  EXPECT_EQ(n[14], -1);
  EXPECT_EQ(segment->GetVertexCount(), 8);
  // Nothing marks a mesh as already doubled, so another call doubles it again, from 8 to 16
  // vertices and from 12 to 24 indices. A caller that wants two sides must call once.
  EXPECT_EQ(s.util->MakeDoubleSided(mesh), 0);
  EXPECT_EQ(segment->GetVertexCount(), 16);
  EXPECT_EQ(IndicesOf(segment->GetFaceArray()).size(), 24u);
}

TEST(SceneGraphUtil, DoublingRefusesUnsoundSegments) {
  struct Case {
    const char* name;
    MeshShape shape;
    int uvArrays;
    int result;
  };
  MeshShape shortNormals = Quad(0);
  shortNormals.normals.resize(6);
  MeshShape badIndices = Quad(0);
  badIndices.indices = {0, 1, 2, 2, 1, 300};
  MeshShape lines = Quad(0);
  lines.faceForm = 2;
  // A result of 1 means refused with nothing changed. An index past the vertices is no ground for
  // refusal, and a line list returns 0 although it too stays as it was. Five texture layers are
  // accepted, six are not.
  const Case cases[] = {
      {"short normals", shortNormals, 0, 1},
      {"six texture layers", Quad(0), 6, 1},
      {"five texture layers", Quad(0), 5, 0},
      {"indices past the vertices", badIndices, 0, 0},
      {"line list", lines, 0, 0},
  };
  for (const Case& c : cases) {
    UtilScene s;
    Mesh* mesh = s.AddMesh(s.AddNode("D"), c.shape);
    FaceSegment* segment = SegmentOf(mesh);
    for (int i = 0; i < c.uvArrays; ++i) {
      auto* fragment = static_cast<TextureFragment*>(s.core->Create(Kind::TextureFragment, 0));
      auto* uv = static_cast<UVArray*>(s.core->Create(Kind::UVArray, 0));
      // Four coordinates match the four vertices, so the number of layers is the only thing that
      // can cause a refusal.
      for (int k = 0; k < 4; ++k) uv->AppendValue(k * 0.25f, i * 0.1f);
      fragment->SetUVArray(uv);
      Iterator* it = segment->GetTextureFragments(IteratorType::Edit);
      it->Append(fragment);
      segment->ReleaseTextureFragments(&it);
    }
    const std::vector<uint16_t> before = IndicesOf(segment->GetFaceArray());
    EXPECT_EQ(s.util->MakeDoubleSided(mesh), c.result) << c.name;
    const std::vector<uint16_t> after = IndicesOf(segment->GetFaceArray());
    const int vertices = VerticesOf(segment)->GetPositionArray()->GetCount();
    if (c.result == 1 || c.shape.faceForm == 2) {
      EXPECT_EQ(after, before) << c.name << ": left untouched";
      EXPECT_EQ(vertices, 4) << c.name;
    } else {
      EXPECT_EQ(vertices, 8) << c.name;
      // Only the added indices are checked, as the original half may still hold the 300. The back
      // copy must not gain an index beyond the doubled vertices.
      for (size_t i = before.size(); i < after.size(); ++i) EXPECT_LT(after[i], vertices) << c.name;
    }
  }
}

namespace {

/// One vertex at the origin with an upward normal, lit by one light.
struct BakeScene : UtilScene {
  BakeScene(int mode, float lightZ, float transparency = 1, bool textured = false) {
    Node* viewNode = AddNode("View");
    scene->SetCurrentViewport(util->CreateViewport(viewNode));
    Node* lightNode = AddNode("Light", 0, 0, lightZ);
    // Only the first attenuation number is set, so the light is not weaker at a distance of 5 and
    // a vertex facing it gets the full colour.
    util->CreateLight(lightNode, 1, 0, 0);
    MeshShape shape;
    shape.positions = {0, 0, 0, 1, 0, 0, 0, 1, 0};
    shape.normals = {0, 0, 1, 0, 0, 1, 0, 0, 1};
    shape.indices = {0, 1, 2};
    mesh = AddMesh(AddNode("M"), shape);
    Material* m = SegmentOf(mesh)->GetMaterial();
    // White diffuse over black ambient and emissive means that a baked colour comes from the light
    // alone, until a test changes the material.
    m->SetMaterialDiffuseColor(0xFFFFFFFF);
    m->SetMaterialAmbientColor(0xFF000000);
    m->SetMaterialEmissiveColor(0xFF000000);
    m->SetMaterialTransparency(transparency);
    if (textured) util->GetOrCreateTextureFragment(SegmentOf(mesh));
    // Value 2 of a mesh holds its bake mode. It has to be set before Bake, and the world matrices
    // below brought up to date after the last node is added, since the result depends on where
    // light and mesh stand.
    mesh->SetValue(2, mode);
    root->UpdateWorldMatrix();
  }
  // In modes that bake nothing the segment has no colour array, and ColoursOf is handed null.
  std::vector<uint32_t> Bake() {
    util->BakeVertexColors(mesh);
    return ColoursOf(SegmentOf(mesh)->GetColorArray());
  }
  Mesh* mesh;
};

}  // namespace

TEST(SceneGraphUtil, BakedColours) {
  // Mode 2 depends on the side the light is on, and mode 1 makes no colours. In mode 4 the opaque
  // textured segment gets none, while the half transparent one does, with the transparency as
  // alpha: 0.5 * 255 = 127.5, cut to 0x7F. The field made says whether a colour array should exist
  // afterwards.
  struct Case {
    const char* name;
    int mode;
    float lightZ, transparency;
    bool textured, made;
    uint32_t first;
  } cases[] = {
      {"light above", 2, 5, 1, false, true, 0xFFFFFFFF},
      {"light below", 2, -5, 1, false, true, 0xFF000000},
      {"flat", 3, 5, 1, false, true, 0xFFFFFFFF},
      {"mode 4 opaque textured", 4, 5, 1, true, false, 0},
      {"mode 4 half transparent", 4, 5, 0.5f, true, true, 0x7FFFFFFF},
      {"mode 1", 1, 5, 1, false, false, 0},
  };
  for (const Case& c : cases) {
    BakeScene s(c.mode, c.lightZ, c.transparency, c.textured);
    std::vector<uint32_t> colours = s.Bake();
    EXPECT_EQ(SegmentOf(s.mesh)->GetColorArray() != nullptr, c.made) << c.name;
    if (!c.made) continue;
    ASSERT_EQ(colours.size(), 3u) << c.name;
    EXPECT_EQ(colours[0], c.first) << c.name;
  }
  // Emissive raised to the min light, plus ambient / 8, below the light.
  BakeScene s(2, -5);
  Material* m = SegmentOf(s.mesh)->GetMaterial();
  m->SetMaterialAmbientColor(0xFF808080);
  auto* frame = FrameAt<ViewportFrame>(s.scene->GetCurrentViewport(), 0);
  frame->SetViewportMinLight(0x00202020);
  std::vector<uint32_t> colours = s.Bake();
  ASSERT_EQ(colours.size(), 3u);
  // The light is behind the surface, so only the raised emissive and an eighth of the ambient are
  // left: 32 + 128 / 8 = 48 out of 255. It is worked out in floats because the cut to an integer
  // could otherwise land one off.
  const uint32_t channel = static_cast<uint32_t>((0x20 / 255.0f + (0x80 / 255.0f) * 0.125f) * 255);
  EXPECT_EQ(colours[0], 0xFF000000u | channel << 16 | channel << 8 | channel);
  // A segment that has colours is never baked again.
  m->SetMaterialEmissiveColor(0xFFFFFFFF);
  EXPECT_EQ(s.Bake(), colours);
}

TEST(SceneGraphUtil, BakingShortAndPackedNormals) {
  {
    BakeScene s(2, 5);
    Ref<NormalArray> shortNormals(static_cast<NormalArray*>(s.core->Create(Kind::NormalArray, 0)));
    // One normal for three vertices: vertex 0 uses it and faces away from the light, while
    // vertices 1 and 2 lie past the end of the array and must fall back to the flat colour.
    shortNormals->AppendValue(0, 0, -1);
    VerticesOf(SegmentOf(s.mesh))->SetNormalArray(shortNormals.get());
    // A colour that is neither black nor white, so the flat fallback cannot be mistaken for an
    // unlit or a fully lit vertex.
    SegmentOf(s.mesh)->GetMaterial()->SetMaterialDiffuseColor(0xFF336699);
    std::vector<uint32_t> colours = s.Bake();
    ASSERT_EQ(colours.size(), 3u);
    EXPECT_EQ(colours[0], 0xFF000000u) << "facing away from the light";
    EXPECT_EQ(colours[1], 0xFF336699u) << "no normal: the flat colour";
    EXPECT_EQ(colours[2], 0xFF336699u);
  }
  BakeScene s(2, 5);
  SegmentOf(s.mesh)->GetMaterial()->SetMaterialDiffuseColor(0xFF336699);
  VerticesOf(SegmentOf(s.mesh))->GetNormalArray()->SetArgument(2);
  EXPECT_EQ(s.Bake(), std::vector<uint32_t>(3, 0xFF336699u)) << "packed normals count as none";
}

TEST(SceneGraphUtil, SceneBitmapsAreListedOnce) {
  UtilScene s;
  Mesh* a = s.AddMesh(s.AddNode("A"), Quad(0));
  Mesh* b = s.AddMesh(s.AddNode("B"), Quad(1));
  auto texture = Make<Texture>(s.core.get());
  Bitmap* shared = s.util->GetOrCreateBitmap(texture.get());
  s.util->GetOrCreateTextureFragment(SegmentOf(a))->SetTexture(texture.get());
  s.util->GetOrCreateTextureFragment(SegmentOf(b))->SetTexture(texture.get());
  Viewport* viewport = s.util->CreateViewport(s.AddNode("V"));
  auto background = Make<Texture>(s.core.get());
  Bitmap* sky = s.util->GetOrCreateBitmap(background.get());
  FrameAt<ViewportFrame>(viewport, 0)->SetBackground(background.get());
  // Put into the list beforehand and used by no mesh or viewport. It must be gone afterwards,
  // which shows that collecting rebuilds the list instead of adding to it.
  auto stale = Make<Bitmap>(s.core.get());
  {
    Iterator* it = s.scene->GetList(Kind::Bitmap, IteratorType::Edit);
    it->Append(stale.get());
    s.scene->ReleaseList(Kind::Bitmap, &it);
  }
  s.util->CollectSceneBitmaps(s.scene.get());
  // The bitmap that both meshes share appears once, followed by the one from the viewport's
  // background.
  EXPECT_EQ(ListOf(s.scene.get(), Kind::Bitmap), std::vector<Element*>({shared, sky}));

  // A bitmap marked as a light map loses its mipmaps, and the second pass turns them on again once
  // the mark is gone, so the flag follows the mark in both directions.
  shared->SetBitmapLightMap(true);
  s.util->UpdateMipMapFlags(s.scene.get());
  EXPECT_FALSE(shared->GetBitmapMipMap());
  shared->SetBitmapLightMap(false);
  s.util->UpdateMipMapFlags(s.scene.get());
  EXPECT_TRUE(shared->GetBitmapMipMap());

  s.util->UpdateSceneBitmaps(s.scene.get(), 0);
  EXPECT_EQ(ListOf(s.scene.get(), Kind::Bitmap).size(), 2u);
}

TEST(SceneGraphUtil, ClearBitmapLeavesBlack24Bit) {
  UtilScene s;
  auto bitmap = Make<Bitmap>(s.core.get());
  bitmap->SetBitmapWidth(3);
  bitmap->SetBitmapHeight(2);
  bitmap->SetPixelFormat(2);
  ASSERT_EQ(bitmap->Lock(nullptr, BitmapLock::kWrite), 0);
  // Fills the six pixels, at four bytes each, with a value other than zero, so that the clearing
  // can be seen afterwards.
  std::memset(bitmap->GetPixels(), 0xAB, 3 * 2 * 4);
  bitmap->Unlock(nullptr);
  EXPECT_EQ(s.util->ClearBitmap(bitmap.get()), 0);
  EXPECT_EQ(bitmap->GetPixelFormat(), 6);
  EXPECT_EQ(bitmap->GetBitsPerPixel(), 24);
  ASSERT_EQ(bitmap->Lock(nullptr, BitmapLock::kRead), 0);
  const unsigned char* pixels = bitmap->GetPixels();
  // Three pixels of three bytes make nine per row. Rows are stepped by the pitch, since a row in
  // memory may be longer than its pixels.
  for (int row = 0; row < 2; ++row)
    for (int i = 0; i < 9; ++i) EXPECT_EQ(pixels[row * bitmap->GetPitch() + i], 0);
  bitmap->Unlock(nullptr);
}

TEST(SceneGraphUtil, ResetSceneColours) {
  UtilScene s;
  Viewport* viewport = s.util->CreateViewport(s.AddNode("V"));
  s.scene->SetCurrentViewport(viewport);
  Mesh* mesh = s.AddMesh(s.AddNode("M"), Quad(0));
  SegmentOf(mesh)->GetMaterial()->SetMaterialTwoSided(false);
  Mesh* bare = s.AddMesh(s.AddNode("N"), Quad(1));
  // The two meshes cover both cases: an existing material keeps its one-sided setting, while a
  // segment without a material is given a new one that is two-sided.
  SegmentOf(bare)->SetMaterial(nullptr);
  auto texture = Make<Texture>(s.core.get());
  Bitmap* bitmap = s.util->GetOrCreateBitmap(texture.get());
  bitmap->SetBitmapWidth(2);
  bitmap->SetBitmapHeight(2);
  bitmap->SetPixelFormat(2);
  s.util->GetOrCreateTextureFragment(SegmentOf(mesh))->SetTexture(texture.get());

  s.util->ResetSceneColors();
  auto* frame = FrameAt<ViewportFrame>(viewport, 0);
  // Not zero at the start, so the 0 expected for the maximum light cannot be a leftover.
  PackedColor c = 1;
  EXPECT_EQ(*frame->GetViewportBackgroundColor(&c), 0x00FFFFFFu);
  EXPECT_EQ(*frame->GetViewportMaxLight(&c), 0u);
  EXPECT_EQ(ColoursOf(SegmentOf(mesh)->GetColorArray()), std::vector<uint32_t>(4, 0xFF000000u));
  Material* m = SegmentOf(mesh)->GetMaterial();
  EXPECT_FALSE(m->GetMaterialTwoSided());
  // Only the colour bits are compared; the alpha byte is left open.
  EXPECT_EQ(m->GetMaterialDiffuseColor() & 0xFFFFFF, 0u);
  EXPECT_FLOAT_EQ(m->GetMaterialTransparency(), 1);
  EXPECT_TRUE(SegmentOf(bare)->GetMaterial()->GetMaterialTwoSided());
  int mode = 0;
  EXPECT_TRUE(mesh->GetValue(2, &mode));
  // The mesh is left in mode 3, one of the modes in which BakeVertexColors makes colours, but its
  // black colour array already exists and a segment with colours is not baked again.
  EXPECT_EQ(mode, 3);
  EXPECT_EQ(bitmap->GetPixelFormat(), 6);
}

// --- Text textures and billboards ---------------------------------------------

TEST(SceneGraphUtil, TextTextureSizes) {
  struct Case {
    int w, h;
    bool measures;
    // Each side is the smallest power of two that holds the text: 100 becomes 128, 9 becomes 16,
    // and 8 and 1 stay as they are.
    int bitmapW, bitmapH;  // 0: no bitmap
  } cases[] = {
      {100, 13, true, 128, 16}, {5, 8, true, 8, 8}, {9, 9, true, 16, 16}, {1, 1, true, 1, 1}, {0, 0, false, 0, 0},
  };
  for (const Case& c : cases) {
    UtilScene s;
    TextFake().width = c.w;
    TextFake().height = c.h;
    TextFake().measures = c.measures;
    auto fragment = Make<TextureFragment>(s.core.get());
    // A value no measurement would give, so sizes that were left alone can be recognised.
    int w = -7, h = -7;
    Texture* t = s.util->CreateTextTexture(fragment.get(), &w, &h, "Hello", 20, 2);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(fragment->GetTexture(), t);
    EXPECT_TRUE(t->GetHasAlpha());
    EXPECT_EQ(TextFake().font, "Verdana");
    EXPECT_EQ(TextFake().horizontal, 1);
    EXPECT_EQ(TextFake().vertical, 1);
    EXPECT_EQ(TextFake().antialias, 2);
    // A text that cannot be measured still leaves a texture on the fragment, but one without a
    // frame, so callers must not count on a bitmap being there.
    if (!c.bitmapW) {
      EXPECT_EQ(FrameCount(t), 0);
      EXPECT_EQ(w, -7) << "an unmeasured text leaves the sizes";
      continue;
    }
    EXPECT_EQ(w, c.bitmapW);
    EXPECT_EQ(h, c.bitmapH);
    auto* b = FrameAt<Bitmap>(t, 0);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->GetBitmapWidth(), c.bitmapW);
    EXPECT_EQ(b->GetBitmapHeight(), c.bitmapH);
    EXPECT_EQ(b->GetPixelFormat(), 2);
    EXPECT_TRUE(b->GetBitmapMipMap());
    EXPECT_FLOAT_EQ(b->GetBitmapCompression(), 0.05f);
  }
  UtilScene s;
  EXPECT_EQ(s.util->CreateTextTexture(nullptr, nullptr, nullptr, "x", 10, 0), nullptr);
}

TEST(SceneGraphUtil, MeshTextSwapsAnExistingUVMatrix) {
  UtilScene s;
  Mesh* mesh = s.AddMesh(s.AddNode("T"), Quad(0));
  int w = 0, h = 0;
  s.util->SetMeshText(mesh, &w, &h, "x", 12, 0);
  EXPECT_EQ(TextFake().renders, 0) << "no texture layer: nothing happens";
  TextureFragment* fragment = s.util->GetOrCreateTextureFragment(SegmentOf(mesh));
  s.util->SetMeshText(mesh, &w, &h, "x", 12, 0);
  EXPECT_NE(fragment->GetTexture(), nullptr);
  EXPECT_EQ(fragment->GetUVMatrix(), nullptr) << "no matrix is made";
  auto matrix = Make<Matrix>(s.core.get());
  fragment->SetUVMatrix(matrix.get());
  s.util->SetMeshText(mesh, &w, &h, "x", 12, 0);
  // With row vectors this turns (u, v) into (-v, -u). It is written only into a matrix the
  // fragment already has; the call before showed that none is made.
  const float swapped[16] = {0, -1, 0, 0, -1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  EXPECT_TRUE(NearlyEqual(matrix->GetData(), swapped));
}

TEST(SceneGraphUtil, BillboardQuadFollowsTheMeasure) {
  UtilScene s;
  Node* parent = s.AddNode("Parent");
  Node* node = s.util->CreateTextBillboard(s.scene.get(), "Label", "Hello", parent, 20, 1, 0x11223344, 0xFFFF0000,
                                           0.01f);
  ASSERT_NE(node, nullptr);
  EXPECT_EQ(node->GetParent(), parent);
  EXPECT_EQ(TextFake().vertical, 0);
  EXPECT_EQ(TextFake().background, 0x11223344u);
  EXPECT_EQ(TextFake().colour, 0xFFFF0000u);
  Mesh* mesh = s.util->FindMesh(node);
  ASSERT_NE(mesh, nullptr);
  EXPECT_TRUE(mesh->GetMeshLookAtU());
  EXPECT_TRUE(mesh->GetMeshLookAtV());
  int mode = 0;
  mesh->GetValue(2, &mode);
  EXPECT_EQ(mode, 4);
  FaceSegment* segment = SegmentOf(mesh);
  std::vector<float> p = FloatsOf(VerticesOf(segment)->GetPositionArray(), 3);
  // Half the measured size times the scale: 100 * 0.01 / 2 = 0.5 and 13 * 0.01 / 2 = 0.065, so the
  // quad fits the text and not the larger bitmap.
  const float expected[] = {0.5f, 0.065f, 0, -0.5f, 0.065f, 0, 0.5f, -0.065f, 0, -0.5f, -0.065f, 0};
  ASSERT_EQ(p.size(), 12u);
  for (int i = 0; i < 12; ++i) EXPECT_NEAR(p[i], expected[i], 1e-6) << i;
  EXPECT_EQ(IndicesOf(segment->GetFaceArray()), std::vector<uint16_t>({0, 1, 2, 2, 1, 3}));
  Iterator* it = segment->GetTextureFragments(IteratorType::Read);
  it->First();
  auto* fragment = static_cast<TextureFragment*>(it->GetCurrent());
  segment->ReleaseTextureFragments(&it);
  std::vector<float> uv = FloatsOf(fragment->GetUVArray(), 2);
  // The 100 pixels of text sit centred in a bitmap 128 wide, so u runs from 14/128 to 114/128. In
  // the height of 16, v runs from 1/16 to 13/16. The first vertex is at +x and takes the larger u.
  const float uvExpected[] = {0.890625f, 0.0625f, 0.109375f, 0.0625f, 0.890625f, 0.8125f, 0.109375f, 0.8125f};
  ASSERT_EQ(uv.size(), 8u);
  for (int i = 0; i < 8; ++i) EXPECT_NEAR(uv[i], uvExpected[i], 1e-6) << i;
  EXPECT_EQ(FrameAt<Bitmap>(fragment->GetTexture(), 0)->GetBitmapWidth(), 128);
  EXPECT_EQ(segment->GetMaterial()->GetMaterialEmissiveColor(), 0xFFFFFFFFu);
  EXPECT_FALSE(segment->GetMaterial()->GetSpecularEnabled());
}

TEST(SceneGraphUtil, SmallOrUnmeasuredBillboardsAreBareNodes) {
  // The node is returned in both rows, but it carries no mesh when the scale is too small or the
  // text cannot be measured. The quad test above shows that 0.01 is large enough for the same
  // text.
  struct Case {
    float scale;
    bool measures;
  } cases[] = {{0.005f, true}, {0.01f, false}};
  for (const Case& c : cases) {
    UtilScene s;
    TextFake().measures = c.measures;
    Node* node = s.util->CreateTextBillboard(s.scene.get(), "Small", "Hello", nullptr, 20, 0, 0, 0xFF000000, c.scale);
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(s.util->FindMesh(node), nullptr);
    EXPECT_TRUE(ListOf(s.scene.get(), Kind::Mesh).empty());
    // The bitmap drawn for the unused texture goes with it.
    if (c.measures) ASSERT_TRUE(TextFake().lastTarget);
    if (c.measures) EXPECT_EQ(TextFake().lastTarget->GetRefCount(), 1) << "the unused texture is released";
  }
}

TEST(SceneGraphUtil, NumberBillboards) {
  // The text is limited to five characters including the sign, so 123456 loses its last digit and
  // -123456 its last two.
  struct Case {
    int number;
    const char* text;
  } cases[] = {{123456, "12345"}, {-42, "-42"}, {7, "7"}, {-123456, "-1234"}};
  UtilScene s;
  for (const Case& c : cases) {
    Node* node = s.util->CreateNumberBillboard(s.scene.get(), c.number, 1, 2, 3, 0.01f, 0xFF00FF00);
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(TextFake().text, c.text);
    EXPECT_EQ(TextFake().fontHeight, 20);
    EXPECT_EQ(TextFake().colour, 0xFF00FF00u);
    // The rows share one scene, so the nodes all carry this same name: it is not made unique.
    EXPECT_EQ(NameOf(node), "Billboard_Text");
    EXPECT_EQ(node->GetParent(), s.root);
    EXPECT_FLOAT_EQ(node->GetLocalPositionY(-1), 2);
  }
  EXPECT_EQ(s.util->CreateNumberBillboard(nullptr, 1, 0, 0, 0, 1, 0), nullptr);
}

TEST(SceneGraphUtil, BuildingAndDroppingASceneLeavesNothing) {
  // Taken before the scene exists and compared after its block has closed, so whatever building,
  // picking, doubling and collecting created must have been released by then.
  LiveElements live;
  {
    PickScene s;
    const float box[6] = {0, 1, 0, 1, 0, 1};
    Node* node = s.AddNode("All");
    s.util->GenerateBox(node, box);
    s.util->GenerateSphere(s.AddNode("Sphere"), 1, 4, 0xFFFFFFFF);
    s.util->CreateNumberBillboard(s.scene.get(), 42, 0, 0, 0, 0.01f, 0xFFFFFFFF);
    s.util->MakeDoubleSided(s.util->FindMesh(node));
    s.Pick(0, 0);
    s.util->CollectSceneBitmaps(s.scene.get());
  }
  EXPECT_EQ(live.Delta(), 0);
}

TEST(SceneGraphUtil, RealTextTextureHasInkInAPowerOfTwoBitmap) {
  UtilScene s;
  // Has to come after the fixture is built and before the first text call, so that the real
  // creators are the ones used here.
  RegisterSceneKinds(s.core.Creators());  // the engine's own text bitmaps
  auto fragment = Make<TextureFragment>(s.core.get());
  int w = 0, h = 0;
  Texture* texture = s.util->CreateTextTexture(fragment.get(), &w, &h, "Hello", 20, 2);
  ASSERT_NE(texture, nullptr);
  auto* bitmap = FrameAt<Bitmap>(texture, 0);
  ASSERT_NE(bitmap, nullptr);
  EXPECT_EQ(bitmap->GetBitmapWidth(), w);
  EXPECT_EQ(bitmap->GetBitmapHeight(), h);
  // A power of two has a single bit set, so clearing the lowest set bit leaves 0: 128 & 127 is 0,
  // whereas 100 & 99 is 96.
  EXPECT_EQ(w & (w - 1), 0);
  EXPECT_EQ(h & (h - 1), 0);
  EXPECT_GE(h, 16);
  EXPECT_TRUE(texture->GetHasAlpha());
  ASSERT_EQ(bitmap->Lock(nullptr, BitmapLock::kRead), 0);
  // Counts pixels whose alpha, the fourth of their four bytes, is not zero. A bitmap of the right
  // size that was never drawn on would pass the checks above but not this one.
  int ink = 0;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) ink += bitmap->GetPixels()[y * bitmap->GetPitch() + 4 * x + 3] != 0;
  bitmap->Unlock(nullptr);
  EXPECT_GT(ink, 20) << "the text leaves opaque pixels on the clear background";
}

TEST(SceneGraphUtil, OneBrokenMeshIsPickedBakedAndDoubledSafely) {
  PickScene s;
  s.scene->SetCurrentViewport(s.util->CreateViewport(s.AddNode("View")));
  s.util->CreateLight(s.AddNode("Lamp", 0, 0, 5), 1, 0, 0);
  // Indices past the positions, one normal for four vertices, and a
  // second segment that is a line list.
  MeshShape broken = Quad(-10);
  // The first two triangles are sound and can still be picked; only the third names vertex 60000,
  // so one bad triangle must not cost the whole mesh.
  broken.indices = {0, 1, 2, 2, 1, 3, 3, 1, 60000};
  // Leaves three floats, one normal for four vertices.
  broken.normals.resize(3);
  Mesh* mesh = s.AddMesh(s.AddNode("Broken"), broken);
  MeshShape lines = Quad(-10);
  lines.faceForm = 2;
  Mesh* lineMesh = s.AddMesh(s.AddNode("Lines"), lines);
  s.root->UpdateWorldMatrix();
  EXPECT_EQ(s.Pick(0, 0), mesh);
  EXPECT_EQ(s.Ray(0, -1), mesh);
  // Baking yields one colour per position, four for each mesh, however few normals there are and
  // even for a line list.
  for (Mesh* m : {mesh, lineMesh}) {
    m->SetValue(2, 2);
    s.util->BakeVertexColors(m);
    EXPECT_EQ(ColoursOf(SegmentOf(m)->GetColorArray()).size(), 4u);
  }
  // The colours now match, the normals do not: the segment is refused.
  EXPECT_EQ(s.util->MakeDoubleSided(mesh), 1);
  EXPECT_EQ(IndicesOf(SegmentOf(mesh)->GetFaceArray()).size(), 9u);
  EXPECT_EQ(s.util->MakeDoubleSided(lineMesh), 0);
  EXPECT_EQ(SegmentOf(lineMesh)->GetFaceArray()->GetArgument(), 2);
}
