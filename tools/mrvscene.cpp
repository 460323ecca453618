// mrvscene: looks inside scene files ("mrv" content) with the engine's own
// scene code, writes a sample scene, and saves a scene again.
//
// Usage:
//   mrvscene info FILE        prints the scene: node tree, meshes with their
//                             vertex and triangle counts, materials, textures
//                             and bitmaps, cameras, lights, viewports,
//                             animations, levels of detail, distance events;
//                             an image entry that does not decode fails,
//                             naming the entry; a scene past the limits of
//                             a load fails with "FILE: beyond the load
//                             limits"
//   mrvscene sample FILE      writes a scene built in memory: a textured,
//                             lit, animated box seen by a camera, with
//                             level-of-detail ranges, and beside it a
//                             generated box and sphere, a text billboard
//                             and a number billboard; the two levels of its
//                             tower, tower-near.mrv and tower-far.mrv, go
//                             into FILE's folder unless files of those
//                             names are there already
//   mrvscene resave IN OUT    loads IN and saves it as OUT
//   mrvscene sections FILE    prints the element count of every section of
//                             the scene record, one "section ID: COUNT" line
//                             each, in file order
//   mrvscene text FILE.png TEXT [HEIGHT [ANTIALIAS]]
//                             renders TEXT the way text textures are made
//                             (face "Verdana", black on transparent, centred,
//                             a power-of-two bitmap), saves it as PNG and
//                             prints the measured and bitmap sizes; HEIGHT
//                             1-500 (default 20), ANTIALIAS 0-3 (default 0)
//
// Exits 0 on success, 1 with a one-line message on any failure, 2 on bad
// usage.
#include <strings.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <exception>
#include <new>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "core/Archive.h"
#include "core/ArchiveEntry.h"
#include "core/ArchiveImp.h"
#include "core/ByteOrder.h"
#include "core/Core.h"
#include "core/ElementContainer.h"
#include "core/IO.h"
#include "core/Iterator.h"
#include "core/LoadBudget.h"
#include "core/Math3D.h"
#include "core/Name.h"
#include "core/Stream.h"
#include "interfaces/BPlanTool.h"
#include "interfaces/SceneGraphUtil.h"
#include "plan/BFloor.h"
#include "plan/BWall.h"
#include "plan/PlanKinds.h"
#include "platform/File.h"
#include "platform/Interrupt.h"
#include "platform/ProcessMemory.h"
#include "scene/Animatable.h"
#include "scene/Animation.h"
#include "scene/Bitmap.h"
#include "scene/Camera.h"
#include "scene/CameraFrame.h"
#include "scene/ColorArray.h"
#include "scene/DiscreteLOD.h"
#include "scene/FaceArray.h"
#include "scene/FaceSegment.h"
#include "scene/ImageCodec.h"
#include "scene/LODRangeInfo.h"
#include "scene/Light.h"
#include "scene/LightFrame.h"
#include "scene/Material.h"
#include "scene/Matrix.h"
#include "scene/Mesh.h"
#include "scene/MeshFrame.h"
#include "scene/Node.h"
#include "scene/NodeDistEvent.h"
#include "scene/NormalArray.h"
#include "scene/PixelFormat.h"
#include "scene/PositionArray.h"
#include "scene/SceneGraph.h"
#include "scene/SceneGraphImp.h"
#include "scene/SceneKinds.h"
#include "scene/TextBitmap.h"
#include "scene/Texture.h"
#include "scene/TextureFragment.h"
#include "scene/UVArray.h"
#include "scene/VertexSegment.h"
#include "scene/Viewport.h"
#include "script/ScriptKinds.h"
#include "scene/ViewportFrame.h"
#include "tools/ProgramEnd.h"
#include "tools/PathCheck.h"
#include "tools/MemoryReserve.h"
#include "tools/SceneLoadFailure.h"
#include "tools/StandardOutput.h"
#include "tools/WholeFile.h"

