// A scene with a root, the scene construction service and stand-ins for what
// it reaches by kind (text bitmaps, the polygonizer, the geometry utility,
// the video driver), plus makers for small meshes.
#pragma once

#include <cstring>
#include <string>
#include <vector>

#include "core/Name.h"
#include "core/String.h"
#include "interfaces/SceneGraphUtil.h"
#include "scene/Array.h"
#include "scene/Bitmap.h"
#include "scene/ColorArray.h"
#include "scene/FaceArray.h"
#include "scene/FaceSegment.h"
#include "scene/Material.h"
#include "scene/Mesh.h"
#include "scene/MeshFrame.h"
#include "scene/Node.h"
#include "scene/NormalArray.h"
#include "scene/PositionArray.h"
#include "scene/TextBitmap.h"
#include "scene/Texture.h"
#include "scene/TextureFragment.h"
#include "scene/UVArray.h"
#include "scene/VertexSegment.h"
#include "script/ScriptKinds.h"
#include "tests/scene/DeviceFakes.h"
#include "tests/scene/GeometryFakes.h"
#include "tests/scene/SceneTestSupport.h"

namespace MRV2Test {

/// What the fake text bitmaps measure, and what the last one was told.
struct TextFakeState {
  // When cleared, Measure returns false and leaves the caller's width and height untouched.
  bool measures = true;
  int width = 100;
  int height = 13;
  std::string text, font;
  // The -1 values last until a setter runs, so a test can tell a setting that was never made from
  // one set to 0.
  int fontHeight = 0, antialias = -1, horizontal = -1, vertical = -1;
  unsigned background = 0, colour = 0;
  // Counts each Render call, including one that fails because no bitmap was set.
  int renders = 0;
  /// The last target drawn into, held for the test.
  MRV2::Ref<MRV2::Bitmap> lastTarget;
};

// One state is shared by all the fake text bitmaps, so a test can set sizes before the service
// creates a bitmap and read back what it was told afterwards. It outlives any one scene, which is
// why UtilScene resets it.
inline TextFakeState& TextFake() {
  static TextFakeState state;
  return state;
}

/// A text bitmap that measures the size TextFake() names and fills its
/// target with the text colour.
class FakeTextBitmap final : public FakeService<MRV2::TextBitmap> {
public:
  explicit FakeTextBitmap(MRV2::Core* core) : FakeService(core) {}
  MRV2::Bitmap* GetBitmap() override { return mBitmap; }
  int SetBitmap(MRV2::Bitmap* b) override {
    // Kept as a plain pointer with no reference taken, so the caller must keep the bitmap alive
    // for as long as this object may use it.
    mBitmap = b;
    return 0;
  }
  // The pointer leads into the shared string, so it holds only until the next SetText on any fake
  // or the next reset of the state.
  const char* GetText() override { return TextFake().text.c_str(); }
  int SetText(const char* t) override {
    // A std::string cannot be assigned from a null pointer, so null is stored as empty text.
    TextFake().text = t ? t : "";
    return 0;
  }
  MRV2::PackedColor GetBackgroundColor() override { return TextFake().background; }
  int SetBackgroundColor(MRV2::PackedColor c) override {
    TextFake().background = c;
    return 0;
  }
  MRV2::PackedColor GetTextColor() override { return TextFake().colour; }
  int SetTextColor(MRV2::PackedColor c) override {
    TextFake().colour = c;
    return 0;
  }
  const char* GetFontName() override { return TextFake().font.c_str(); }
  int SetFontName(const char* n) override {
    TextFake().font = n ? n : "";
    return 0;
  }
  int GetFontHeight() override { return TextFake().fontHeight; }
  int SetFontHeight(int h) override {
    TextFake().fontHeight = h;
    return 0;
  }
  // From here to strikeout, the setters report success and drop the value, and the getters give
  // fixed answers. Tests cannot observe these settings through TextFake().
  int GetFontWidth() override { return 0; }
  int SetFontWidth(int) override { return 0; }
  bool GetBold() override { return false; }
  int SetBold(bool) override { return 0; }
  bool GetItalic() override { return false; }
  int SetItalic(bool) override { return 0; }
  bool GetUnderline() override { return false; }
  int SetUnderline(bool) override { return 0; }
  bool GetStrikeOut() override { return false; }
  int SetStrikeOut(bool) override { return 0; }
  int GetAntialias() override { return TextFake().antialias; }
  int SetAntialias(int a) override {
    TextFake().antialias = a;
    return 0;
  }
  bool GetWordWrap() override { return true; }
  int SetWordWrap(bool) override { return 0; }
  int GetHorizontalAlignment() override { return TextFake().horizontal; }
  int SetHorizontalAlignment(int a) override {
    TextFake().horizontal = a;
    return 0;
  }
  int GetVerticalAlignment() override { return TextFake().vertical; }
  int SetVerticalAlignment(int a) override {
    TextFake().vertical = a;
    return 0;
  }
  bool Render() override {
    ++TextFake().renders;
    TextFake().lastTarget = MRV2::Ref<MRV2::Bitmap>(mBitmap);
    return mBitmap != nullptr;
  }
  bool Measure(int* w, int* h) override {
    // Checked before the outputs are written, so a failed measure changes nothing. Either output
    // pointer may be null.
    if (!TextFake().measures) return false;
    if (w) *w = TextFake().width;
    if (h) *h = TextFake().height;
    return true;
  }

private:
  MRV2::Bitmap* mBitmap = nullptr;
};

/// The shape of a test mesh: one frame, one face segment, one vertex
/// segment.
struct MeshShape {
  std::vector<float> positions;
  std::vector<uint16_t> indices;
  // May be empty, in which case AddMesh creates no normal array at all.
  std::vector<float> normals;
  // Handed to Create as the second argument when AddMesh makes the face array.
  int faceForm = 0;
  bool twoSided = false;
};

/// A scene made the Core's displayed scene, with a root node and the
/// service; the fakes are registered for their kinds.
class UtilScene {
public:
  UtilScene() {
    MRV2::RegisterScriptKinds(core.Creators());
    // Set after RegisterScriptKinds, so that these makers are the ones left in place for the two
    // kinds.
    core.Creators().Set(MRV2::Kind::TextBitmap, &MRV2::MakeElement<FakeTextBitmap>);
    core.Creators().Set(MRV2::Kind::GeometryUtil, &MRV2::MakeElement<FakeGeometryUtil>);
    // The state is static, so without this a test would start with the text, counts and sizes left
    // by the one before.
    TextFake() = TextFakeState();
    scene = Make<MRV2::SceneGraph>(core.get());
    core->SetInstance(MRV2::Kind::SceneGraph, scene.get());
    root = static_cast<MRV2::Node*>(core->Create(MRV2::Kind::Node, 0));
    scene->SetSceneRoot(root);
    util = MRV2::Ref<MRV2::SceneGraphUtil>::Adopt(MRV2::AcquireInstanceAs<MRV2::SceneGraphUtil>(core.get()));
  }
  ~UtilScene() {
    // This reference sits in static storage and would otherwise outlive the core, which is
    // destroyed with this object.
    TextFake().lastTarget.Reset();
    // The constructor sets no video driver; this clears one that a test may have installed.
    core->SetInstance(MRV2::Kind::VideoDriver, nullptr);
    util.Reset();
    core->SetInstance(MRV2::Kind::SceneGraph, nullptr);
  }

