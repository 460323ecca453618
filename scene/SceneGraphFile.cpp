// The scene file side of SceneGraphImp: the saving and loading passes over
// the whole scene, the scene record, and loading and saving the archive
// that carries it.

#include <cmath>
#include <cstring>
#include <new>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/Archive.h"
#include "core/ArchiveEntry.h"
#include "core/ArchiveImp.h"
#include "core/CompressStreamImp.h"
#include "core/Core.h"
#include "core/ElementContainer.h"
#include "core/FileFunc.h"
#include "core/FilePath.h"
#include "core/InformationProbe.h"
#include "core/Iterator.h"
#include "core/Math3D.h"
#include "core/Name.h"
#include "core/SafePath.h"
#include "core/Stream.h"
#include "interfaces/BPlanTool.h"
#include "interfaces/Physics.h"
#include "platform/File.h"
#include "scene/BesideFiles.h"
#include "scene/Bitmap.h"
#include "scene/BitmapCopy.h"
#include "scene/Camera.h"
#include "scene/ElementHelpers.h"
#include "scene/File.h"
#include "scene/ImageCodec.h"
#include "scene/ImageFile.h"
#include "scene/Matrix.h"
#include "scene/MatrixImp.h"
#include "scene/Mesh.h"
#include "scene/Node.h"
#include "scene/Quaternion.h"
#include "scene/RecordGroups.h"
#include "scene/SGOptimizer.h"
#include "scene/SceneGraphImp.h"
#include "scene/Translation.h"