namespace {

using namespace MRV2;

int Fail(const std::string& message) {
  std::fprintf(stderr, "mrvscene: %s\n", message.c_str());
  return 1;
}

/// A wrong command line: message on stderr, exit code 2.
int BadCommandLine(const std::string& message) {
  std::fprintf(stderr, "mrvscene: %s\n", message.c_str());
  return 2;
}

int Usage() {
  std::fprintf(stderr,
               "usage: mrvscene info FILE\n"
               "       mrvscene sample FILE\n"
               "       mrvscene resave IN OUT\n"
               "       mrvscene sections FILE\n"
               "       mrvscene text FILE.png TEXT [HEIGHT [ANTIALIAS]]\n");
  return 2;
}

std::string Absolute(const char* path) {
  std::error_code error;
  std::filesystem::path absolute = std::filesystem::absolute(path, error);
  return error ? std::string(path) : absolute.lexically_normal().string();
}

/// The last error text a graph reported while it saved or loaded.
struct Progress {
  std::string lastError;
  static void Report(intptr_t self, const char* text) {
    if (text && (std::strstr(text, "Error") || std::strstr(text, "error")))
      reinterpret_cast<Progress*>(self)->lastError = text;
  }
  void Watch(SceneGraph* scene) { scene->SetProgressCallback(&Report, reinterpret_cast<intptr_t>(this)); }
};

/// Held while the program runs and given back when memory runs out, so
/// that the scene can still be cleaned up and the program end in order.
MrvTools::MemoryReserve gReserve(size_t{8} << 20);

/// Ends a command whose memory ran out: the reserve given back, what was
/// printed sent, and one line naming the file worked on; 1.
int OutOfMemory(const std::string& file) {
  gReserve.Release();
  std::fflush(stdout);
  return Fail(file + ": out of memory");
}

/// Saves scene as file, whole or not at all (the engine writes a hidden
/// file beside it first), in place of whatever file the user has there;
/// 0, else 1 after one line naming why, the system's reason first ("No
/// space left on device"), or that memory ran out while named (the scene
/// worked on) was saved.
int SaveScene(SceneGraph* scene, const std::string& file, const Progress& progress, const std::string& named) {
  if (const std::string why = MrvTools::ReplaceRefusal(file); !why.empty())
    return Fail("cannot write " + file + ": " + why);
  Platform::ClearLastWriteError();
  // The engine tries a file beside the target first.
  SceneGraphImp* graph = SceneGraphImpOf(scene);
  const int chosen = graph ? graph->SetUserSaveFileName(file.c_str()) : 25;
  // 1: the name could not be kept for want of memory.
  if (chosen == 1) return OutOfMemory(named);
  if (chosen != 0) {
    const std::string why = MrvTools::LastWriteReason();
    return Fail("cannot write " + file + (why.empty() ? "" : ": " + why));
  }
  if (scene->Save() == 0) return 0;
  if (graph->SaveRanOutOfMemory()) return OutOfMemory(named);
  std::string why = MrvTools::LastWriteReason();
  if (why.empty()) why = progress.lastError;
  return Fail("saving " + file + " failed" + (why.empty() ? "" : ": " + why));
}

std::vector<Element*> Walk(Iterator* it) {
  std::vector<Element*> out;
  if (it)
    for (it->First(); !it->IsEnd(); it->Next())
      if (auto* element = static_cast<Element*>(it->GetCurrent())) out.push_back(element);
  return out;
}

std::vector<Element*> ListOf(SceneGraph* scene, int kind) {
  Iterator* it = scene->GetList(kind, IteratorType::Read);
  std::vector<Element*> out = Walk(it);
  scene->ReleaseList(kind, &it);
  return out;
}

std::vector<Element*> FramesOf(Element* owner) {
  auto* animatable = InterfaceOf<Animatable>(owner);
  Iterator* it = animatable ? animatable->GetFrames(IteratorType::Read) : nullptr;
  std::vector<Element*> out = Walk(it);
  if (it) animatable->ReleaseFrames(&it);
  return out;
}

std::vector<Element*> SegmentsOf(Element* frame) {
  auto* meshFrame = KindCastAs<MeshFrame>(frame);
  Iterator* it = meshFrame ? meshFrame->GetFaceSegments(IteratorType::Read) : nullptr;
  std::vector<Element*> out = Walk(it);
  if (it) meshFrame->ReleaseFaceSegments(&it);
  return out;
}

std::vector<Element*> BlocksOf(FaceSegment* segment) {
  Iterator* it = segment->GetVertexSegments(IteratorType::Read);
  std::vector<Element*> out = Walk(it);
  if (it) segment->ReleaseVertexSegments(&it);
  return out;
}

std::vector<Element*> LayersOf(FaceSegment* segment) {
  Iterator* it = segment->GetTextureFragments(IteratorType::Read);
  std::vector<Element*> out = Walk(it);
  if (it) segment->ReleaseTextureFragments(&it);
  return out;
}

std::vector<Element*> ChildrenOf(Node* node) {
  Iterator* it = node->GetChildNodes(IteratorType::Read);
  std::vector<Element*> out = Walk(it);
  if (it) node->ReleaseChildNodes(&it);
  return out;
}

std::vector<Element*> AttachedTo(Node* node) {
  Iterator* it = node->GetElements(IteratorType::Read);
  std::vector<Element*> out = Walk(it);
  if (it) node->ReleaseElements(&it);
  return out;
}

std::string NameOf(Element* element) {
  auto* name = InterfaceOf<Name>(element);
  const char* text = name ? name->GetName() : nullptr;
  return text ? std::string("\"") + text + "\"" : std::string("(unnamed)");
}

const char* KindName(int kind) {
  switch (kind) {
    case Kind::Mesh: return "mesh";
    case Kind::Camera: return "camera";
    case Kind::Light: return "light";
    case Kind::Viewport: return "viewport";
    case Kind::DiscreteLOD: return "level of detail";
    case Kind::BPlanTool: return "building plan";
    default: return "element";
  }
}

/// Triangles a face array draws.
int TriangleCount(FaceArray* faces) {
  if (!faces) return 0;
  const int count = faces->GetCount();
  switch (faces->GetArgument()) {
    case 0: return count / 3;
    case 1: return count > 2 ? count - 2 : 0;
    default: return 0;
  }
}

/// Numbers shared elements in the order they are first met.
template <class T>
struct Catalogue {
  std::vector<T*> items;
  int IndexOf(T* item) {
    for (size_t i = 0; i < items.size(); ++i)
      if (items[i] == item) return static_cast<int>(i) + 1;
    items.push_back(item);
    return static_cast<int>(items.size());
  }
};

/// Indentation stops growing at this depth; deeper lines name their level.
constexpr int kMaxIndentDepth = 32;

void PrintNodeLine(Node* node, int depth) {
  const int indent = depth < kMaxIndentDepth ? depth : kMaxIndentDepth;
  std::printf("  %*s", indent * 2, "");
  if (depth > kMaxIndentDepth) std::printf("(level %d) ", depth);
  std::printf("%s", NameOf(node).c_str());
  std::vector<std::string> notes;
  for (Element* element : AttachedTo(node)) notes.push_back(std::string(KindName(element->GetKind())));
  const size_t frames = FramesOf(node).size();
  if (frames != 1) notes.push_back(std::to_string(frames) + " frames");
  if (Animation* animation = node->GetAnimation()) notes.push_back("animated by " + NameOf(animation));
  if (const char* path = node->GetExternalResourcePath()) notes.push_back(std::string("content from ") + path);
  for (size_t i = 0; i < notes.size(); ++i) std::printf("%s%s", i == 0 ? "  [" : ", ", notes[i].c_str());
  std::printf("%s\n", notes.empty() ? "" : "]");
}

/// Prints the tree below root depth first, children in order. A stack of
/// its own instead of recursion: a tree as deep as a scene file may hold
/// never runs the program's stack out.
void PrintTree(Node* root) {
  std::vector<std::pair<Node*, int>> pending{{root, 0}};
  std::unordered_set<Node*> printed;
  while (!pending.empty()) {
    const auto [node, depth] = pending.back();
    pending.pop_back();
    if (!printed.insert(node).second) continue;
    PrintNodeLine(node, depth);
    std::vector<Element*> children = ChildrenOf(node);
    for (auto child = children.rbegin(); child != children.rend(); ++child)
      if (auto* childNode = KindCastAs<Node>(*child)) pending.emplace_back(childNode, depth + 1);
  }
}

/// True when text ends with suffix, ASCII letters compared caselessly.
bool EndsWithNoCase(const std::string& text, const char* suffix) {
  const size_t length = std::strlen(suffix);
  if (text.size() < length) return false;
  for (size_t i = 0; i < length; ++i) {
    const auto a = static_cast<unsigned char>(text[text.size() - length + i]);
    const auto b = static_cast<unsigned char>(suffix[i]);
    if (std::tolower(a) != std::tolower(b)) return false;
  }
  return true;
}

/// The name of the first image entry (".M2D") of a scene file that cannot
/// be unpacked or whose image does not decode; empty when every one decodes
/// (or the file is no archive). *beyondLimits tells that an entry or an
/// image is larger than a load may hold, or that the entries together
/// unpack to more.
std::string DamagedImageEntry(Core* core, const std::string& file, bool* beyondLimits) {
  *beyondLimits = false;
  Ref<Archive> archive(KindCastAs<Archive>(core->Create(Kind::Archive, 0)));
  if (!archive) return {};
  archive->SetMode(Archive::Read);
  if (archive->Open(file.c_str()) != 0 || archive->GetState() != 0) return {};
  std::vector<std::string> images;
  if (Iterator* it = archive->GetEntries(IteratorType::Read)) {
    for (Element* element : Walk(it))
      if (auto* entry = KindCastAs<ArchiveEntry>(element); entry && entry->GetName())
        if (EndsWithNoCase(entry->GetName(), ".M2D")) images.emplace_back(entry->GetName());
    archive->ReleaseEntries(&it);
  }
  // The entries are read as a load reads them: each unpacked as it is
  // decoded, no further than the image's end, and all of them charged to
  // one budget.
  LoadBudget budget;
  // Current while the images decode, so that a decoder that cannot have
  // its memory refuses it as a load's would.
  LoadBudget::Scope current(&budget);
  ArchiveImp* entries = Imp(archive.get());
  auto open = [&](const std::string& name, bool* beyond) {
    bool refused = false;
    Stream* content = entries->OpenEntryWithin(name.c_str(), LoadLimits::kEntryBytes, &budget, true, &refused);
    if (refused) *beyond = true;
    return content;
  };
  std::string damaged;
  for (const std::string& name : images) {
    // Its size is read first: an image larger than a load may hold is
    // never decoded.
    Stream* content = open(name, beyondLimits);
    int64_t bytes = 0;
    const bool measured = content && MeasureBitmapStream(content, &bytes) == 0;
    if (content && content->GetError() == 2) *beyondLimits = true;
    if (content) archive->CloseReadEntry();
    // Each image's pixels are charged as a load charges them, so that the
    // images together keep within what one load may take.
    if (*beyondLimits || (measured && !budget.Take(LoadBudget::kPixelBytes, bytes))) {
      *beyondLimits = true;
      break;
    }
    Ref<Bitmap> bitmap(KindCastAs<Bitmap>(core->Create(Kind::Bitmap, 0)));
    content = measured ? open(name, beyondLimits) : nullptr;
    bool decoded = false;
    try {
      decoded = bitmap && content && bitmap->Load(content) == 0;
    } catch (const std::bad_alloc&) {
      budget.Refuse();
    }
    if (content && content->GetError() == 2) *beyondLimits = true;
    if (content) archive->CloseReadEntry();
    // An image whose memory could not be had is beyond the load limits,
    // not damaged.
    if (budget.Refused()) *beyondLimits = true;
    if (*beyondLimits) break;
    if (!decoded) {
      damaged = name;
      break;
    }
  }
  archive->Close();
  return damaged;
}

std::string Hex(uint32_t value) {
  char text[16];
  std::snprintf(text, sizeof(text), "%08X", value);
  return text;
}

// One plan tool: its floors with their points, walls and holes, and the
// size of its record in the scene file.
void PrintPlan(Core* core, BPlanTool* tool) {
  if (!tool) return;
  Ref<Element> memory(core->Create(Kind::MemoryStream, 0));
  Stream* stream = InterfaceOf<Stream>(memory.get());
  IO* io = InterfaceOf<IO>(tool);
  int size = -1;
  if (stream && io && io->Write(stream, nullptr) == 0) stream->Tell(&size);
  std::vector<BFloor*> floors;
  Iterator* it = tool->GetFloors(IteratorType::Read);
  for (Element* floor : Walk(it))
    if (auto* f = KindCastAs<BFloor>(floor)) floors.push_back(f);
  if (it) tool->ReleaseFloors(&it);
  std::printf("  %s %zu floors, record %s\n", NameOf(tool).c_str(), floors.size(),
              size >= 0 ? (std::to_string(size) + " bytes").c_str() : "cannot be written");
  for (size_t i = 0; i < floors.size(); i++) {
    BFloor* floor = floors[i];
    auto count = [floor](int kind) {
      Iterator* items = floor->GetElements(kind, IteratorType::Read);
      const int n = items ? items->GetCount() : 0;
      if (items) floor->ReleaseElements(kind, &items);
      return n;
    };
    int holes = 0;
    Iterator* walls = floor->GetElements(Kind::BWall, IteratorType::Read);
    for (Element* element : Walk(walls))
      if (auto* wall = KindCastAs<BWall>(element)) {
        Iterator* list = wall->GetHoles();
        holes += list ? list->GetCount() : 0;
        if (list) wall->ReleaseHoles(&list);
      }
    if (walls) floor->ReleaseElements(Kind::BWall, &walls);
    float height = 0, elevation = 0;
    floor->GetValue(4, &height);
    floor->GetValue(5, &elevation);
    std::printf("    floor %zu at %g, height %g: %d points, %d walls, %d holes\n", i, elevation, height,
                count(Kind::BPoint), count(Kind::BWall), holes);
  }
}

// Breaks the scene's reference cycles when the report ends (when it ran out
// of memory, with the reserve given back first).
struct SceneCleanUp {
  SceneGraph* scene;
  ~SceneCleanUp() {
    if (std::uncaught_exceptions() > 0) gReserve.Release();
    try {
      if (scene) scene->CleanUp();
    } catch (const std::bad_alloc&) {
    }
  }
};

int InfoReport(Core* core, const std::string& file);


/// Prints what a scene file holds; memory that runs out while the report
/// is made ends it with a message and exit code 1.
int Info(Core* core, const std::string& file) {
  try {
    return InfoReport(core, file);
  } catch (const std::bad_alloc&) {
    return OutOfMemory(file);
  }
}

int InfoReport(Core* core, const std::string& file) {
  Ref<SceneGraph> scene(KindCastAs<SceneGraph>(core->Create(Kind::SceneGraph, 0)));
  if (!scene) return Fail("the scene graph could not be made");
  SceneCleanUp cleanUp{scene.get()};
  Progress progress;
  progress.Watch(scene.get());
  scene->SetFileName(file.c_str());
  if (const std::string why = MrvTools::MissingReason(file); !why.empty()) return Fail(file + " " + why);
  // An image entry that cannot be unpacked fails the load; one that
  // unpacks but does not decode leaves its bitmap without pixels. Either
  // way the entry is named.
  const bool loaded = scene->Load() == 0;
  // A scene past the load's limits (elements, references, nesting, plan
  // records, image memory) is refused as a whole, before any image is
  // looked at more closely.
  auto* graph = dynamic_cast<SceneGraphImp*>(scene.get());
  if (!loaded && graph && graph->LoadOverLimit()) return Fail(MrvTools::SceneLoadFailure(scene.get(), file));
  bool beyondLimits = false;
  const std::string image = DamagedImageEntry(core, file, &beyondLimits);
  if (beyondLimits) return Fail(file + ": beyond the load limits");
  if (!image.empty()) return Fail(file + ": the image entry " + image + " is damaged");
  if (!loaded) return Fail(MrvTools::SceneLoadFailure(scene.get(), file));
  int minor = 0;
  scene->GetIntegerOption(15, &minor);
  std::printf("Scene %s (scene record 3.%d)\n", file.c_str(), minor);

  std::printf("\nNode tree\n");
  if (Node* root = scene->GetSceneRoot())
    PrintTree(root);
  else
    std::printf("  (no root)\n");

  Catalogue<Material> materials;
  Catalogue<Texture> textures;
  Catalogue<Bitmap> bitmaps;
  std::vector<Element*> meshes = ListOf(scene.get(), Kind::Mesh);
  std::printf("\nMeshes (%zu)\n", meshes.size());
  for (Element* element : meshes) {
    auto* mesh = KindCastAs<Mesh>(element);
    std::vector<Element*> frames = FramesOf(mesh);
    int segments = 0, vertices = 0, triangles = 0;
    std::vector<std::string> looks;
    for (size_t f = 0; f < frames.size(); ++f) {
      for (Element* segmentElement : SegmentsOf(frames[f])) {
        auto* segment = KindCastAs<FaceSegment>(segmentElement);
        if (!segment) continue;
        ++segments;
        for (Element* block : BlocksOf(segment))
          if (auto* positions = KindCastAs<VertexSegment>(block)->GetPositionArray()) vertices += positions->GetCount();
        triangles += TriangleCount(segment->GetFaceArray());
        if (f != 0) continue;
        std::string look;
        if (Material* material = segment->GetMaterial())
          look += "material #" + std::to_string(materials.IndexOf(material));
        for (Element* layerElement : LayersOf(segment)) {
          auto* layer = KindCastAs<TextureFragment>(layerElement);
          if (Texture* texture = layer ? layer->GetTexture() : nullptr) {
            look += std::string(look.empty() ? "" : ", ") + "texture #" + std::to_string(textures.IndexOf(texture));
            if (!layer->GetUVArray()) look += " (generated coordinates)";
          }
        }
        if (segment->GetColorArray()) look += std::string(look.empty() ? "" : ", ") + "vertex colours";
        if (!look.empty()) looks.push_back(look);
      }
    }
    std::printf("  %s: %zu %s, %d %s, %d vertices, %d triangles\n", NameOf(mesh).c_str(), frames.size(),
                frames.size() == 1 ? "frame" : "frames", segments, segments == 1 ? "segment" : "segments", vertices,
                triangles);
    for (const std::string& look : looks) std::printf("    %s\n", look.c_str());
  }

  std::printf("\nMaterials (%zu)\n", materials.items.size());
  for (size_t i = 0; i < materials.items.size(); ++i) {
    Material* m = materials.items[i];
    std::printf("  #%zu diffuse %s, ambient %s, specular %s (power %g), emissive %s%s%s\n", i + 1,
                Hex(m->GetMaterialDiffuseColor()).c_str(), Hex(m->GetMaterialAmbientColor()).c_str(),
                Hex(m->GetMaterialSpecularColor()).c_str(), m->GetMaterialPower(),
                Hex(m->GetMaterialEmissiveColor()).c_str(), m->GetMaterialTwoSided() ? ", two-sided" : "",
                m->GetMaterialWireframe() ? ", wireframe" : "");
  }

  std::vector<Element*> viewports = ListOf(scene.get(), Kind::Viewport);
  for (Element* viewport : viewports)
    for (Element* frame : FramesOf(viewport))
      if (Texture* background = KindCastAs<ViewportFrame>(frame)->GetBackground()) textures.IndexOf(background);
  std::printf("\nTextures (%zu)\n", textures.items.size());
  for (size_t i = 0; i < textures.items.size(); ++i) {
    Texture* texture = textures.items[i];
    std::string list;
    for (Element* bitmap : FramesOf(texture))
      if (auto* b = KindCastAs<Bitmap>(bitmap)) list += std::string(list.empty() ? "" : ", ") + NameOf(b);
    std::printf("  #%zu %s%s\n", i + 1, list.empty() ? "no bitmaps" : ("bitmaps " + list).c_str(),
                texture->GetGenerateUV() ? ", generates coordinates" : "");
    for (Element* bitmap : FramesOf(texture))
      if (auto* b = KindCastAs<Bitmap>(bitmap)) bitmaps.IndexOf(b);
  }

  std::printf("\nBitmaps (%zu)\n", bitmaps.items.size());
  for (Bitmap* bitmap : bitmaps.items) {
    std::string size = bitmap->GetBitmapWidth() > 0 ? std::to_string(bitmap->GetBitmapWidth()) + " x " +
                                                          std::to_string(bitmap->GetBitmapHeight()) + ", " +
                                                          std::to_string(bitmap->GetBitsPerPixel()) + " bits"
                                                    : std::string("no pixels");
    std::printf("  %s %s%s%s%s\n", NameOf(bitmap).c_str(), size.c_str(), bitmap->GetAlphaMask() ? ", alpha" : "",
                bitmap->GetBitmapExternal() ? ", external file" : "", bitmap->GetBitmapLightMap() ? ", light map" : "");
  }

  std::vector<Element*> cameras = ListOf(scene.get(), Kind::Camera);
  std::printf("\nCameras (%zu)\n", cameras.size());
  for (Element* element : cameras) {
    auto* camera = KindCastAs<Camera>(element);
    std::string detail;
    std::vector<Element*> frames = FramesOf(camera);
    if (auto* frame = frames.empty() ? nullptr : KindCastAs<CameraFrame>(frames[0])) {
      float nearPlane = 0, farPlane = 0;
      frame->GetClipPlanes(&nearPlane, &farPlane);
      char text[96];
      std::snprintf(text, sizeof(text), "field of view %.1f degrees, clip %g to %g",
                    frame->GetCameraFOV() * 180.0 / 3.14159265358979, nearPlane, farPlane);
      detail = text;
    }
    std::printf("  %s%s %s\n", NameOf(camera).c_str(), camera == scene->GetCurrentCamera() ? " (current)" : "",
                detail.c_str());
  }

  std::vector<Element*> lights = ListOf(scene.get(), Kind::Light);
  std::printf("\nLights (%zu)\n", lights.size());
  for (Element* element : lights) {
    std::vector<Element*> frames = FramesOf(element);
    std::string detail;
    if (auto* frame = frames.empty() ? nullptr : KindCastAs<LightFrame>(frames[0])) {
      Color4 c = frame->GetLightDiffuseColor();
      char text[96];
      std::snprintf(text, sizeof(text), "diffuse %.2f %.2f %.2f, range %g", c.r, c.g, c.b, frame->GetLightRange());
      detail = text;
    }
    std::printf("  %s %s\n", NameOf(element).c_str(), detail.c_str());
  }

  std::printf("\nViewports (%zu)\n", viewports.size());
  int viewportNumber = 0;
  for (Element* element : viewports) {
    std::vector<Element*> frames = FramesOf(element);
    std::string detail;
    if (auto* frame = frames.empty() ? nullptr : KindCastAs<ViewportFrame>(frames[0])) {
      float x = 0, y = 0, w = 0, h = 0;
      frame->GetViewportOffset(&x, &y);
      frame->GetViewportSize(&w, &h);
      PackedColor background = 0;
      frame->GetViewportBackgroundColor(&background);
      char text[96];
      std::snprintf(text, sizeof(text), "at %g, %g size %g x %g, background %s", x, y, w, h, Hex(background).c_str());
      detail = text;
    }
    // Viewports keep no name in the file: they are numbered.
    std::printf("  #%d%s %s\n", ++viewportNumber,
                element == static_cast<Element*>(scene->GetCurrentViewport()) ? " (current)" : "", detail.c_str());
  }

  std::vector<Element*> animations = ListOf(scene.get(), Kind::Animation);
  std::printf("\nAnimations (%zu)\n", animations.size());
  for (Element* element : animations) {
    auto* animation = KindCastAs<Animation>(element);
    std::printf("  %s %d frames per second, frames %d to %d, %s\n", NameOf(animation).c_str(),
                animation->GetFrameRate(), animation->GetLoopStartFrame(), animation->GetLoopStopFrame(),
                animation->IsPlaying() ? "playing" : "stopped");
  }

  std::vector<Element*> lods = ListOf(scene.get(), Kind::DiscreteLOD);
  std::printf("\nLevels of detail (%zu)\n", lods.size());
  for (Element* element : lods) {
    auto* lod = KindCastAs<DiscreteLOD>(element);
    std::printf("  %s\n", NameOf(lod).c_str());
    Iterator* it = lod->GetRanges(IteratorType::Read);
    for (Element* range : Walk(it)) {
      auto* info = KindCastAs<LODRangeInfo>(range);
      std::printf("    below %g: %s\n", info->GetMaxValue(), info->GetURL() ? info->GetURL() : "(no file)");
    }
    if (it) lod->ReleaseRanges(&it);
  }

  std::vector<Element*> events = ListOf(scene.get(), Kind::NodeDistEvent);
  std::printf("\nDistance events (%zu)\n", events.size());
  for (Element* element : events) {
    auto* event = KindCastAs<NodeDistEvent>(element);
    Node* a = event->GetNode(0);
    Node* b = event->GetNode(1);
    std::printf("  %s and %s closer than %g\n", a ? NameOf(a).c_str() : "(none)", b ? NameOf(b).c_str() : "(none)",
                event->GetNodeDistEventRadius());
  }

  std::vector<Element*> plans = ListOf(scene.get(), Kind::BPlanTool);
  std::printf("\nBuilding plans (%zu)\n", plans.size());
  for (Element* element : plans) PrintPlan(core, KindCastAs<BPlanTool>(element));
  return 0;
}

// ---- The sample scene -----------------------------------------------------------

template <class T>
Ref<T> New(Core* core) {
  return Ref<T>(KindCastAs<T>(core->Create(T::kKind, 0)));
}

void Append(Iterator* it, Element* element) {
  if (it) it->Append(element);
}

void AppendFrame(Element* owner, Element* frame) {
  auto* animatable = InterfaceOf<Animatable>(owner);
  Iterator* it = animatable->GetFrames(IteratorType::Edit);
  Append(it, frame);
  animatable->ReleaseFrames(&it);
}

/// A 64 x 64 checkerboard of two colours, with an alpha channel, saved as
/// PNG.
Ref<Bitmap> Checkerboard(Core* core, const char* name, uint32_t light, uint32_t dark) {
  Ref<Bitmap> bitmap = New<Bitmap>(core);
  bitmap->SetPixelFormat(3);
  bitmap->SetBitmapWidth(64);
  bitmap->SetBitmapHeight(64);
  bitmap->SetBitmapCompression(-1.0f);
  InterfaceOf<Name>(bitmap.get())->SetName(name);
  bitmap->Lock(nullptr, BitmapLock::kWrite);
  unsigned char* pixels = bitmap->GetPixels();
  for (int y = 0; pixels && y < 64; ++y) {
    auto* row = reinterpret_cast<uint32_t*>(pixels + static_cast<ptrdiff_t>(y) * bitmap->GetPitch());
    for (int x = 0; x < 64; ++x) row[x] = ((x / 8 + y / 8) % 2) ? dark : light;
  }
  bitmap->Unlock(nullptr);
  return bitmap;
}

/// A unit box: 24 vertices with normals, texture coordinates and colours,
/// 12 triangles, one material and a textured layer.
Ref<MeshFrame> BoxFrame(Core* core, Texture* texture) {
  static const float kFaces[6][3][3] = {
      // normal, u axis, v axis
      {{0, 0, 1}, {1, 0, 0}, {0, 1, 0}},  {{0, 0, -1}, {-1, 0, 0}, {0, 1, 0}}, {{1, 0, 0}, {0, 0, -1}, {0, 1, 0}},
      {{-1, 0, 0}, {0, 0, 1}, {0, 1, 0}}, {{0, 1, 0}, {1, 0, 0}, {0, 0, -1}},  {{0, -1, 0}, {1, 0, 0}, {0, 0, 1}},
  };
  Ref<PositionArray> positions = New<PositionArray>(core);
  Ref<NormalArray> normals = New<NormalArray>(core);
  Ref<UVArray> uvs = New<UVArray>(core);
  Ref<ColorArray> colours = New<ColorArray>(core);
  Ref<FaceArray> faces = New<FaceArray>(core);
  for (int f = 0; f < 6; ++f) {
    const float* n = kFaces[f][0];
    const float* u = kFaces[f][1];
    const float* v = kFaces[f][2];
    for (int corner = 0; corner < 4; ++corner) {
      const float su = (corner == 1 || corner == 2) ? 1.0f : -1.0f;
      const float sv = corner >= 2 ? 1.0f : -1.0f;
      positions->AppendValue(0.5f * (n[0] + su * u[0] + sv * v[0]), 0.5f * (n[1] + su * u[1] + sv * v[1]),
                             0.5f * (n[2] + su * u[2] + sv * v[2]));
      normals->AppendValue(n[0], n[1], n[2]);
      uvs->AppendValue(su > 0 ? 1.0f : 0.0f, sv > 0 ? 0.0f : 1.0f);
      colours->AppendValue(0xFF000000u | static_cast<uint32_t>(0x202020 * (f + 2)));
    }
    const uint16_t base = static_cast<uint16_t>(4 * f);
    for (uint16_t index : {base, uint16_t(base + 1), uint16_t(base + 2), base, uint16_t(base + 2), uint16_t(base + 3)})
      faces->AppendValue(index);
  }
  Ref<VertexSegment> block = New<VertexSegment>(core);
  block->SetPositionArray(positions.get());
  block->SetNormalArray(normals.get());
  Ref<Material> material = New<Material>(core);
  material->SetMaterialDiffuseColor(0xFFE0D0C0u);
  material->SetMaterialSpecularColor(0xFFFFFFFFu);
  material->SetMaterialPower(16.0f);
  material->SetSpecularEnabled(true);
  Ref<TextureFragment> layer = New<TextureFragment>(core);
  layer->SetTexture(texture);
  layer->SetUVArray(uvs.get());
  Ref<FaceSegment> segment = New<FaceSegment>(core);
  segment->SetFaceArray(faces.get());
  segment->SetColorArray(colours.get());
  segment->SetMaterial(material.get());
  Iterator* it = segment->GetVertexSegments(IteratorType::Edit);
  Append(it, block.get());
  segment->ReleaseVertexSegments(&it);
  it = segment->GetTextureFragments(IteratorType::Edit);
  Append(it, layer.get());
  segment->ReleaseTextureFragments(&it);
  Ref<MeshFrame> frame = New<MeshFrame>(core);
  it = frame->GetFaceSegments(IteratorType::Edit);
  Append(it, segment.get());
  frame->ReleaseFaceSegments(&it);
  return frame;
}

/// A level of the sample's tower: one box stretched to a 1 x 1 x height
/// column standing on its node, saved as a scene of its own.
int TowerLevel(Core* core, const std::string& file, float height, uint32_t light, uint32_t dark) {
  Ref<SceneGraph> scene(KindCastAs<SceneGraph>(core->Create(Kind::SceneGraph, 0)));
  if (!scene) return Fail("the scene graph could not be made");
  Progress progress;
  progress.Watch(scene.get());
  auto* root = KindCastAs<Node>(scene->CreateElement(Kind::Node, "TowerLevel"));
  auto* tower = KindCastAs<Mesh>(scene->CreateElement(Kind::Mesh, "Column"));
  if (!root || !tower) return Fail("the tower could not be built");
  scene->SetSceneRoot(root);
  const float m[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, height, 0, 0, 0, height / 2, 1};
  for (Element* frame : FramesOf(tower->GetNode()))
    if (auto* matrix = KindCastAs<Matrix>(frame)) matrix->SetData(m);
  Ref<Bitmap> bricks = Checkerboard(core, "Bricks", light, dark);
  Ref<Texture> texture = New<Texture>(core);
  AppendFrame(texture.get(), bricks.get());
  AppendFrame(tower, BoxFrame(core, texture.get()).get());
  if (const int failed = SaveScene(scene.get(), file, progress, file)) return failed;
  std::printf("wrote %s\n", file.c_str());
  return 0;
}

int Sample(Core* core, const std::string& file) {
  Ref<SceneGraph> scene(KindCastAs<SceneGraph>(core->Create(Kind::SceneGraph, 0)));
  if (!scene) return Fail("the scene graph could not be made");
  Progress progress;
  progress.Watch(scene.get());
  auto* root = KindCastAs<Node>(scene->CreateElement(Kind::Node, "Scene"));
  if (!root) return Fail("the scene could not be built");
  scene->SetSceneRoot(root);

  // The scene stands on the x-y plane with z up, as the engine's cameras
  // see it: a camera that looks at a target keeps world +z upwards.
  // The box turns a quarter round about z in four frames.
  auto* box = KindCastAs<Mesh>(scene->CreateElement(Kind::Mesh, "Box"));
  Node* boxNode = box->GetNode();
  InterfaceOf<Animatable>(boxNode)->GetFrames(IteratorType::Empty);
  for (int step = 0; step < 4; ++step) {
    const float angle = static_cast<float>(step) * 3.14159265f / 8.0f;
    const float m[16] = {std::cos(angle), std::sin(angle), 0, 0, -std::sin(angle), std::cos(angle), 0, 0,
                         0,               0,               1, 0, 0,                0,               0.5f, 1};
    Ref<Matrix> matrix = New<Matrix>(core);
    matrix->SetData(m);
    AppendFrame(boxNode, matrix.get());
  }
  Ref<Bitmap> checker = Checkerboard(core, "Checker", 0xFFF0F0F0u, 0xFF3050A0u);
  Ref<Texture> texture = New<Texture>(core);
  AppendFrame(texture.get(), checker.get());
  AppendFrame(box, BoxFrame(core, texture.get()).get());
  auto* spin = KindCastAs<Animation>(scene->CreateElement(Kind::Animation, "Spin"));
  spin->SetFrameRate(4);
  spin->SetLoopStartFrame(0);
  spin->SetLoopStopFrame(3);
  spin->Play();
  boxNode->SetAnimation(spin);

  // The camera stands in front of the box, a little above it, and looks at
  // the box's centre: a camera looks along its node's -Z axis, so the node's
  // Z axis points from the box to the eye, and its Y axis leans towards
  // world +z.
  auto* camera = KindCastAs<Camera>(scene->CreateElement(Kind::Camera, "Eye"));
  const float boxCentre[3] = {0, 0, 0.5f};
  {
    const float eye[3] = {0, -4.5f, 1.2f}, target[3] = {boxCentre[0], boxCentre[1], boxCentre[2]};
    float z[3] = {eye[0] - target[0], eye[1] - target[1], eye[2] - target[2]};
    const float zl = std::sqrt(z[0] * z[0] + z[1] * z[1] + z[2] * z[2]);
    for (float& c : z) c /= zl;
    // x = up x z with up = +z, y = z x x.
    float x[3] = {-z[1], z[0], 0};
    const float xl = std::sqrt(x[0] * x[0] + x[1] * x[1]);
    for (float& c : x) c /= xl;
    const float y[3] = {z[1] * x[2] - z[2] * x[1], z[2] * x[0] - z[0] * x[2], z[0] * x[1] - z[1] * x[0]};
    const float m[16] = {x[0], x[1], x[2], 0, y[0], y[1], y[2], 0, z[0], z[1], z[2], 0, eye[0], eye[1], eye[2], 1};
    for (Element* frame : FramesOf(camera->GetNode()))
      if (auto* matrix = KindCastAs<Matrix>(frame)) matrix->SetData(m);
  }
  // Dragging tilts the view between nearly straight down and nearly level
  // (the tilt is measured from straight down, in radians), never over the
  // top.
  camera->SetCameraParameter(9, 0.1f);  // the least tilt
  camera->SetCameraParameter(7, 1.5f);  // the greatest tilt
  for (Element* frame : FramesOf(camera))
    if (auto* lens = KindCastAs<CameraFrame>(frame)) lens->SetClipPlanes(0.1f, 500.0f);
  auto* light = KindCastAs<Light>(scene->CreateElement(Kind::Light, "Sun"));
  // The light stands above, right of and in front of the shapes, so that
  // the faces the camera sees are lit (the view has no ambient light).
  light->GetNode()->SetLocalPosition(0, 3, -5, 5);
  for (Element* frame : FramesOf(light))
    if (auto* lamp = KindCastAs<LightFrame>(frame)) {
      lamp->SetLightRange(50.0f);
      lamp->SetLightDiffuseColor(1.0f, 0.95f, 0.85f, 1.0f);
    }
  auto* view = KindCastAs<Viewport>(scene->CreateElement(Kind::Viewport, "View"));
  for (Element* frame : FramesOf(view))
    if (auto* look = KindCastAs<ViewportFrame>(frame)) look->SetViewportBackgroundColor(0xFF2B3A4Cu);

  // The tower stands behind the box, right of it, within its near range of
  // the camera and low enough to stand inside the first view.
  auto* lod = KindCastAs<DiscreteLOD>(scene->CreateElement(Kind::DiscreteLOD, "Tower"));
  lod->GetNode()->SetLocalPosition(0, 2.1f, 6.5f, 0);
  Iterator* it = lod->GetRanges(IteratorType::Edit);
  for (auto [url, distance] : {std::pair<const char*, float>{"tower-near.mrv", 20}, {"tower-far.mrv", 200}}) {
    Ref<LODRangeInfo> range = New<LODRangeInfo>(core);
    range->SetURL(url);
    range->SetMaxValue(distance);
    Append(it, range.get());
  }
  lod->ReleaseRanges(&it);

  auto* near = KindCastAs<NodeDistEvent>(scene->CreateElement(Kind::NodeDistEvent, "Near"));
  near->SetNode(0, camera->GetNode());
  near->SetNode(1, boxNode);
  near->SetNodeDistEventRadius(2.5f);
  near->SetNodeDistEventEnabled(1);

  // Generated shapes and billboards beside the textured box, below the
  // view's centre and clear of its corners; the construction service
  // works on the Core's displayed scene while it builds them.
  Ref<SceneGraphUtil> util = Ref<SceneGraphUtil>::Adopt(AcquireInstanceAs<SceneGraphUtil>(core));
  if (!util) return Fail("the scene construction service could not be made");
  core->SetInstance(Kind::SceneGraph, scene.get());
  // The camera orbits a still node at the box's centre: a camera moves the
  // node it orbits, which would hold the box's own turning frames.
  Node* pivot = util->CreateNode(scene.get(), "Pivot", nullptr, boxCentre[0], boxCentre[1], boxCentre[2], 0, 0, 0, 1);
  if (pivot) camera->SetCameraTarget(pivot);
  const float generatedBox[6] = {-0.3f, 0.3f, -0.3f, 0.3f, -0.3f, 0.3f};
  Node* generated = util->CreateNode(scene.get(), "Crate", nullptr, -1.2f, -0.5f, 0.3f, 0, 0, 0, 1);
  const bool built = generated && util->GenerateBox(generated, generatedBox);
  Node* ball = util->CreateNode(scene.get(), "Ball", nullptr, 1.4f, -0.5f, 0.35f, 0, 0, 0, 1);
  if (ball) util->GenerateSphere(ball, 0.35f, 12, 0xFFC04030u);
  // Light text, so it stands out against the dark background.
  Node* label = util->CreateTextBillboard(scene.get(), "Label", "Marevo", nullptr, 20, 2, 0x00000000u, 0xFFF0F0F0u,
                                          0.01f);
  if (label) label->SetLocalPosition(-1, -1.2f, -0.5f, 1.1f);
  Node* number = util->CreateNumberBillboard(scene.get(), 42, 1.2f, -0.5f, 1.1f, 0.01f, 0xFFFFE080u);
  core->SetInstance(Kind::SceneGraph, nullptr);
  if (!pivot || !built || !ball || !label || !number) return Fail("the generated shapes could not be built");

  if (const int failed = SaveScene(scene.get(), file, progress, file)) return failed;
  std::printf("wrote %s\n", file.c_str());
  // The tower's levels stand beside the scene, where its ranges name them.
  // Files of those names already there are kept: they were not named on
  // the command line, so they are not written over.
  const std::filesystem::path folder = std::filesystem::path(file).parent_path();
  const struct {
    const char* name;
    uint32_t light, dark;
  } levels[] = {{"tower-near.mrv", 0xFFC08060u, 0xFF804020u}, {"tower-far.mrv", 0xFFA0A0A0u, 0xFFA0A0A0u}};
  for (const auto& level : levels) {
    const std::string path = (folder / level.name).string();
    const Platform::PathKind kind = Platform::JudgeReadPath(path.c_str());
    // A folder of that name is no level: the tower would find none.
    if (kind == Platform::PathKind::Folder || kind == Platform::PathKind::Pipe ||
        kind == Platform::PathKind::Socket || kind == Platform::PathKind::Device)
      return Fail(path + " " + MrvTools::MissingReason(path) + "; the tower's level cannot be written there");
    if (kind != Platform::PathKind::Missing) {
      std::printf("kept %s\n", path.c_str());
      continue;
    }
    if (const int failed = TowerLevel(core, path, 2.0f, level.light, level.dark)) return failed;
  }
  return 0;
}

int Resave(Core* core, const std::string& in, const std::string& out) {
  Ref<SceneGraph> scene(KindCastAs<SceneGraph>(core->Create(Kind::SceneGraph, 0)));
  if (!scene) return Fail("the scene graph could not be made");
  Progress progress;
  progress.Watch(scene.get());
  if (const std::string why = MrvTools::MissingReason(in); !why.empty()) return Fail(in + " " + why);
  if (scene->SetFileName(in.c_str()) != 0) return OutOfMemory(in);
  if (scene->Load() != 0) return Fail(MrvTools::SceneLoadFailure(scene.get(), in));
  if (const int failed = SaveScene(scene.get(), out, progress, in)) return failed;
  std::printf("wrote %s\n", out.c_str());
  return 0;
}

/// The first entry of an archive, the scene record, whole; false when the
/// file is no archive or the entry cannot be read.
bool ReadSceneRecord(Core* core, const std::string& file, std::vector<unsigned char>* out) {
  Ref<Archive> archive(KindCastAs<Archive>(core->Create(Kind::Archive, 0)));
  if (!archive) return false;
  archive->SetMode(Archive::Read);
  if (archive->Open(file.c_str()) != 0 || archive->GetState() != 0) return false;
  std::string name;
  if (Iterator* it = archive->GetEntries(IteratorType::Read)) {
    it->First();
    if (!it->IsEnd())
      if (auto* entry = KindCastAs<ArchiveEntry>(static_cast<Element*>(it->GetCurrent())); entry && entry->GetName())
        name = entry->GetName();
    archive->ReleaseEntries(&it);
  }
  bool read = false;
  if (Stream* stream = name.empty() ? nullptr : archive->OpenEntry(name.c_str())) {
    int size = 0;
    if (stream->GetError() == 0 && stream->GetSize(&size) == 0 && size >= 0) {
      out->resize(static_cast<size_t>(size));
      read = size == 0 || stream->Read(out->data(), size) == size;
    }
    archive->CloseReadEntry();
  }
  archive->Close();
  return read;
}

int Sections(Core* core, const std::string& file) {
  if (const std::string why = MrvTools::MissingReason(file); !why.empty()) return Fail(file + " " + why);
  std::vector<unsigned char> record;
  if (!ReadSceneRecord(core, file, &record)) return Fail(file + " is not a scene file or is damaged");
  const std::string damaged = file + ": the scene record is damaged";
  // The magic, two versions and the reserved block take 52 bytes; three
  // tagged groups (2-byte, 4-byte and 4-byte values) follow, each ended by
  // the tag 0x7FFF, then the sections.
  static const unsigned char kMagic[4] = {'M', '3', 'D', 0};
  if (record.size() < 52 || std::memcmp(record.data(), kMagic, 4) != 0) return Fail(damaged);
  size_t at = 52;
  for (size_t valueSize : {2, 4, 4}) {
    for (;;) {
      if (at + 2 > record.size()) return Fail(damaged);
      const uint16_t tag = LoadU16(&record[at]);
      at += 2;
      if (tag == 0x7FFF) break;
      at += valueSize;
    }
  }
  std::string out;
  for (;;) {
    if (at + 2 > record.size()) return Fail(damaged);
    const uint16_t id = LoadU16(&record[at]);
    if (id == 0x7FFF) break;
    if (at + 10 > record.size()) return Fail(damaged);
    const uint32_t end = LoadU32(&record[at + 2]);
    const uint32_t count = LoadU32(&record[at + 6]);
    if (end < at + 10 || end > record.size()) return Fail(damaged);
    out += "section " + std::to_string(id) + ": " + std::to_string(count) + "\n";
    at = end;
  }
  std::fputs(out.c_str(), stdout);
  return 0;
}

/// A whole decimal number within [low, high], or false.
bool ParseNumber(const char* text, int low, int high, int* out) {
  char* end = nullptr;
  const long value = std::strtol(text, &end, 10);
  if (end == text || *end != '\0' || value < low || value > high) return false;
  *out = static_cast<int>(value);
  return true;
}

/// The side of a text bitmap for a measured size: the smallest power of two
/// not below it, at least 1.
int TextureSide(int measured) { return std::max(1, 2 * PowerOfTwoBelow(measured)); }

int Text(Core* core, const std::string& file, const char* text, int height, int antialias) {
  if (const std::string why = MrvTools::ReplaceRefusal(file); !why.empty())
    return Fail("cannot write " + file + ": " + why);
  Ref<TextBitmap> writer(KindCastAs<TextBitmap>(core->Create(Kind::TextBitmap, 0)));
  if (!writer) return Fail("no text bitmap can be made");
  writer->SetText(text);
  writer->SetFontName("Verdana");
  writer->SetFontHeight(height);
  writer->SetAntialias(antialias);
  writer->SetBackgroundColor(0x00000000u);
  writer->SetTextColor(0xFF000000u);
  writer->SetHorizontalAlignment(1);
  writer->SetVerticalAlignment(1);
  int width = 0, measuredHeight = 0;
  if (!writer->Measure(&width, &measuredHeight)) return Fail("the text cannot be measured (longer than 999 UTF-16 units?)");
  const int bitmapWidth = TextureSide(width), bitmapHeight = TextureSide(measuredHeight);
  Ref<Bitmap> bitmap(KindCastAs<Bitmap>(core->Create(Kind::Bitmap, 0)));
  if (!bitmap) return Fail("no bitmap can be made");
  bitmap->SetBitmapWidth(bitmapWidth);
  bitmap->SetBitmapHeight(bitmapHeight);
  bitmap->SetPixelFormat(PixelFormat::kRGBA);
  bitmap->SetBitmapExternal(false);
  bitmap->SetBitmapCompression(0.05f);
  writer->SetBitmap(bitmap.get());
  if (!writer->Render()) return Fail("the text cannot be drawn into a " + std::to_string(bitmapWidth) + " x " +
                                     std::to_string(bitmapHeight) + " bitmap");
  // The file's extension picks the image format; the tool writes PNG only.
  std::string path = file;
  Platform::ClearLastWriteError();
  if (bitmap->SetFilePath(path.c_str()) != 0 || bitmap->Save(nullptr) != 0 ||
      bitmap->GetBitmapIOStatus() != BitmapIOStatus::kDone)
    return Fail(file + " cannot be written" + (Platform::LastWriteError() ? ": " + MrvTools::LastWriteReason() : ""));
  std::printf("measured %d x %d, bitmap %d x %d, wrote %s\n", width, measuredHeight, bitmapWidth, bitmapHeight,
              file.c_str());
  return 0;
}

}  // namespace