  /// A still node under the root at (x, y, z), world matrices refreshed.
  MRV2::Node* AddNode(const char* name, float x = 0, float y = 0, float z = 0, MRV2::Node* parent = nullptr) {
    MRV2::Node* node = util->CreateNode(scene.get(), name, parent, x, y, z, 0, 0, 0, 1);
    root->UpdateWorldMatrix();
    return node;
  }

  /// A mesh of that shape on node, kept in the scene's Mesh list.
  MRV2::Mesh* AddMesh(MRV2::Node* node, const MeshShape& shape) {
    using namespace MRV2;
    auto* mesh = static_cast<Mesh*>(core->Create(Kind::Mesh, 0));
    {
      // The edit iterator must go back through ReleaseList. The block ends its scope there, so the
      // pointer cannot be used afterwards.
      Iterator* meshes = scene->GetList(Kind::Mesh, IteratorType::Edit);
      meshes->Append(mesh);
      scene->ReleaseList(Kind::Mesh, &meshes);
    }
    mesh->SetNode(node);
    FaceSegment* segment = util->GetOrCreateFaceSegment(util->GetOrCreateMeshFrame(mesh));
    VertexSegment* vertices = util->GetOrCreateVertexSegment(segment);
    // The vertex segment gets the same node as the mesh, set separately.
    vertices->SetNode(node);
    PositionArray* positions = util->GetOrCreatePositionArray(vertices);
    // Takes whole triples only: with 7 floats, i is 0 and then 3, and the seventh is ignored.
    // Adding 2 to i, instead of subtracting it from the unsigned size, keeps an empty list from
    // wrapping round.
    for (size_t i = 0; i + 2 < shape.positions.size(); i += 3)
      positions->AppendValue(shape.positions[i], shape.positions[i + 1], shape.positions[i + 2]);
    if (!shape.normals.empty()) {
      NormalArray* normals = util->GetOrCreateNormalArray(vertices);
      for (size_t i = 0; i + 2 < shape.normals.size(); i += 3)
        normals->AppendValue(shape.normals[i], shape.normals[i + 1], shape.normals[i + 2]);
    }
    auto* faces = static_cast<FaceArray*>(core->Create(Kind::FaceArray, shape.faceForm));
    for (uint16_t i : shape.indices) faces->AppendValue(i);
    segment->SetFaceArray(faces);
    auto* material = static_cast<Material*>(core->Create(Kind::Material, 0));
    material->SetMaterialTwoSided(shape.twoSided);
    segment->SetMaterial(material);
    return mesh;
  }

