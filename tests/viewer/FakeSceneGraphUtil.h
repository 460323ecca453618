// A scene utility that notes which operations the runtime asks of it.
#pragma once

#include <string>
#include <vector>

#include "core/Core.h"
#include "core/String.h"
#include "interfaces/SceneGraphUtil.h"

namespace ViewerTest {

// Each operation adds its name to calls and gives back null, 0 or false, so code under test can
// run without a real scene being built. Tests install it by setting Make as the creator for its
// kind.
class FakeSceneGraphUtil final : public MRV2::ElementBase<MRV2::SceneGraphUtil> {
public:
  // The core passed on here is the one Destroy later asks for the registered instance.
  explicit FakeSceneGraphUtil(MRV2::Core* core) : ElementBase(core) {}
  int GetKind() override { return MRV2::Kind::SceneGraphUtil; }
  // The core may hold this object as the instance of its kind. The entry is cleared so it does not
  // point at a destroyed object, but only if it is this one, so a different registered instance
  // stays. This has to come before the base class's Destroy, after which the members must not be
  // used.
  int Destroy() override {
    if (mCore->GetInstance(GetKind()) == this) mCore->SetInstance(GetKind(), nullptr);
    return ElementBase::Destroy();
  }
  // Has the form the creator table takes: a core in, a new element out.
  static MRV2::Element* Make(MRV2::Core* core) { return new FakeSceneGraphUtil(core); }
  /// Operation names in call order.
  std::vector<std::string> calls;

private:
  // Keeps the name alone. Arguments are not stored, so calls for two different meshes look the
  // same, and repeated calls give repeated entries: FindMesh twice adds "FindMesh" twice.
  void Note(const char* name) { calls.emplace_back(name); }

public:
  // Returns 0 without touching the mesh, so a test can check that the call was made but not its
  // effect on the faces.
  int MakeDoubleSided(MRV2::Mesh* mesh) override { Note("MakeDoubleSided"); return 0; }
  // Null means nothing was picked, whatever the point and the mesh list are.
  MRV2::Element* PickAtScreenPoint(float x, float y, MRV2::Iterator* meshes) override { Note("PickAtScreenPoint"); return nullptr; }
  MRV2::Element* PickByRay(float ox, float oy, float oz, float dx, float dy, float dz, const char* nodeNamePattern, MRV2::Iterator* meshes) override { Note("PickByRay"); return nullptr; }
  // No node is made and the scene is left unchanged, so a caller has to cope with null. The same
  // holds for the other Create operations here.
  MRV2::Node* CreateNode(MRV2::SceneGraph* scene, const char* name, MRV2::Node* parent, float x, float y, float z, float stepX, float stepY, float stepZ, int frameCount) override { Note("CreateNode"); return nullptr; }
  MRV2::Viewport* CreateViewport(MRV2::Node* node) override { Note("CreateViewport"); return nullptr; }
  MRV2::Viewport* CreateViewportBlueGrey(MRV2::Node* node) override { Note("CreateViewportBlueGrey"); return nullptr; }
  MRV2::Viewport* CreateViewportBlue(MRV2::Node* node) override { Note("CreateViewportBlue"); return nullptr; }
  MRV2::Camera* CreateCamera(MRV2::Node* node, MRV2::Node* target, float fieldOfView) override { Note("CreateCamera"); return nullptr; }
  MRV2::Light* CreateLight(MRV2::Node* node, float attenuation0, float attenuation1, float attenuation2) override { Note("CreateLight"); return nullptr; }
  // The path is not opened, so tests need no image file behind it.
  MRV2::Texture* CreateTexture(MRV2::TextureFragment* fragment, const char* path) override { Note("CreateTexture"); return nullptr; }
  void GenerateSphere(MRV2::Node* node, float radius, int rings, unsigned diffuseColour) override { Note("GenerateSphere"); }
  // Null although a mesh is expected; the bitmap path is not read here either.
  MRV2::Mesh* GenerateSkySphere(MRV2::Node* node, float radius, int rings, const char* bitmapPath, int mapping) override { Note("GenerateSkySphere"); return nullptr; }
  void AppendGridQuad(MRV2::SceneGraph* scene, MRV2::Node* node, float p0x, float p0y, float p0z, float p1x, float p1y, float p1z, float vx, float vy, float vz, float wx, float wy, float wz, float cellSize) override { Note("AppendGridQuad"); }
  MRV2::Material* GetFaceSegmentMaterial(int index, MRV2::Mesh* mesh) override { Note("GetFaceSegmentMaterial"); return nullptr; }
  MRV2::Material* ApplyMaterialPreset(int preset, MRV2::Mesh* mesh) override { Note("ApplyMaterialPreset"); return nullptr; }
  void SetRotation(MRV2::Node* node, float x, float y, float z) override { Note("SetRotation"); }
  void ResetMatrices(MRV2::Node* node) override { Note("ResetMatrices"); }
  void LookAt(MRV2::Node* node, float x, float y, float z) override { Note("LookAt"); }
  // Width and height are not written, so a caller sees the values it put there itself.
  MRV2::Texture* CreateTextTexture(MRV2::TextureFragment* fragment, int* width, int* height, const char* text, int fontHeight, int antialias) override { Note("CreateTextTexture"); return nullptr; }
  void SetMeshText(MRV2::Mesh* mesh, int* width, int* height, const char* text, int fontHeight, int antialias) override { Note("SetMeshText"); }
  // Returns 0 but leaves box alone; a caller that goes on to read it gets its own starting values.
  int GetFrameBoundingBox(MRV2::Mesh* mesh, float* box) override { Note("GetFrameBoundingBox"); return 0; }
  int GenerateUVs(MRV2::Mesh* mesh, const float* box, int axisU, int axisV) override { Note("GenerateUVs"); return 0; }
  int SetUVScaleMatrix(MRV2::Mesh* mesh, const float* box, int axisU, int axisV, float sizeU, float sizeV) override { Note("SetUVScaleMatrix"); return 0; }
  int GetMeshBoundingBox(MRV2::Mesh* mesh, float* box) override { Note("GetMeshBoundingBox"); return 0; }
  // No result tells the caller that box was left unfilled, so it needs starting values here too.
  void GetNodeBoundingBox(MRV2::Node* node, float* box, bool visibleOnly) override { Note("GetNodeBoundingBox"); }
  void GetWorldBoundingBox(MRV2::Node* node, float* box, const float* matrix) override { Note("GetWorldBoundingBox"); }
  void RemoveNodeMeshes(MRV2::Node* node) override { Note("RemoveNodeMeshes"); }
  MRV2::Mesh* GenerateBox(MRV2::Node* node, const float* box) override { Note("GenerateBox"); return nullptr; }
  MRV2::Mesh* GeneratePyramid(MRV2::Node* node, float angle, float length) override { Note("GeneratePyramid"); return nullptr; }
  // Null for every node, including one that has a mesh, so callers take their path for a node
  // without a mesh.
  MRV2::Mesh* FindMesh(MRV2::Node* node) override { Note("FindMesh"); return nullptr; }
  // Despite the name nothing is created: this and the following GetOrCreate operations return
  // null. Code that walks from mesh to frame to segment gets null at the first step; passing that
  // null on to the next operation does no harm, as the arguments are not dereferenced.
  MRV2::MeshFrame* GetOrCreateMeshFrame(MRV2::Mesh* mesh) override { Note("GetOrCreateMeshFrame"); return nullptr; }
  MRV2::FaceSegment* GetOrCreateFaceSegment(MRV2::MeshFrame* frame) override { Note("GetOrCreateFaceSegment"); return nullptr; }
  MRV2::VertexSegment* GetOrCreateVertexSegment(MRV2::FaceSegment* segment) override { Note("GetOrCreateVertexSegment"); return nullptr; }
  MRV2::TextureFragment* GetOrCreateTextureFragment(MRV2::FaceSegment* segment) override { Note("GetOrCreateTextureFragment"); return nullptr; }
  MRV2::PositionArray* GetOrCreatePositionArray(MRV2::VertexSegment* segment) override { Note("GetOrCreatePositionArray"); return nullptr; }
  MRV2::NormalArray* GetOrCreateNormalArray(MRV2::VertexSegment* segment) override { Note("GetOrCreateNormalArray"); return nullptr; }
  MRV2::ColorArray* GetOrCreateColorArray(MRV2::FaceSegment* segment) override { Note("GetOrCreateColorArray"); return nullptr; }
  MRV2::UVArray* GetOrCreateUVArray(MRV2::TextureFragment* fragment) override { Note("GetOrCreateUVArray"); return nullptr; }
  MRV2::Texture* GetOrCreateTexture(MRV2::TextureFragment* fragment) override { Note("GetOrCreateTexture"); return nullptr; }
  MRV2::Bitmap* GetOrCreateBitmap(MRV2::Texture* texture) override { Note("GetOrCreateBitmap"); return nullptr; }
  // False tells the caller there are no sizes; positions and indices are not written.
  bool GetMeshSize(MRV2::Mesh* mesh, int* positions, int* indices) override { Note("GetMeshSize"); return false; }
  MRV2::Node* CreateTextBillboard(MRV2::SceneGraph* scene, const char* name, const char* text, MRV2::Node* parent, int fontHeight, int antialias, unsigned backgroundColour, unsigned textColour, float scale) override { Note("CreateTextBillboard"); return nullptr; }
  // The colour and factors are dropped, so a test that needs to know them cannot get them from
  // calls.
  MRV2::Material* CreateColorMaterial(float r, float g, float b, float ambientFactor, float diffuseFactor, float emissiveFactor, float specularFactor, float power) override { Note("CreateColorMaterial"); return nullptr; }
  MRV2::Node* CreateNumberBillboard(MRV2::SceneGraph* scene, int number, float x, float y, float z, float scale, unsigned colour) override { Note("CreateNumberBillboard"); return nullptr; }
  // The outline is neither read nor kept, so no reference to it is taken.
  MRV2::Node* CreatePolygonMesh(MRV2::SceneGraph* scene, const char* name, MRV2::Element* outline, bool flip, int option) override { Note("CreatePolygonMesh"); return nullptr; }
  void UpdateSceneBitmaps(MRV2::SceneGraph* scene, int mode) override { Note("UpdateSceneBitmaps"); }
  void CollectSceneBitmaps(MRV2::SceneGraph* scene) override { Note("CollectSceneBitmaps"); }
  void BakeVertexColors(MRV2::Mesh* mesh) override { Note("BakeVertexColors"); }
  // The one operation that acts on its argument, so callers see the name change: "Box" becomes
  // "Box1". It does not look for existing names, and a second call on the same string gives
  // "Box11". A null name is noted and otherwise ignored.
  void MakeUniqueName(MRV2::String* name) override { Note("MakeUniqueName"); if (name) name->Append("1"); }
  void UpdateMipMapFlags(MRV2::SceneGraph* scene) override { Note("UpdateMipMapFlags"); }
  void ResetSceneColors() override { Note("ResetSceneColors"); }
  // The pixels stay as they were; a test can tell that clearing was asked for, not that it
  // happened.
  int ClearBitmap(MRV2::Bitmap* bitmap) override { Note("ClearBitmap"); return 0; }
};

}  // namespace ViewerTest