int main(int argc, char** argv) try {
  // Memory or a thread that cannot be had ends the run with a line and
  // exit 1, on whichever thread it is found.
  MrvTools::EndOnResourceFailure("mrvscene");
  if (argc < 2) return Usage();
  const std::string command = argv[1];
  if (command == "--help" || command == "-h") {
    Usage();
    return 0;
  }
  const bool isInfo = command == "info" && argc == 3;
  const bool isSample = command == "sample" && argc == 3;
  const bool isResave = command == "resave" && argc == 4;
  const bool isSections = command == "sections" && argc == 3;
  const bool isText = command == "text" && argc >= 4 && argc <= 6;
  if (!isInfo && !isSample && !isResave && !isSections && !isText) return Usage();
  int textHeight = 20, antialias = 0;
  if (isText) {
    const size_t length = std::strlen(argv[2]);
    if (length < 4 || strcasecmp(argv[2] + length - 4, ".png") != 0) return BadCommandLine("the image file must end in .png");
    if (argc >= 5 && !ParseNumber(argv[4], 1, 500, &textHeight))
      return BadCommandLine("HEIGHT must be a number from 1 to 500");
    if (argc >= 6 && !ParseNumber(argv[5], 0, 3, &antialias)) return BadCommandLine("ANTIALIAS must be 0, 1, 2 or 3");
  }

  MRV2::RegisterSceneKinds(MRV2::DefaultCreators());
  MRV2::RegisterScriptKinds(MRV2::DefaultCreators());
  MRV2::RegisterPlanKinds(MRV2::DefaultCreators());
  Platform::InitProgramMemory();
  // A closed output ends the run in order, its per-run folder removed.
  Platform::IgnoreClosedPipes();
  MRV2::Core* core = MRV2::StartCore(nullptr, nullptr, 0, nullptr);
  if (!core) return Fail("the engine could not start");
  int result;
  const std::string file = Absolute(argv[2]);
  // Memory that runs out in a command ends it with a message, never an
  // abort: a save in progress leaves its target as it was.
  try {
    if (isInfo)
      result = Info(core, file);
    else if (isSample)
      result = Sample(core, file);
    else if (isSections)
      result = Sections(core, file);
    else if (isText)
      result = Text(core, file, argv[3], textHeight, antialias);
    else
      result = Resave(core, file, Absolute(argv[3]));
  } catch (const std::bad_alloc&) {
    result = OutOfMemory(file);
  }
  result = MrvTools::EndOutput("mrvscene", result);
  core->Release();
  MRV2::BindCore(nullptr);
  return result;
} catch (...) {
  return MrvTools::EndForResourceFailure("mrvscene");
}