  /// An iterator over the scene's meshes, given back by the caller with
  /// scene->ReleaseList.
  MRV2::Iterator* Meshes() { return scene->GetList(MRV2::Kind::Mesh, MRV2::IteratorType::Read); }

  // Declared first so that it is destroyed last, after the references to the scene and the service
  // below have let go.
  SceneCore core;
  MRV2::Ref<MRV2::SceneGraph> scene;
  MRV2::Node* root = nullptr;
  MRV2::Ref<MRV2::SceneGraphUtil> util;
};

/// The first face segment of a mesh's first frame.
inline MRV2::FaceSegment* SegmentOf(MRV2::Mesh* mesh) {
  using namespace MRV2;
  Iterator* frames = InterfaceOf<Animatable>(mesh)->GetFrames(IteratorType::Read);
  // First must run before GetCurrent to place the iterator on an element, and the count check
  // keeps both from running on an empty list. The frame pointer is taken before the iterator is
  // released.
  auto* frame = static_cast<MeshFrame*>(frames->GetCount() ? (frames->First(), frames->GetCurrent()) : nullptr);
  InterfaceOf<Animatable>(mesh)->ReleaseFrames(&frames);
  if (!frame) return nullptr;
  Iterator* segments = frame->GetFaceSegments(IteratorType::Read);
  auto* segment = static_cast<FaceSegment*>(segments->GetCount() ? (segments->First(), segments->GetCurrent()) : nullptr);
  frame->ReleaseFaceSegments(&segments);
  return segment;
}

// Gives the first vertex segment, or null if there is none. The segment is used unchecked, so a
// null result from SegmentOf must be caught before calling this.
inline MRV2::VertexSegment* VerticesOf(MRV2::FaceSegment* segment) {
  using namespace MRV2;
  Iterator* it = segment->GetVertexSegments(IteratorType::Read);
  auto* vs = static_cast<VertexSegment*>(it->GetCount() ? (it->First(), it->GetCurrent()) : nullptr);
  segment->ReleaseVertexSegments(&it);
  return vs;
}

/// The format-0 values of an array as floats (positions, normals, UVs).
inline std::vector<float> FloatsOf(MRV2::Element* array, int perElement) {
  auto* a = MRV2::InterfaceOf<MRV2::Array>(array);
  // An element without the Array interface gives the same empty result as an array with no values.
  if (!a || a->GetCount() == 0) return {};
  const auto* data = static_cast<const float*>(a->GetData());
  // GetCount counts elements, not floats: 4 positions with perElement 3 copy 12 floats. A
  // perElement larger than the real layout would read past the data.
  return std::vector<float>(data, data + a->GetCount() * perElement);
}

// Copies one 16-bit index per counted value, so the result stays valid if the array later changes.
// Null gives an empty list.
inline std::vector<uint16_t> IndicesOf(MRV2::FaceArray* faces) {
  if (!faces || faces->GetCount() == 0) return {};
  const auto* data = static_cast<const uint16_t*>(faces->GetData());
  return std::vector<uint16_t>(data, data + faces->GetCount());
}

// Reads each colour as one packed 32-bit value; null gives an empty list.
inline std::vector<uint32_t> ColoursOf(MRV2::ColorArray* colours) {
  if (!colours || colours->GetCount() == 0) return {};
  const auto* data = static_cast<const uint32_t*>(colours->GetData());
  return std::vector<uint32_t>(data, data + colours->GetCount());
}

/// A frame element of an Animatable element, by position.
template <class T>
T* FrameAt(MRV2::Element* element, int n) {
  using namespace MRV2;
  Animatable* a = InterfaceOf<Animatable>(element);
  if (!a) return nullptr;
  Iterator* it = a->GetFrames(IteratorType::Read);
  T* out = nullptr;
  // A nonzero Seek result leaves the answer null. The cast to T is unchecked, so the caller must
  // name the type the frames really have.
  if (it && it->Seek(n) == 0) out = static_cast<T*>(static_cast<Element*>(it->GetCurrent()));
  a->ReleaseFrames(&it);
  return out;
}

// Returns 0 both for an element that is not Animatable and for one with no frames.
inline int FrameCount(MRV2::Element* element) {
  using namespace MRV2;
  Animatable* a = InterfaceOf<Animatable>(element);
  Iterator* it = a ? a->GetFrames(IteratorType::Read) : nullptr;
  int n = it ? it->GetCount() : 0;
  if (it) a->ReleaseFrames(&it);
  return n;
}

}  // namespace MRV2Test