namespace MRV2 {

namespace {

using ElementRefs = std::vector<Ref<Element>>;

constexpr unsigned char kRecordMagic[4] = {'M', '3', 'D', 0};
constexpr int16_t kRecordMajor = 3;
constexpr int16_t kRecordMinor = 1;
/// Bytes of the reserved header block: three uint32, then 32 bytes.
constexpr int kReservedHeaderSize = 44;
/// Bytes of a section header: id, end position, element count.
constexpr int kSectionIdSize = 2;
constexpr int kSectionHeadSize = 10;
/// A save tolerance runs its stage only above this value.
constexpr float kStageThreshold = 0.05f;
/// Rotation elements of an exact matrix differ by less than this from the
/// matrix rebuilt from its quaternion.
constexpr float kExactMatrixTolerance = 0.0001f;
/// The largest save index 2-byte container entries are given.
constexpr int kNarrowIndexLimit = 0x7FFF;

/// One section of the scene record: the kind and the storage variant of its
/// elements (-1: every element of the kind, made with argument 0); the
/// fewest bytes one of its records takes (fixed part, empty groups and zero
/// counts), which bounds the element count a section of a given length may
/// announce; and the most elements one of its records makes: the element,
/// the lists its Init makes, a mesh's bounding sphere and physics, and the
/// copy of its texture matrix a fragment makes while it is decrunched.
struct Section {
  uint16_t id;
  int kind;
  int variant;
  int smallestRecord;
  uint32_t made;
};

constexpr Section kSections[] = {
    {1, Kind::Viewport, -1, 14, 2},
    {2, Kind::Node, -1, 26, 4},
    {3, Kind::Mesh, -1, 26, 4},
    {4, Kind::Camera, -1, 26, 2},
    {5, Kind::Light, -1, 22, 2},
    {6, Kind::Animation, -1, 25, 1},
    {7, Kind::ViewportFrame, -1, 52, 1},
    {8, Kind::MeshFrame, -1, 8, 2},
    {9, Kind::CameraFrame, -1, 12, 1},
    {10, Kind::LightFrame, -1, 104, 1},
    {11, Kind::Quaternion, -1, 16, 1},
    {12, Kind::Translation, -1, 12, 1},
    {13, Kind::Matrix, -1, 64, 1},
    {14, Kind::FaceSegment, -1, 34, 3},
    {15, Kind::VertexSegment, -1, 12, 1},
    {16, Kind::TextureFragment, -1, 16, 2},
    {17, Kind::Material, -1, 74, 1},
    {18, Kind::Texture, -1, 14, 2},
    {19, Kind::Bitmap, -1, 10, 1},
    {20, Kind::Wave, -1, 8, 1},
    {21, Kind::String, -1, 2, 1},
    {22, Kind::ElementContainer, 0, 4, 1},
    {23, Kind::ElementContainer, 1, 4, 1},
    {24, Kind::PositionArray, 0, 4, 1},
    {25, Kind::PositionArray, 1, 28, 1},
    {26, Kind::NormalArray, 0, 4, 1},
    {27, Kind::NormalArray, 1, 4, 1},
    {28, Kind::NormalArray, 2, 4, 1},
    {29, Kind::UVArray, 0, 4, 1},
    {30, Kind::UVArray, 1, 20, 1},
    {31, Kind::FaceArray, -1, 4, 1},
    {32, Kind::ColorArray, -1, 4, 1},
    {33, Kind::DiscreteLOD, -1, 22, 2},
    {34, Kind::LODRangeInfo, -1, 8, 1},
    // A probe's texts are Strings of its own, charged once it has read them.
    {35, Kind::InformationProbe, -1, 12, 1},
    // A plan charges its floors, points, walls and holes as it reads them.
    {36, Kind::BPlanTool, -1, 1, 1},
    {37, Kind::NodeDistEvent, -1, 20, 1},
};

const Section* FindSection(int id) {
  for (const Section& section : kSections)
    if (section.id == id) return &section;
  return nullptr;
}

/// A kind pass of the crunch with the text reported before it.
struct KindStep {
  int kind;
  const char* text;
};

constexpr KindStep kCrunchPassOne[] = {
    {Kind::Node, "Crunching Nodes - Pass One"},
    {Kind::Mesh, "Crunching Meshes - Pass One"},
    {Kind::Light, "Crunching Light - Pass One"},
    {Kind::Camera, "Crunching Cameras - Pass One"},
    {Kind::Viewport, "Crunching Viewports - Pass One"},
    {Kind::Animation, "Crunching Animation - Pass One"},
    {Kind::MeshFrame, "Crunching MeshFrames - Pass One"},
    {Kind::ViewportFrame, "Crunching ViewportFrames - Pass One"},
    {Kind::FaceSegment, "Crunching FaceSegments - Pass One"},
    {Kind::VertexSegment, "Crunching VertexSegment - Pass One"},
    {Kind::TextureFragment, "Crunching TextureFragments - Pass One"},
    {Kind::Texture, "Crunching Textures - Pass One"},
    {Kind::Bitmap, "Crunching Bitmaps - Pass One"},
    {Kind::DiscreteLOD, "Crunching DiscreteLOD - Pass One"},
    {Kind::LODRangeInfo, "Crunching LODRangeInfo - Pass One"},
    {Kind::BPlanTool, "Crunching PlanTool - Pass One"},
    {Kind::NodeDistEvent, "Crunching NodeDistEvent - Pass One"},
};

/// Pass two, kind by kind: whether equal elements are merged before the
/// pass (textures), after it (the geometry parts and meshes) or not at all.
enum class Merge { kNone, kBefore, kAfter };
struct PassTwoStep {
  int kind;
  const char* text;
  Merge merge;
};

constexpr PassTwoStep kCrunchPassTwo[] = {
    {Kind::Texture, "Crunching Texture - Pass Two", Merge::kBefore},
    {Kind::TextureFragment, "Crunching TextureFragment - Pass Two", Merge::kAfter},
    {Kind::VertexSegment, "Crunching VertexSegment - Pass Two", Merge::kAfter},
    {Kind::FaceSegment, "Crunching FaceSegment - Pass Two", Merge::kAfter},
    {Kind::MeshFrame, "Crunching MeshFrame - Pass Two", Merge::kAfter},
    {Kind::String, "Crunching String - Pass Two", Merge::kNone},
    {Kind::Mesh, "Crunching Mesh - Pass Two", Merge::kAfter},
    {Kind::Light, "Crunching Light - Pass Two", Merge::kNone},
    {Kind::Camera, "Crunching Camera - Pass Two", Merge::kNone},
    {Kind::ViewportFrame, "Crunching ViewportFrame - Pass Two", Merge::kNone},
    {Kind::Viewport, "Crunching Viewport - Pass Two", Merge::kNone},
    {Kind::Node, "Crunching Node - Pass Two", Merge::kNone},
    {Kind::DiscreteLOD, "Crunching DiscreteLOD - Pass Two", Merge::kNone},
    {Kind::LODRangeInfo, "Crunching LODRangeInfo - Pass Two", Merge::kNone},
};

constexpr KindStep kDecrunchPassThree[] = {
    {Kind::Node, "Decrunching Nodes - Pass One"},
    {Kind::ViewportFrame, "Decrunching Viewport Frames - Pass One"},
    {Kind::Viewport, "Decrunching Viewport - Pass One"},
    {Kind::Camera, "Decrunching Camera - Pass One"},
    {Kind::Light, "Decrunching Light  - Pass One"},
    {Kind::Mesh, "Decrunching Mesh - Pass One"},
    {Kind::Animation, "Decrunching Animation - Pass One"},
    {Kind::MeshFrame, "Decrunching MeshFrame - Pass One"},
    {Kind::FaceSegment, "Decrunching FaceSegment - Pass One"},
    {Kind::VertexSegment, "Decrunching VertexSegment - Pass One"},
    {Kind::TextureFragment, "Decrunching TextureFragment - Pass One"},
    {Kind::Bitmap, "Decrunching Bitmaps - Pass One"},
    {Kind::DiscreteLOD, "Decrunching DiscreteLOD - Pass One"},
    {Kind::LODRangeInfo, "Decrunching LODRangeInfo - Pass One"},
    {Kind::BPlanTool, "Decrunching PlanTool - Pass One"},
    {Kind::NodeDistEvent, "Decrunching NodeDistEvent - Pass One"},
};

constexpr KindStep kDecrunchPassFour[] = {
    {Kind::Mesh, "Decrunching Meshes - Pass Two"},
    {Kind::Texture, "Decrunching Textures - Pass Two"},
    {Kind::BPlanTool, "Decrunching PlanTool - Pass Two"},
};

/// The lists only the file needs, emptied once a load is complete.
constexpr int kFileOnlyKinds[] = {
    Kind::ViewportFrame, Kind::MeshFrame, Kind::CameraFrame, Kind::LightFrame,       Kind::Quaternion,
    Kind::Translation,   Kind::Matrix,    Kind::FaceSegment, Kind::VertexSegment,    Kind::TextureFragment,
    Kind::Material,      Kind::Texture,   Kind::String,      Kind::ElementContainer, Kind::PositionArray,
    Kind::NormalArray,   Kind::UVArray,   Kind::FaceArray,   Kind::ColorArray,       Kind::Bitmap,
};

/// The storage variants a kind's sections offer, as a bit set; 0 for kinds
/// with one section.
unsigned VariantsOf(int kind) {
  unsigned bits = 0;
  for (const Section& section : kSections)
    if (section.kind == kind && section.variant >= 0) bits |= 1u << section.variant;
  return bits;
}

const char* NameOf(Element* element) {
  auto* name = InterfaceOf<Name>(element);
  return name ? name->GetName() : nullptr;
}

/// Copies the whole content of from (read from its start) into to. True
/// when every byte arrived.
bool CopyStream(Stream* from, Stream* to) {
  int size = 0;
  if (from->GetSize(&size) != 0 || size < 0 || from->Seek(0) != 0) return false;
  unsigned char buffer[1 << 16];
  for (int done = 0; done < size;) {
    const int want = size - done < static_cast<int>(sizeof(buffer)) ? size - done : static_cast<int>(sizeof(buffer));
    if (from->Read(buffer, want) != want || to->Write(buffer, want) != want) return false;
    done += want;
  }
  return to->GetError() == 0;
}

/// Writes content into a new archive entry and closes it. 0, or 1 when the
/// entry could not be made or written whole.
int WriteEntry(Archive* archive, const char* name, Stream* content) {
  Stream* entry = archive->CreateEntry(name);
  if (!entry) return 1;
  bool copied = CopyStream(content, entry);
  int closed = archive->CloseWriteEntry();
  return copied && closed == 0 ? 0 : 1;
}

}  // namespace

// ---- Kind-wide steps ------------------------------------------------------------

void SceneGraphImp::SetIndexOf(Element* element, int index) {
  Crunch* crunch = InterfaceOf<Crunch>(element);
  if (!crunch) return;
  crunch->SetSaveIndex(index);
  if (index != -1) mIndexed.emplace_back(element);
}

bool SceneGraphImp::ReplaceList(int kind, const ElementRefs& elements) {
  ElementContainer* list = KindList(kind);
  if (!list) return false;
  ScopedIterator it(list, IteratorType::Replace);
  if (!it) return false;
  void** block = nullptr;
  if (!elements.empty()) {
    block = AllocatePointerBlock(static_cast<unsigned>(elements.size()));
    if (!block) return false;
    for (size_t i = 0; i < elements.size(); ++i) block[i] = elements[i].get();
  }
  if (it->Resize(block, static_cast<int>(elements.size())) != 0) {
    std::free(block);
    return false;
  }
  return true;
}

void SceneGraphImp::CrunchKind(int kind, int pass) {
  ElementContainer* list = KindList(kind);
  if (!list) return;
  int kept = 0;
  bool dropped = false;
  bool stopped = false;
  ElementRefs walked;
  // Passes register further elements of the same kind (child nodes outside
  // the list); they are walked too, in the order they were appended.
  while (!stopped) {
    size_t before = walked.size();
    {
      ScopedIterator it(list, IteratorType::Read);
      if (!it) break;
      void** data = nullptr;
      int count = 0;
      it->GetArray(&data, &count);
      for (int i = static_cast<int>(before); data && i < count; ++i)
        walked.emplace_back(static_cast<Element*>(data[i]));
    }
    if (walked.size() == before) break;
    for (size_t i = before; i < walked.size(); ++i) {
      Element* element = walked[i].get();
      Crunch* crunch = InterfaceOf<Crunch>(element);
      if (!crunch) continue;
      SetIndexOf(element, kept);
      int result = crunch->CrunchPass(this, pass);
      if (result == 1) {
        crunch->SetSaveIndex(-1);
        dropped = true;
      } else if (result == 8) {
        stopped = true;
        break;
      } else {
        ++kept;
      }
    }
  }
  if (!dropped) return;
  ElementRefs remaining;
  {
    ScopedIterator it(list, IteratorType::Read);
    if (!it) return;
    for (it->First(); !it->IsEnd(); it->Next()) {
      auto* element = static_cast<Element*>(it->GetCurrent());
      Crunch* crunch = InterfaceOf<Crunch>(element);
      if (!crunch || crunch->GetSaveIndex() != -1) remaining.emplace_back(element);
    }
  }
  ReplaceList(kind, remaining);
}

void SceneGraphImp::AssignSaveIndices(int kind) {
  ElementContainer* list = KindList(kind);
  if (!list) return;
  ScopedIterator it(list, IteratorType::Read);
  if (!it) return;
  for (it->First(); !it->IsEnd(); it->Next()) SetIndexOf(static_cast<Element*>(it->GetCurrent()), it->GetPosition());
}

void SceneGraphImp::MergeDuplicates(int kind) {
  if (mDedupeDepth == 0) return;
  ElementRefs elements = Snapshot(kind);
  ElementRefs kept;
  kept.reserve(elements.size());
  for (const Ref<Element>& element : elements) {
    Crunch* crunch = InterfaceOf<Crunch>(element.get());
    int match = -1;
    for (size_t k = 0; crunch && k < kept.size() && match < 0; ++k)
      if (kept[k].get() == element.get() || crunch->Compare(kept[k].get()) == 0) match = static_cast<int>(k);
    if (match >= 0) {
      SetIndexOf(element.get(), match);
    } else {
      SetIndexOf(element.get(), static_cast<int>(kept.size()));
      kept.push_back(element);
    }
  }
  if (kept.size() != elements.size()) ReplaceList(kind, kept);
}

void SceneGraphImp::DecrunchKind(int kind, int pass) {
  for (const Ref<Element>& element : Snapshot(kind))
    if (Crunch* crunch = InterfaceOf<Crunch>(element.get())) crunch->Decrunch(this, pass);
}

// ---- Crunch -----------------------------------------------------------------------

int SceneGraphImp::CrunchPass(SceneGraph*, int) {
  for (const Ref<Element>& element : Snapshot(Kind::BPlanTool))
    if (auto* tool = KindCastAs<BPlanTool>(element.get())) tool->Unbuild();
  Update();

  ReportProgress("Preparing LevelOfDetail objects");
  CrunchKind(Kind::Node, 5);
  CrunchKind(Kind::DiscreteLOD, 5);

  ReportProgress("Counting All Elements");
  for (int kind : {Kind::Node, Kind::Mesh, Kind::Light, Kind::DiscreteLOD, Kind::Camera, Kind::Viewport,
                   Kind::Animation, Kind::String})
    AssignSaveIndices(kind);

  if (Ref<SGOptimizer> optimizer(KindCastAs<SGOptimizer>(mCore->Create(Kind::SGOptimizer, 0))); optimizer) {
    if (mOptimiser1 > 0) {
      ReportProgress("Optimizing Using Algorithm 1");
      optimizer->Optimize(this, 0);
    }
    if (mOptimiser2 > 0) {
      ReportProgress("Optimizing Using Algorithm 2");
      optimizer->Optimize(this, 1);
    }
  }

  for (const KindStep& step : kCrunchPassOne) {
    ReportProgress(step.text);
    CrunchKind(step.kind, 1);
  }

  AssignSaveIndices(Kind::Matrix);
  CrunchMatricesPassOne();
  AssignSaveIndices(Kind::Matrix);
  CrunchKind(Kind::Matrix, 7);

  for (const PassTwoStep& step : kCrunchPassTwo) {
    ReportProgress(step.text);
    if (step.merge == Merge::kBefore) MergeDuplicates(step.kind);
    CrunchKind(step.kind, 2);
    if (step.merge == Merge::kAfter) MergeDuplicates(step.kind);
  }

  mCameraIndex = mCurrentCamera ? SaveIndexOf(mCurrentCamera) : -1;
  mPhysicsNodeIndex = -1;
  if (mCurrentPhysics)
    if (auto* node = KindCastAs<Node>(mCurrentPhysics->GetNode())) mPhysicsNodeIndex = SaveIndexOf(node);

  CrunchMatricesPassTwo();
  mRootIndex = mSceneRoot ? SaveIndexOf(mSceneRoot) : -1;
  CrunchArrays();
  return 0;
}

void SceneGraphImp::CrunchMatricesPassOne() {
  if (!(mSaveTolerances[4] > kStageThreshold) || !KindList(Kind::Matrix)) return;
  ReportProgress("Crunching Matrices - Pass One");
  mExactMatrixCount = 0;
  ElementRefs exact;
  ElementRefs others;
  for (const Ref<Element>& element : Snapshot(Kind::Matrix)) {
    auto* matrix = KindCastAs<Matrix>(element.get());
    bool isExact = false;
    if (matrix) {
      Matrix4x4 m;
      std::memcpy(m.m, matrix->ReadData(), sizeof(m.m));
      Quat q;
      MatrixToSignedQuaternion(q, m);
      Matrix4x4 r;
      SignedQuaternionToMatrix(r, q);
      isExact = true;
      for (int i : {0, 1, 2, 4, 5, 6, 8, 9, 10})
        if (!(std::fabs(r[i] - m[i]) < kExactMatrixTolerance)) isExact = false;
    }
    (isExact ? exact : others).push_back(element);
  }
  mExactMatrixCount = static_cast<int>(exact.size());
  if (others.empty()) return;
  ElementRefs ordered = exact;
  ordered.insert(ordered.end(), others.begin(), others.end());
  if (!ReplaceList(Kind::Matrix, ordered)) mExactMatrixCount = 0;
}

void SceneGraphImp::CrunchMatricesPassTwo() {
  if (mExactMatrixCount <= 0) return;
  ReportProgress("Crunching Matrices - Pass Two");
  ElementRefs matrices = Snapshot(Kind::Matrix);
  const size_t count = static_cast<size_t>(mExactMatrixCount);
  if (matrices.size() < count) {
    mExactMatrixCount = 0;
    return;
  }
  ElementRefs rotations;
  ElementRefs translations;
  for (size_t i = 0; i < count; ++i) {
    auto* matrix = KindCastAs<Matrix>(matrices[i].get());
    Ref<Quaternion> rotation(KindCastAs<Quaternion>(mCore->Create(Kind::Quaternion, 0)));
    Ref<Translation> translation(KindCastAs<Translation>(mCore->Create(Kind::Translation, 0)));
    if (!matrix || !rotation || !translation) {
      // Without every pair the matrices stay as they are: their save
      // indices are their positions in the Matrix list.
      mExactMatrixCount = 0;
      return;
    }
    Matrix4x4 m;
    std::memcpy(m.m, matrix->ReadData(), sizeof(m.m));
    // A rotation read from the file and left as it was is written as read.
    Quat q;
    auto* imp = dynamic_cast<MatrixImp*>(matrix);
    if (!imp || !imp->KeptRotation(&q)) MatrixToSignedQuaternion(q, m);
    rotation->SetQuaternion(q.x, q.y, q.z, q.w);
    translation->SetTranslation(m[12], m[13], m[14]);
    rotations.emplace_back(rotation.get());
    translations.emplace_back(translation.get());
  }
  ElementRefs rest(matrices.begin() + static_cast<long>(count), matrices.end());
  if (!ReplaceList(Kind::Quaternion, rotations) || !ReplaceList(Kind::Translation, translations) ||
      !ReplaceList(Kind::Matrix, rest)) {
    GetList(Kind::Quaternion, IteratorType::Empty);
    GetList(Kind::Translation, IteratorType::Empty);
    ReplaceList(Kind::Matrix, matrices);
    mExactMatrixCount = 0;
  }
}

void SceneGraphImp::CrunchArrays() {
  struct Stage {
    int tolerance;
    const char* text;
    int kind;
    int format;
  };
  static constexpr Stage kStages[] = {
      {0, "Crunching PositionArrays", Kind::PositionArray, 1},
      {1, "Crunching NormalArrays", Kind::NormalArray, 2},
      {2, "Crunching UVArrays", Kind::UVArray, 1},
  };
  for (const Stage& stage : kStages) {
    if (!(mSaveTolerances[stage.tolerance] > kStageThreshold)) continue;
    ReportProgress(stage.text);
    for (const Ref<Element>& element : Snapshot(stage.kind)) element->SetArgument(stage.format);
  }
  if (mSaveTolerances[3] > kStageThreshold) {
    ReportProgress("Crunching IndexArrays");
    ElementRefs containers = Snapshot(Kind::ElementContainer);
    int highest = -1;
    for (const Ref<Element>& element : containers) {
      auto* container = static_cast<ElementContainer*>(element.get());
      const bool plain = container->GetEntryMode() != EntryMode::Counted;
      ScopedIterator it(container, IteratorType::Read);
      if (!it) continue;
      for (it->First(); !it->IsEnd(); it->Next()) {
        int index = plain ? PlainValue(it->GetCurrent()) : SaveIndexOf(static_cast<Element*>(it->GetCurrent()));
        if (index > highest) highest = index;
      }
    }
    if (highest <= kNarrowIndexLimit)
      for (const Ref<Element>& element : containers) element->SetArgument(1);
  }
  // The record keeps one section per storage format: a kind whose elements
  // ended in different formats (a conversion refused, formats set by hand)
  // is brought back to full precision.
  for (int kind : {Kind::ElementContainer, Kind::PositionArray, Kind::NormalArray, Kind::UVArray}) UnifyVariants(kind);
}

void SceneGraphImp::UnifyVariants(int kind) {
  const unsigned variants = VariantsOf(kind);
  ElementRefs elements = Snapshot(kind);
  if (elements.empty()) return;
  const int first = elements.front()->GetArgument();
  bool uniform = first >= 0 && first < 32 && (variants & (1u << first)) != 0;
  for (const Ref<Element>& element : elements) uniform = uniform && element->GetArgument() == first;
  if (uniform) return;
  for (const Ref<Element>& element : elements)
    if (element->GetArgument() != 0) element->SetArgument(0);
}

// ---- Decrunch ---------------------------------------------------------------------

int SceneGraphImp::Decrunch(SceneGraph*, int pass) {
  if (pass == 0) {
    ReportProgress("Starting Decrunch Pass 0");
    static constexpr KindStep kWiden[] = {
        {Kind::ElementContainer, "Decrunching IndexArrays"},
        {Kind::UVArray, "Decrunching UVArrays"},
        {Kind::NormalArray, "Decrunching NormalArrays"},
        {Kind::PositionArray, "Decrunching PositionArrays"},
    };
    for (const KindStep& step : kWiden) {
      ReportProgress(step.text);
      for (const Ref<Element>& element : Snapshot(step.kind))
        if (element->GetArgument() != 0) element->SetArgument(0);
    }
    SetSceneRoot(KindCastAs<Node>(FindBySaveIndex(Kind::Node, mRootIndex)));
    DecrunchMatrices();
    for (const KindStep& step : kDecrunchPassThree) {
      ReportProgress(step.text);
      DecrunchKind(step.kind, 3);
    }
    return 0;
  }
  if (pass != 1) return 0;
  for (const KindStep& step : kDecrunchPassFour) {
    ReportProgress(step.text);
    DecrunchKind(step.kind, 4);
  }
  if (mCameraIndex != -1)
    if (auto* camera = KindCastAs<Camera>(FindBySaveIndex(Kind::Camera, mCameraIndex))) SetCurrentCamera(camera);
  if (mPhysicsNodeIndex != -1) {
    if (auto* node = KindCastAs<Node>(FindBySaveIndex(Kind::Node, mPhysicsNodeIndex))) {
      ElementRefs attached;
      if (Iterator* it = node->GetElements(IteratorType::Read)) {
        for (it->First(); !it->IsEnd(); it->Next())
          if (auto* element = static_cast<Element*>(it->GetCurrent())) attached.emplace_back(element);
        node->ReleaseElements(&it);
      }
      for (const Ref<Element>& element : attached) {
        auto* mesh = KindCastAs<Mesh>(element.get());
        auto* physics = mesh ? KindCastAs<Physics>(mesh->GetAttachment(1)) : nullptr;
        if (!physics) continue;
        physics->SetNode(node);
        SetCurrentPhysics(physics);
        break;
      }
    }
  }
  ReportProgress("Clearing-up");
  for (int kind : kFileOnlyKinds) GetList(kind, IteratorType::Empty);
  ReportProgress("Clear complete");
  return 0;
}

void SceneGraphImp::DecrunchMatrices() {
  ReportProgress("Decrunching Matrices");
  ElementRefs rotations = Snapshot(Kind::Quaternion);
  ElementRefs translations = Snapshot(Kind::Translation);
  const size_t pairs = rotations.size() < translations.size() ? rotations.size() : translations.size();
  if (pairs > 0) {
    ElementRefs matrices;
    matrices.reserve(pairs);
    for (size_t i = 0; i < pairs; ++i) {
      auto* rotation = KindCastAs<Quaternion>(rotations[i].get());
      auto* translation = KindCastAs<Translation>(translations[i].get());
      Ref<Matrix> matrix(KindCastAs<Matrix>(mCore->Create(Kind::Matrix, 0)));
      if (!matrix) break;
      Quat q{0, 0, 0, 1};
      if (rotation) rotation->GetQuaternion(&q.x, &q.y, &q.z, &q.w);
      Matrix4x4 m;
      SignedQuaternionToMatrix(m, q);
      if (translation) translation->GetTranslation(&m.m[12], &m.m[13], &m.m[14]);
      matrix->SetData(m.m);
      if (auto* imp = dynamic_cast<MatrixImp*>(matrix.get())) imp->KeepRotation(q);
      matrices.emplace_back(matrix.get());
    }
    // A pair that could not be rebuilt would shift every later index: only
    // a complete set goes in front of the matrices read from the file.
    if (matrices.size() == pairs) {
      ElementRefs read = Snapshot(Kind::Matrix);
      matrices.insert(matrices.end(), read.begin(), read.end());
      ReplaceList(Kind::Matrix, matrices);
    }
  }
  GetList(Kind::Quaternion, IteratorType::Empty);
  GetList(Kind::Translation, IteratorType::Empty);
}

// ---- The scene record -------------------------------------------------------------

int SceneGraphImp::WriteSection(Stream* stream, int id) {
  const Section* section = FindSection(id);
  if (!section) return 1;
  std::vector<Element*> elements;
  if (ElementContainer* list = KindList(section->kind)) {
    ScopedIterator it(list, IteratorType::Read);
    if (it)
      for (it->First(); !it->IsEnd(); it->Next()) {
        auto* element = static_cast<Element*>(it->GetCurrent());
        if (element && (section->variant < 0 || element->GetArgument() == section->variant))
          elements.push_back(element);
      }
  }
  // An empty section is not written at all.
  if (elements.empty()) return 0;
  int start = -1;
  if (stream->Tell(&start) != 0 || start < 0) return 1;
  const uint16_t sectionId = static_cast<uint16_t>(id);
  const uint32_t placeholder = 0;
  const uint32_t count = static_cast<uint32_t>(elements.size());
  stream->Write(&sectionId, 2);
  stream->Write(&placeholder, 4);
  stream->Write(&count, 4);
  for (Element* element : elements) {
    IO* io = InterfaceOf<IO>(element);
    // A missing record would shift every later element of the section.
    if (!io || io->Write(stream, this) != 0) return 1;
  }
  int end = -1;
  if (stream->Tell(&end) != 0 || end < start) return 1;
  const uint32_t endPosition = static_cast<uint32_t>(end);
  if (stream->Seek(start + kSectionIdSize) != 0 || stream->Write(&endPosition, 4) != 4 || stream->Seek(end) != 0)
    return 1;
  return stream->GetError() != 0 ? 1 : 0;
}

int SceneGraphImp::Write(Stream* stream, SceneGraph*) {
  if (!stream) return 1;
  mRecordMajor = kRecordMajor;
  mRecordMinor = kRecordMinor;
  stream->Write(kRecordMagic, 4);
  stream->Write(&mRecordMajor, 2);
  stream->Write(&mRecordMinor, 2);
  stream->Write(mReservedHeader, sizeof(mReservedHeader));
  stream->Write(mReservedBlock, sizeof(mReservedBlock));

  RecordGroupWriter groups(stream);
  groups.End();
  const struct {
    uint16_t tag;
    int value, fallback;
  } header[] = {{1, mRootIndex, -1},           {2, mKeptValue, 0},
                {3, mTimeBeforeIdle, 0},       {4, mCameraIndex, -1},
                {5, mReservedHeaderValue, -1}, {6, mPhysicsNodeIndex, -1}};
  for (const auto& value : header)
    if (value.value != value.fallback) groups.U32(value.tag, static_cast<uint32_t>(value.value));
  groups.End();
  groups.End();

  // Each kind may be stored in one format only, and in one its sections
  // hold: a reader keeps the last non-empty variant section of a kind as
  // its list.
  for (int kind : {Kind::ElementContainer, Kind::PositionArray, Kind::NormalArray, Kind::UVArray}) {
    unsigned seen = 0;
    for (const Ref<Element>& element : Snapshot(kind)) {
      const int variant = element->GetArgument();
      seen |= variant >= 0 && variant < 32 ? 1u << variant : 0x80000000u;
    }
    if ((seen & (seen - 1)) != 0 || (seen & ~VariantsOf(kind)) != 0) return 1;
  }

  int result = 0;
  for (const Section& section : kSections)
    if (WriteSection(stream, section.id) != 0) {
      result = 1;
      break;
    }
  if (result == 0) groups.End();
  int error = stream->GetError();
  return error != 0 ? error : result;
}

bool SceneGraphImp::ReadSectionElements(Stream* stream, int kind, int variant, uint32_t count, int64_t end) {
  ElementRefs elements;
  for (uint32_t i = 0; i < count; ++i) {
    Ref<Element> element(mCore->Create(kind, variant));
    IO* io = InterfaceOf<IO>(element.get());
    // A section whose elements cannot be made leaves its list as it was.
    if (!io) return true;
    if (auto* tool = KindCastAs<BPlanTool>(element.get())) tool->SetSceneGraph(this);
    // A record that does not read whole, or reads into what follows the
    // section, ends the section: the records after it would be read from
    // the wrong place.
    int position = -1;
    const int read = io->Read(stream, this);
    // A record beyond the load's limits fails the load.
    if (mLoadBudget.Refused()) return false;
    if (read != 0 || stream->Tell(&position) != 0 || position < 0 || static_cast<int64_t>(position) > end) break;
    if (auto* probe = KindCastAs<InformationProbe>(element.get());
        probe && !ChargeLoad(LoadBudget::kElements, probe->GetTextCount()))
      return false;
    elements.push_back(std::move(element));
  }
  ReplaceList(kind, elements);
  return true;
}

void SceneGraphImp::SetLoadLimits(uint32_t elements, uint32_t references, int nodeDepth) {
  mLoadBudget.SetCap(LoadBudget::kElements, elements);
  mLoadBudget.SetCap(LoadBudget::kReferences, references);
  mNodeDepthLimit = nodeDepth;
}

bool SceneGraphImp::ChargeLoadElements(uint32_t count) {
  return !mLoadBudget.Refused() && ChargeLoad(LoadBudget::kElements, count);
}

void SceneGraphImp::SetLoadOverLimit() { mLoadBudget.Refuse(); }

bool SceneGraphImp::LoadOverLimit() {
  if (!mLoadBudget.Refused() && !NodeTreesWithinDepth()) mLoadBudget.Refuse();
  // A stopped load may have been refused on its way out: it is only stopped.
  return mLoadBudget.Refused() && !mLoadBudget.WasStopped();
}

bool SceneGraphImp::NodeTreesWithinDepth() {
  const ElementRefs nodes = Snapshot(Kind::Node);
  std::vector<std::pair<Node*, int>> pending;
  for (const Ref<Element>& element : nodes)
    if (auto* node = KindCastAs<Node>(element.get()); node && !node->GetParent()) pending.emplace_back(node, 1);
  // SetParent never closes a cycle, so each listed node is met at most once;
  // the count guards the walk all the same.
  size_t visited = 0;
  while (!pending.empty()) {
    const auto [node, depth] = pending.back();
    pending.pop_back();
    if (depth > mNodeDepthLimit || ++visited > nodes.size()) return false;
    Iterator* it = node->GetChildNodes(IteratorType::Read);
    if (!it) continue;
    for (it->First(); !it->IsEnd(); it->Next())
      if (auto* child = KindCastAs<Node>(static_cast<Element*>(it->GetCurrent()))) pending.emplace_back(child, depth + 1);
    node->ReleaseChildNodes(&it);
  }
  return true;
}

int SceneGraphImp::Read(Stream* stream, SceneGraph*) {
  // Every record read starts a load, unless it is the record of a file
  // being loaded: its budget starts afresh, the thread's current one while
  // the record is read.
  std::optional<LoadBudget::Scope> current;
  if (!mReadingFile) {
    mLoadBudget.Restart();
    current.emplace(&mLoadBudget);
  }
  if (!stream || stream->GetError() != 0) return 1;
  unsigned char magic[4];
  if (stream->Read(magic, 4) != 4 || std::memcmp(magic, kRecordMagic, 4) != 0) return 1;
  int16_t major = 0;
  int16_t minor = 0;
  if (stream->Read(&major, 2) != 2 || stream->Read(&minor, 2) != 2) return 1;
  mRecordMajor = major;
  mRecordMinor = minor;
  if (major > kRecordMajor || minor > kRecordMinor) return 1;
  unsigned char reserved[kReservedHeaderSize];
  if (stream->Read(reserved, kReservedHeaderSize) != kReservedHeaderSize) return 1;
  std::memcpy(mReservedHeader, reserved, sizeof(mReservedHeader));
  std::memcpy(mReservedBlock, reserved + sizeof(mReservedHeader), sizeof(mReservedBlock));

  bool whole = SkipRecordGroup(stream, RecordGroup::kU16);
  whole = whole && ReadRecordGroup(stream, RecordGroup::kU32, [this](uint16_t tag, const unsigned char* bytes) {
            const int value = static_cast<int>(GroupU32(bytes));
            switch (tag) {
              case 1: mRootIndex = value; break;
              case 2: mKeptValue = value; break;
              case 3: mTimeBeforeIdle = value; break;
              case 4: mCameraIndex = value; break;
              case 5: mReservedHeaderValue = value; break;
              case 6: mPhysicsNodeIndex = value; break;
              default: break;
            }
          });
  whole = whole && SkipRecordGroup(stream, RecordGroup::kFourByte);
  // A record that ends before its end tag was cut short.
  if (!whole) return 1;

  int size = -1;
  if (stream->GetSize(&size) != 0 || size < 0) return 1;
  for (;;) {
    int start = -1;
    if (stream->Tell(&start) != 0 || start < 0) return 1;
    uint16_t id = 0;
    if (stream->Read(&id, 2) != 2) return 1;
    if (id == RecordGroup::kEndTag) break;
    uint32_t end = 0;
    if (stream->Read(&end, 4) != 4) return 1;
    // An end outside the stream, or one that does not lie past the
    // section's own header, would read nonsense or never move on.
    const Section* section = FindSection(id);
    const int64_t headEnd = static_cast<int64_t>(start) + (section ? kSectionHeadSize : kSectionIdSize + 4);
    if (static_cast<int64_t>(end) > size || static_cast<int64_t>(end) < headEnd) return 1;
    if (section) {
      uint32_t count = 0;
      if (stream->Read(&count, 4) != 4) return 1;
      if (static_cast<int64_t>(count) * section->smallestRecord > static_cast<int64_t>(end) - headEnd) return 1;
      // A count beyond what the load may still create fails it before
      // anything is made.
      if (!ChargeLoad(LoadBudget::kElements, static_cast<int64_t>(count) * section->made)) return 1;
      if (count > 0 &&
          !ReadSectionElements(stream, section->kind, section->variant < 0 ? 0 : section->variant, count, end))
        return 1;
    }
    int position = -1;
    stream->Tell(&position);
    if (position != static_cast<int>(end) && stream->Seek(static_cast<int>(end)) != 0) return 1;
  }
  return 0;
}

// ---- Loading ----------------------------------------------------------------------

int SceneGraphImp::ReadSceneFile() {
  // One budget for the whole load: the record as it unpacks, read or
  // skipped, the elements it makes, the plans built from it and the image
  // entries. It is the thread's current one while the load runs, so that
  // the plans charge it too.
  mLoadBudget.Restart();
  LoadBudget::Scope current(&mLoadBudget);
  const char* file = GetFileName();
  if (!file) return 1;
  Ref<Archive> archive(KindCastAs<Archive>(mCore->Create(Kind::Archive, 0)));
  if (!archive) return 1;
  archive->SetMode(Archive::Read);
  if (archive->Open(file) != 0 || archive->GetState() != 0) return 1;
  mReadingFile = true;
  int result = 1;
  try {
    result = ReadArchive(archive.get());
    archive->Close();
    archive.Reset();
    // The last loading pass builds the plans: one that ran past the load's
    // limits, or out of memory, stopped part way and fails the load.
    if (result == 0) Decrunch(this, 1);
    if (result == 0 && mLoadBudget.Refused()) result = 1;
  } catch (const std::bad_alloc&) {
    // Memory ran out part way: the load ends as beyond its limits, and the
    // scene is cleaned up as for any failed load.
    mLoadBudget.Refuse();
    result = 1;
  }
  mReadingFile = false;
  return result;
}

int SceneGraphImp::ReadArchive(Archive* archive) {
  std::string recordName;
  bool named = false;
  if (Iterator* it = archive->GetEntries(IteratorType::Read)) {
    it->First();
    if (!it->IsEnd())
      if (auto* entry = KindCastAs<ArchiveEntry>(static_cast<Element*>(it->GetCurrent())); entry && entry->GetName()) {
        recordName = entry->GetName();
        named = true;
      }
    archive->ReleaseEntries(&it);
  }
  int result = 1;
  if (named) {
    // The first entry is the scene record, whatever its name. It is
    // unpacked as it is read: a record past the budgets is refused having
    // unpacked no more than it read. A record too large to unpack, or one
    // that memory cannot hold, is past the load's limits.
    bool beyond = false;
    Stream* record =
        Imp(archive)->OpenEntryWithin(recordName.c_str(), mLoadEntryByteLimit, &mLoadBudget, true, &beyond);
    if (record && record->GetError() == 0) {
      result = Read(record, this);
      // What the reader did not need must unpack as well, up to the size
      // the record states.
      auto* piece = dynamic_cast<CompressStreamImp*>(record);
      if (result == 0 && piece && !piece->UnpacksWhole()) result = 1;
      if (record->GetError() == 2) beyond = true;
    }
    if (record) archive->CloseReadEntry();
    if (beyond) {
      mLoadBudget.Refuse();
      result = 1;
    }
  }
  if (result == 0) {
    Decrunch(this, 0);
    // A scene past the load's limits is incomplete (its plans may have
    // stopped building), and a tree deeper than allowed would overrun the
    // walks down it. A stopped load reads no images.
    if (LoadOverLimit() || mLoadBudget.Stopped()) result = 1;
  }
  if (result == 0) {
    ReportProgress("Loading 2D Resource(s)");
    result = ReadBitmaps(archive);
  }
  return result;
}

int SceneGraphImp::ReadBitmaps(Archive* archive) {
  // A scene given a handler of its own (one loaded off the engine thread
  // is) reads nothing of the shown scene, which another thread may be
  // replacing.
  ResourceRequestHandler handler = mRequestHandler;
  intptr_t userData = mRequestData;
  if (!handler)
    if (auto* shown = KindCastAs<SceneGraph>(mCore->GetInstance(Kind::SceneGraph)))
      shown->GetBitmapRequestHandler(&handler, &userData);
  ElementRefs bitmaps;
  bool nullEntry = false;
  if (ElementContainer* list = KindList(Kind::Bitmap)) {
    ScopedIterator it(list, IteratorType::Read);
    if (it)
      for (it->First(); !it->IsEnd(); it->Next()) {
        auto* element = static_cast<Element*>(it->GetCurrent());
        if (!element) {
          nullEntry = true;
          break;
        }
        bitmaps.emplace_back(element);
      }
  }
  // The bitmaps of each image entry (names compare without case, as the
  // archive finds them), in the order the entries are first named.
  struct EntryBitmaps {
    std::string entry;
    std::vector<Bitmap*> bitmaps;
    bool measured = false;
  };
  std::vector<EntryBitmaps> entries;
  std::unordered_map<std::string, size_t> entryIndex;
  for (const Ref<Element>& element : bitmaps) {
    auto* bitmap = KindCastAs<Bitmap>(element.get());
    const char* name = NameOf(element.get());
    if (!bitmap || !name) continue;
    if (bitmap->GetBitmapExternal()) {
      // The handler fetches the file beside the scene: a name that is not a
      // plain file name is never handed on.
      if (!handler || !IsSafeName(name)) continue;
      std::string file = std::string(name) + (bitmap->GetAlphaMask() != 0 ? ".png" : ".jpg");
      handler(userData, bitmap, file.c_str());
      continue;
    }
    std::string entry = std::string(name) + ".M2D";
    std::string key = entry;
    for (char& ch : key) ch = ch >= 'A' && ch <= 'Z' ? static_cast<char>(ch - 'A' + 'a') : ch;
    auto [at, added] = entryIndex.try_emplace(key, entries.size());
    if (added) entries.push_back(EntryBitmaps{entry, {}, false});
    entries[at->second].bitmaps.push_back(bitmap);
  }
  // Every image's size is read from its headers before any is decoded: a
  // load whose images would take more pixel memory than it may fails whole.
  // A missing entry leaves its bitmaps without pixels; an entry the archive
  // lists but cannot read means the file is damaged.
  // The headers are read unpacking no more than they need; an entry whose
  // headers do not read is unpacked to its end, as the decoding would, to
  // tell a damaged entry from an image that does not decode.
  ArchiveImp* entriesOf = Imp(archive);
  for (EntryBitmaps& group : entries) {
    if (mLoadBudget.Stopped()) return 1;
    if (archive->HasEntry(group.entry.c_str()) != 0) continue;
    bool beyond = false;
    Stream* content =
        entriesOf->OpenEntryWithin(group.entry.c_str(), mLoadEntryByteLimit, &mLoadBudget, true, &beyond);
    if (!content) {
      if (beyond) mLoadBudget.Refuse();
      return 1;
    }
    int64_t bytes = 0;
    group.measured = MeasureBitmapStream(content, &bytes) == 0;
    auto* piece = dynamic_cast<CompressStreamImp*>(content);
    const bool whole = group.measured || !piece || piece->UnpacksWhole();
    const bool memory = content->GetError() == 2;
    archive->CloseReadEntry();
    if (memory) {
      mLoadBudget.Refuse();
      return 1;
    }
    if (!whole) return 1;
    if (!ChargeLoad(LoadBudget::kPixelBytes, bytes * static_cast<int64_t>(group.bitmaps.size()))) return 1;
  }
  // Each entry is decoded once; the other bitmaps naming it get copies.
  for (const EntryBitmaps& group : entries) {
    // A stopped load decodes and copies nothing more.
    if (mLoadBudget.Stopped()) return 1;
    if (!group.measured) {
      // Headers that do not read would not decode either.
      for (Bitmap* bitmap : group.bitmaps) bitmap->SetBitmapIOStatus(BitmapIOStatus::kFailed);
      continue;
    }
    // The decoder reads the image from the entry as it unpacks, and stops
    // at the image's end: what follows it stays packed.
    bool beyond = false;
    Stream* pixels =
        entriesOf->OpenEntryWithin(group.entry.c_str(), mLoadEntryByteLimit, &mLoadBudget, true, &beyond);
    if (!pixels) {
      if (beyond) mLoadBudget.Refuse();
      return 1;
    }
    Bitmap* first = group.bitmaps.front();
    const bool decoded = first->Load(pixels) == 0;
    const bool memory = pixels->GetError() == 2;
    archive->CloseReadEntry();
    if (memory || mLoadBudget.Refused()) {
      mLoadBudget.Refuse();
      return 1;
    }
    auto* copier = InterfaceOf<BitmapCopy>(first);
    for (size_t i = 1; i < group.bitmaps.size(); ++i) {
      if (mLoadBudget.Stopped()) return 1;
      Bitmap* bitmap = group.bitmaps[i];
      bool copied = false;
      if (decoded && copier) {
        bitmap->SetBitmapWidth(first->GetBitmapWidth());
        bitmap->SetBitmapHeight(first->GetBitmapHeight());
        copied = bitmap->SetPixelFormat(first->GetPixelFormat()) == 0 && copier->CopyTo(bitmap, nullptr, nullptr) == 0;
      }
      bitmap->SetBitmapIOStatus(copied ? BitmapIOStatus::kDone : BitmapIOStatus::kFailed);
    }
  }
  return nullEntry ? 1 : 0;
}

// ---- Saving -----------------------------------------------------------------------

int SceneGraphImp::WriteSceneFile() {
  ReportProgress("Crunch Begin");
  CrunchPass(this, 0);
  ReportProgress("Crunch End");
  // A scene whose crunch could not take its built parts away for want of
  // memory is not written.
  if (mRemovalsOutOfMemory) {
    mSaveOutOfMemory = true;
    return 1;
  }
  const char* target = GetSaveFileName();
  if (!target || !*target) return 1;
  const std::string saveFile = target;
  Ref<FileFunc> files = Ref<FileFunc>::Adopt(AcquireInstanceAs<FileFunc>(mCore));
  Ref<Archive> archive(KindCastAs<Archive>(mCore->Create(Kind::Archive, 0)));
  if (!files || !archive) return 1;

  // The archive goes to a new file beside the target, which replaces the
  // target only once everything was written: a failed save keeps the old
  // file as it was, and a file that may not be written is refused. A page's
  // save replaces only a scene archive: it never takes the place of a file
  // of another kind, nor of one that appeared at a free name meanwhile. A
  // name the user gave a program replaces whatever file stands there.
  // The archive is written into the work file itself, through its
  // descriptor, which is synced and renamed once, by the replacement.
  Platform::FileReplacement replacement;
  Platform::File work;
  const auto isArchive = [](Platform::File& existing) { return HasArchiveHeader(existing); };
  const Platform::FileReplacement::Result begun =
      mUserSaveFileName ? replacement.Begin(saveFile.c_str(), &work)
                        : replacement.BeginChecked(saveFile.c_str(), isArchive, &work);
  if (begun != Platform::FileReplacement::Result::Ok) return 1;
  archive->SetMajorVersion(static_cast<short>(mVersionMajor));
  archive->SetMinorVersion(static_cast<short>(mVersionMinor));
  archive->SetMode(Archive::Write);
  // The image files beside the scene go in place with it, just before it.
  BesideFiles beside(mCore, replacement.TargetPath());
  int result = 1;
  if (Imp(archive.get())->OpenForWritingInto(&work) == 0) {
    result = WriteArchiveEntries(archive.get(), saveFile, &beside);
    if (result == 0) ReportProgress("Closing MRV Archive");
    if (archive->Close() != 0) result = 1;
  }
  archive.Reset();
  // Memory that could not be had for a piece of the scene (Save's budget
  // refused) leaves the target as it was, whatever was written.
  if (const LoadBudget* memory = LoadBudget::Current(); result == 0 && memory && memory->Refused()) result = 1;
  if (result == 0 && (!beside.Commit() || !replacement.Commit())) result = 1;
  return result;
}

int SceneGraphImp::WriteArchiveEntries(Archive* archive, const std::string& saveFile, BesideFiles* beside) {
  ReportProgress("Saving 3D Resource(s)");
  std::string recordName = ".M3D";
  if (Ref<FilePath> path(KindCastAs<FilePath>(mCore->Create(Kind::FilePath, 0))); path) {
    path->SetPath(saveFile.c_str());
    if (const char* base = path->GetBaseName()) recordName = std::string(base) + ".M3D";
  }
  int result = 1;
  if (Stream* entry = archive->CreateEntry(recordName.c_str())) {
    result = Write(entry, this) != 0 ? 1 : 0;
    if (archive->CloseWriteEntry() != 0) result = 1;
  }
  if (result != 0) {
    ReportProgress("Error while saving 3D Resource(s)");
    return 1;
  }
  ReportProgress("Saving 2D Resource(s)");
  if (WriteBitmaps(archive, saveFile, beside) != 0) {
    ReportProgress("Error while saving 2D Resource(s)");
    return 1;
  }
  ReportProgress("Saving External Resource(s)");
  if (WriteExternalFiles(archive) != 0) {
    ReportProgress("Error While Saving External Resource(s)");
    return 1;
  }
  return 0;
}

int SceneGraphImp::WriteBitmaps(Archive* archive, const std::string& saveFile, BesideFiles* beside) {
  ElementRefs bitmaps;
  if (ElementContainer* list = KindList(Kind::Bitmap)) {
    ScopedIterator it(list, IteratorType::Read);
    if (it)
      for (it->First(); !it->IsEnd(); it->Next()) {
        auto* element = static_cast<Element*>(it->GetCurrent());
        if (!element) return 1;
        bitmaps.emplace_back(element);
      }
  }
  if (bitmaps.empty()) return 0;
  // A scene loaded from a file copies its bitmap entries from there
  // unchanged; bitmaps without an entry in it are encoded from their pixels.
  const char* sourceFile = GetFileName();
  Ref<Archive> source;
  bool sourceTried = false;
  Ref<FilePath> path(KindCastAs<FilePath>(mCore->Create(Kind::FilePath, 0)));
  if (!path) return 1;
  for (const Ref<Element>& element : bitmaps) {
    auto* bitmap = KindCastAs<Bitmap>(element.get());
    const char* name = NameOf(element.get());
    // Names become file and entry names: nothing may lead out of the
    // folder or the archive's top level.
    if (!bitmap || !IsSafeName(name)) return 1;
    if (bitmap->GetBitmapExternal()) {
      // The files of a loaded scene stay where they are.
      if (sourceFile) continue;
      path->SetPath(saveFile.c_str());
      std::string file = std::string(name) + (bitmap->GetAlphaMask() != 0 ? ".png" : ".jpg");
      if (path->SetFileName(file.c_str()) != 0 || !path->GetPath()) return 1;
      // Encoded whole first; the file is written with the scene.
      std::string bytes;
      if (bitmap->SetFilePath(path->GetPath()) != 0 || EncodeImageFile(mCore, bitmap, path->GetPath(), &bytes) != 0 ||
          !beside || !beside->Add(path->GetPath(), bytes))
        return 1;
      continue;
    }
    const std::string entryName = std::string(name) + ".M2D";
    if (sourceFile) {
      if (!sourceTried) {
        sourceTried = true;
        source = Ref<Archive>(KindCastAs<Archive>(mCore->Create(Kind::Archive, 0)));
        if (source) {
          source->SetMode(Archive::Read);
          if (source->Open(sourceFile) != 0 || source->GetState() != 0) source.Reset();
        }
      }
      if (source && source->HasEntry(entryName.c_str()) == 0) {
        Stream* content = source->OpenEntry(entryName.c_str());
        int copied = content ? WriteEntry(archive, entryName.c_str(), content) : 1;
        if (content) source->CloseReadEntry();
        if (copied != 0) return 1;
        continue;
      }
    }
    // The image is encoded in memory first: the entry is written only from
    // a complete image, and every step's result is known.
    Ref<Element> memory(mCore->Create(Kind::MemoryStream, 0));
    Stream* encoded = InterfaceOf<Stream>(memory.get());
    if (!encoded || bitmap->Save(encoded) != 0) return 1;
    if (WriteEntry(archive, entryName.c_str(), encoded) != 0) return 1;
  }
  if (source) source->Close();
  return 0;
}

int SceneGraphImp::WriteExternalFiles(Archive* archive) {
  ElementRefs files;
  if (ElementContainer* list = KindList(Kind::File)) {
    ScopedIterator it(list, IteratorType::Read);
    if (it)
      for (it->First(); !it->IsEnd(); it->Next()) {
        auto* element = static_cast<Element*>(it->GetCurrent());
        if (!element) return 1;
        files.emplace_back(element);
      }
  }
  for (const Ref<Element>& element : files) {
    auto* file = KindCastAs<File>(element.get());
    Ref<FilePath> path(KindCastAs<FilePath>(mCore->Create(Kind::FilePath, 0)));
    if (!path) continue;
    const char* source = file ? file->GetFileName() : nullptr;
    // A File naming nothing that exists fails the save: an empty entry
    // would stand where content was expected.
    if (!source || !*source || !Platform::PathExists(source) || Platform::IsFolder(source)) return 1;
    path->SetPath(source);
    const char* entryName = path->GetFileName();
    if (!entryName || !*entryName || archive->AddFile(source, entryName) != 0) return 1;
  }
  return 0;
}

}  // namespace MRV2
