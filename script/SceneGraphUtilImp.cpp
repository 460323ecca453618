// The scene construction and geometry service: builds nodes, viewports,
// cameras, lights, textures and meshes in the shapes the scene model
// expects. Its other areas live beside it: SceneGraphUtilPrimitives.cpp,
// SceneGraphUtilPicking.cpp, SceneGraphUtilText.cpp and
// SceneGraphUtilProcessing.cpp.
#include "script/SceneGraphUtilImp.h"

#include "script/SceneGraphUtilHelpers.h"

namespace MRV2 {

using namespace SceneGraphUtilParts;

int SceneGraphUtilImp::Destroy() {
  // Only the registered object clears the slot, so destroying a second instance leaves the
  // registered one in place. This comes before the base Destroy, because the object and its mCore
  // are gone after it.
  if (mCore && mCore->GetInstance(Kind::SceneGraphUtil) == this) mCore->SetInstance(Kind::SceneGraphUtil, nullptr);
  return SharedElementBase::Destroy();
}

// Asked anew on each call and never cached, so it follows whichever scene the Core has registered.
// The result may be null: callers test it, or test the list they open on it.
SceneGraph* SceneGraphUtilImp::CurrentScene() { return KindCastAs<SceneGraph>(mCore->GetInstance(Kind::SceneGraph)); }

// ---------------------------------------------------------------------------
// Construction

Node* SceneGraphUtilImp::CreateNode(SceneGraph* scene, const char* name, Node* parent, float x, float y, float z,
                                    float stepX, float stepY, float stepZ, int frameCount) {
  if (!scene) return nullptr;
  SceneList nodes(scene, Kind::Node, kEdit);
  if (!nodes) return nullptr;
  // Held while it is made: an element a full list could not take goes.
  Ref<Node> node(KindCastAs<Node>(mCore->Create(Kind::Node, 0)));
  if (!node) return nullptr;
  // A null parent means the scene root. The link is made before the node joins the scene's list,
  // which is why a refused Append has to undo it below.
  node->SetParent(parent ? parent : scene->GetSceneRoot());
  if (Name* n = InterfaceOf<Name>(node.get())) n->SetName(name);
  {
    Frames frames(node.get(), kEdit);
    float ax = 0, ay = 0, az = 0;
    for (int i = 0; frames && i < frameCount; ++i) {
      // The angles grow before the matrix is made, so the first frame is already turned by one
      // step: a stepY of 0.1 and three frames give 0.1, 0.2 and 0.3. A frameCount of 0 adds no
      // matrix.
      ax += stepX;
      ay += stepY;
      az += stepZ;
      Ref<Matrix> matrix(KindCastAs<Matrix>(mCore->Create(Kind::Matrix, 0)));
      if (!matrix) break;
      Matrix4x4 m;
      MatrixIdentity(m);
      EulerToMatrix(ax, ay, az, m);
      m[12] = x;
      m[13] = y;
      m[14] = z;
      matrix->SetData(m.m);
      frames->Append(matrix.get());
    }
  }
  // Any result but 0 means the list refused the node. It is unhooked from its parent, and the Ref
  // lets it go on return.
  if (nodes->Append(node.get()) != 0) {
    node->SetParent(nullptr);
    return nullptr;
  }
  return node.get();
}

// Does the work of the public CreateViewport methods, which differ only in minLight and
// background. If the frame cannot be made, the viewport is still added to the current scene,
// without one.
Viewport* SceneGraphUtilImp::MakeViewport(Node* node, unsigned minLight, unsigned background) {
  SceneList viewports(CurrentScene(), Kind::Viewport, kEdit);
  if (!viewports) return nullptr;
  auto* viewport = KindCastAs<Viewport>(mCore->Create(Kind::Viewport, 0));
  if (!viewport) return nullptr;
  viewport->SetNode(node);
  {
    Frames frames(viewport, kEdit);
    if (frames)
      if (auto* frame = KindCastAs<ViewportFrame>(mCore->Create(Kind::ViewportFrame, 0))) {
        frame->SetViewportOffset(0, 0);
        frame->SetViewportSize(1, 1);
        frame->SetViewportAmbientColor(0x00000000);
        frame->SetViewportMaxLight(0xFFFFFFFF);
        frame->SetViewportMinLight(minLight);
        frame->SetViewportBackgroundColor(background);
        frames->Append(frame);
      }
  }
  viewports->Append(viewport);
  return viewport;
}

Viewport* SceneGraphUtilImp::CreateViewport(Node* node) { return MakeViewport(node, 0x00000000, 0xFFFFFFFF); }
Viewport* SceneGraphUtilImp::CreateViewportBlueGrey(Node* node) {
  return MakeViewport(node, 0x00606060, 0xFFD8E5FF);
}
Viewport* SceneGraphUtilImp::CreateViewportBlue(Node* node) { return MakeViewport(node, 0x00000000, 0xFFD8E5FF); }

// The camera joins the current scene's list, whichever scene the node belongs to; MakeViewport and
// CreateLight do the same.
Camera* SceneGraphUtilImp::CreateCamera(Node* node, Node* target, float fieldOfView) {
  SceneList cameras(CurrentScene(), Kind::Camera, kEdit);
  if (!cameras) return nullptr;
  auto* camera = KindCastAs<Camera>(mCore->Create(Kind::Camera, 0));
  if (!camera) return nullptr;
  camera->SetNode(node);
  camera->SetCameraTarget(target);
  camera->SetCameraMovableValue(1);
  camera->SetCameraParameter(1, 0.5f);
  {
    Frames frames(camera, kEdit);
    if (frames)
      if (auto* frame = KindCastAs<CameraFrame>(mCore->Create(Kind::CameraFrame, 0))) {
        // In radians: PickAtScreenPoint passes half of it straight to std::tan.
        frame->SetCameraFOV(fieldOfView);
        // The negative far plane is a marker, not a distance: PickAtScreenPoint replaces it with
        // the renderer's pick distance, or with 1e8 when that is missing, negative or larger.
        frame->SetClipPlanes(8.0f, -1.0f);
        frames->Append(frame);
      }
  }
  cameras->Append(camera);
  return camera;
}

Light* SceneGraphUtilImp::CreateLight(Node* node, float attenuation0, float attenuation1, float attenuation2) {
  SceneList lights(CurrentScene(), Kind::Light, kEdit);
  if (!lights) return nullptr;
  auto* light = KindCastAs<Light>(mCore->Create(Kind::Light, 0));
  if (!light) return nullptr;
  light->SetNode(node);
  {
    Frames frames(light, kEdit);
    if (frames)
      if (auto* frame = KindCastAs<LightFrame>(mCore->Create(Kind::LightFrame, 0))) {
        frame->SetLightRange(1e8f);
        frame->SetLightAttenuation(attenuation0, attenuation1, attenuation2);
        frame->SetLightDiffuseColor(1, 1, 1, 1);
        frame->SetLightSpecularColor(1, 1, 1, 1);
        frame->SetLightAmbientColor(0, 0, 0, 1);
        frames->Append(frame);
      }
  }
  lights->Append(light);
  return light;
}

// Hangs a new one-frame texture on the fragment. When the texture cannot be created, the
// fragment's texture is set to null, so an earlier one does not stay in place.
Texture* SceneGraphUtilImp::CreateTexture(TextureFragment* fragment, const char* path) {
  if (!fragment) return nullptr;
  auto* texture = KindCastAs<Texture>(mCore->Create(Kind::Texture, 0));
  if (texture) {
    bool alpha = false;
    {
      Frames frames(texture, kEdit);
      auto* bitmap = frames ? KindCastAs<Bitmap>(mCore->Create(Kind::Bitmap, 0)) : nullptr;
      if (bitmap) {
        bitmap->SetFilePath(path);
        bitmap->SetBitmapMipMap(true);
        bitmap->SetBitmapCompression(0.1f);
        if (bitmap->Load(nullptr) != 0) {
          // A picture that cannot be read still leaves a texture to draw.
          bitmap->SetBitmapWidth(1);
          bitmap->SetBitmapHeight(1);
          bitmap->SetPixelFormat(6);
          bitmap->SetBitmapExternal(false);
        }
        frames->Append(bitmap);
        // Read after the load or the fallback has settled the pixel format, and kept outside the
        // braces so that the texture is marked once its frame list is closed.
        alpha = bitmap->GetAlphaMask() != 0;
      }
    }
    texture->SetTextureFlag(true);
    if (alpha) texture->SetHasAlpha(true);
  }
  fragment->SetTexture(texture);
  return texture;
}

// Creates one material and shares it among the face segments of the mesh's first frame, so a later
// change to the returned material shows on all of them. A preset outside the table still replaces
// their materials, with one that keeps its default values.
Material* SceneGraphUtilImp::ApplyMaterialPreset(int preset, Mesh* mesh) {
  struct Preset {
    unsigned ambient, diffuse, emissive, specular;
    int specularEnabled;  // -1 keeps the default
    float power;          // below 0 keeps the default
    float transparency;   // below 0 keeps the default
  };
  static constexpr Preset kPresets[] = {
      {0xFF262524, 0xFF595754, 0xFF999691, 0xFF000000, 0, 60, -1},
      {0xFFA0A0A0, 0xFFFFFFFF, 0xFF606060, 0x00000000, -1, -1, -1},
      {0xFFFFFFFF, 0xFFFFFFFF, 0xFF808080, 0x00000000, -1, -1, -1},
      {0xFF000000, 0xFF000000, 0x00000000, 0x00000000, 0, -1, -1},
      {0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0x00000000, 0, -1, -1},
      {0xFF000000, 0xFF000000, 0xFF00FF00, 0x00000000, 0, -1, -1},
      {0xFFFFFFFF, 0xFFFFFFFF, 0xFFA0A0A0, 0x00000000, 0, -1, -1},
      {0xFF000000, 0xFF000000, 0xFFD8D5CD, 0xFF000000, 0, 60, -1},
      {0xFFFFFFFF, 0xFFFFFFFF, 0xFF808080, 0x00000000, 0, -1, 0.5f},
      {0x00000000, 0x00000000, 0x00000000, 0x00000000, 0, -1, 0.35f},
  };
  if (!mesh) return nullptr;
  Frames frames(mesh, kRead);
  FaceSegments segments(KindCastAs<MeshFrame>(frames.First()), kRead);
  // Without a segment nothing would hold the new material, so none is made.
  if (!segments.First()) return nullptr;
  auto* material = KindCastAs<Material>(mCore->Create(Kind::Material, 0));
  if (!material) return nullptr;
  if (preset >= 0 && preset < static_cast<int>(std::size(kPresets))) {
    // Entry 8, for example, switches specular off, leaves the power at its default because -1 is
    // below 0, and sets the transparency to 0.5.
    const Preset& p = kPresets[preset];
    material->SetMaterialAmbientColor(p.ambient);
    material->SetMaterialDiffuseColor(p.diffuse);
    material->SetMaterialEmissiveColor(p.emissive);
    material->SetMaterialSpecularColor(p.specular);
    if (p.specularEnabled >= 0) material->SetSpecularEnabled(p.specularEnabled != 0);
    if (p.power >= 0) material->SetMaterialPower(p.power);
    if (p.transparency >= 0) material->SetMaterialTransparency(p.transparency);
  }
  // The first segment takes the reference the new material starts without.
  Each(segments.get(), [&](Element* e) {
    if (auto* segment = KindCastAs<FaceSegment>(e)) segment->SetMaterial(material);
  });
  return material;
}

Material* SceneGraphUtilImp::CreateColorMaterial(float r, float g, float b, float ambientFactor, float diffuseFactor,
                                                 float emissiveFactor, float specularFactor, float power) {
  auto* material = KindCastAs<Material>(mCore->Create(Kind::Material, 0));
  if (!material) return nullptr;
  // Alpha is fixed at 0xFF, and each channel is scaled by 255 in double before WrappedByte. With r
  // = 1 and a factor of 0.5 the red input is 127.5, and its byte goes to bits 16 to 23.
  auto colour = [&](float factor) -> PackedColor {
    return 0xFF000000u | WrappedByte(double(r) * 255.0 * factor) << 16 |
           WrappedByte(double(g) * 255.0 * factor) << 8 | WrappedByte(double(b) * 255.0 * factor);
  };
  material->SetMaterialAmbientColor(colour(ambientFactor));
  material->SetMaterialDiffuseColor(colour(diffuseFactor));
  material->SetMaterialEmissiveColor(colour(emissiveFactor));
  material->SetMaterialSpecularColor(colour(specularFactor));
  material->SetSpecularEnabled(specularFactor > 0);
  material->SetMaterialPower(power);
  // Nothing holds the material yet; the caller has to attach it, for instance to a face segment,
  // or release it.
  return material;
}

// Changes only the first matrix, so a node that CreateNode gave several frames keeps the others.
// It starts from the stored values so that entries EulerToMatrix does not write are carried over.
void SceneGraphUtilImp::SetRotation(Node* node, float x, float y, float z) {
  auto* matrix = FirstFrameOf<Matrix>(node);
  if (!matrix) return;
  Matrix4x4 m;
  std::memcpy(m.m, matrix->ReadData(), sizeof(m.m));
  EulerToMatrix(x, y, z, m);
  matrix->SetData(m.m);
}

// Resets each matrix frame, not just the first, and clears the position along with the rotation.
void SceneGraphUtilImp::ResetMatrices(Node* node) {
  Frames frames(node, kRead);
  Matrix4x4 identity;
  MatrixIdentity(identity);
  Each(frames.get(), [&](Element* e) {
    if (auto* matrix = KindCastAs<Matrix>(e)) matrix->SetData(identity.m);
  });
}

void SceneGraphUtilImp::LookAt(Node* node, float x, float y, float z) {
  auto* matrix = FirstFrameOf<Matrix>(node);
  float* data = matrix ? matrix->GetData() : nullptr;
  if (!data) return;
  Matrix4x4 m;
  // LookAtMatrix works on a copy, so when it reports failure the node keeps its old matrix. The
  // eye is the position stored in elements 12 to 14 of that same matrix.
  std::memcpy(m.m, data, sizeof(m.m));
  const Vector3 eye{m[12], m[13], m[14]};
  if (LookAtMatrix(m, eye, Vector3{x, y, z}) == 0) matrix->SetData(m.m);
}

Mesh* SceneGraphUtilImp::FindMesh(Node* node) {
  NodeElements elements(node, kRead);
  Mesh* found = nullptr;
  Each(elements.get(), [&](Element* e) {
    if (!found) found = KindCastAs<Mesh>(e);
  });
  return found;
}

// GenerateBox and GeneratePyramid call this first, so a new shape replaces the old one. Without a
// current scene the node's meshes stay.
void SceneGraphUtilImp::RemoveNodeMeshes(Node* node) {
  SceneGraph* scene = CurrentScene();
  if (!scene || !node) return;
  // Removing a mesh edits the node's element list: collect them first.
  std::vector<Mesh*> meshes;
  {
    NodeElements elements(node, kRead);
    Each(elements.get(), [&](Element* e) {
      if (auto* mesh = KindCastAs<Mesh>(e)) meshes.push_back(mesh);
    });
  }
  for (Mesh* mesh : meshes) scene->RemoveMesh(mesh);
}

// Returns the first frame, or appends a new one when there is none. The calls chain from mesh to
// frame, face segment and vertex segment, and the later links pass a null on, so AppendGridQuad
// can nest them and test just the last result.
MeshFrame* SceneGraphUtilImp::GetOrCreateMeshFrame(Mesh* mesh) { return FirstOrAppended<MeshFrame, Frames>(mCore, mesh); }

FaceSegment* SceneGraphUtilImp::GetOrCreateFaceSegment(MeshFrame* frame) {
  return frame ? FirstOrAppended<FaceSegment, FaceSegments>(mCore, frame) : nullptr;
}

VertexSegment* SceneGraphUtilImp::GetOrCreateVertexSegment(FaceSegment* segment) {
  return segment ? FirstOrAppended<VertexSegment, VertexSegments>(mCore, segment) : nullptr;
}

TextureFragment* SceneGraphUtilImp::GetOrCreateTextureFragment(FaceSegment* segment) {
  return segment ? FirstOrAppended<TextureFragment, Fragments>(mCore, segment) : nullptr;
}

// The getter and setter go in as member pointers: an array the getter returns is used as it is,
// and otherwise a new one is created and attached through the setter.
PositionArray* SceneGraphUtilImp::GetOrCreatePositionArray(VertexSegment* segment) {
  return HeldOrAttached(mCore, segment, &VertexSegment::GetPositionArray, &VertexSegment::SetPositionArray);
}

NormalArray* SceneGraphUtilImp::GetOrCreateNormalArray(VertexSegment* segment) {
  return HeldOrAttached(mCore, segment, &VertexSegment::GetNormalArray, &VertexSegment::SetNormalArray);
}

ColorArray* SceneGraphUtilImp::GetOrCreateColorArray(FaceSegment* segment) {
  return HeldOrAttached(mCore, segment, &FaceSegment::GetColorArray, &FaceSegment::SetColorArray);
}

UVArray* SceneGraphUtilImp::GetOrCreateUVArray(TextureFragment* fragment) {
  return HeldOrAttached(mCore, fragment, &TextureFragment::GetUVArray, &TextureFragment::SetUVArray);
}

Texture* SceneGraphUtilImp::GetOrCreateTexture(TextureFragment* fragment) {
  return HeldOrAttached(mCore, fragment, &TextureFragment::GetTexture, &TextureFragment::SetTexture);
}

Bitmap* SceneGraphUtilImp::GetOrCreateBitmap(Texture* texture) {
  {
    // Looked up through a read list first, so a texture that already has its bitmap is not opened
    // for editing.
    Frames frames(texture, kRead);
    if (auto* bitmap = KindCastAs<Bitmap>(frames.First())) return bitmap;
  }
  Frames frames(texture, kEdit);
  if (!frames) return nullptr;
  auto* bitmap = KindCastAs<Bitmap>(mCore->Create(Kind::Bitmap, 0));
  if (bitmap) frames->Append(bitmap);
  return bitmap;
}

// Renames to the text plus a number, even if the plain text is free. The search starts one above
// the count of matching names: with nodes Box3 and Boxer the base Box matches twice, 3 is taken,
// and the result is Box4. The name is left as it was if a hundred numbers in a row are taken.
void SceneGraphUtilImp::MakeUniqueName(String* name) {
  const char* text = name ? name->GetText() : nullptr;
  SceneGraph* scene = CurrentScene();
  if (!text || !scene) return;
  Ref<StringUtil> strings = Ref<StringUtil>::Adopt(AcquireInstanceAs<StringUtil>(mCore));
  if (!strings) return;
  const std::string base = text;
  const std::string pattern = base + "*";
  // Without a star of its own the pattern matches just the names that begin
  // with base (ASCII case aside), so one prefix test per node both counts
  // the node and tells which number, if any, its name takes.
  const bool literal = base.find('*') == std::string::npos;
  // Read in the form the list keeps while nodes are added (an edit walk
  // that changes nothing), so a merge just made does not cost a copy of
  // the whole list first.
  SceneList nodes(scene, Kind::Node, kEdit);
  auto nameOf = [](Element* e) -> const char* {
    Name* n = InterfaceOf<Name>(e);
    return n ? n->GetName() : nullptr;
  };
  // One walk of the nodes: the count of names the pattern matches, and the
  // texts after base in names that begin with it. A candidate is base and a
  // number of at most five digits, so a node holds it exactly when its name
  // begins with base and goes on with those digits alone.
  int matching = 0;
  std::unordered_set<std::string> numbersTaken;
  Each(nodes.get(), [&](Element* e) {
    const char* nodeName = nameOf(e);
    if (!nodeName) return;
    const char* rest = nodeName;
    const bool prefixed = strings->ConsumePrefix(&rest, base.c_str()) == 0;
    if (literal ? prefixed : strings->MatchWildcard(nodeName, pattern.c_str()) == 0) ++matching;
    // An exact match leaves rest empty and takes no number. Texts that are not digits may enter
    // the set, where no candidate can equal them.
    if (prefixed && *rest && std::strlen(rest) <= 5) numbersTaken.insert(rest);
  });
  for (int k = matching + 1; k <= matching + 100; ++k) {
    // Five characters of the number, as the name buffers hold.
    char number[6];
    strings->FormatInt(k, number, 5);
    if (numbersTaken.count(number) != 0) continue;
    name->Set((base + number).c_str());
    return;
  }
}

}  // namespace MRV2
