// The plan tool: floors in storey order, the plan node, the scene file
// record and the save and load passes.
#include "plan/BPlanToolImp.h"

#include <new>

#include "core/Core.h"
#include "core/ElementContainer.h"
#include "core/String.h"
#include "core/StringUtil.h"
#include "plan/BFloor.h"
#include "plan/PlanLimits.h"
#include "plan/PlanRecord.h"
#include "scene/Node.h"
#include "scene/RecordGroups.h"
#include "scene/SceneGraph.h"
#include "scene/SceneGraphImp.h"

namespace MRV2 {

namespace {
// The floors of the tool, referenced, in list order.
template <class F>
void ForEachFloor(BPlanTool* tool, F apply) {
  HeldList<BPlanTool> floors(tool, tool->GetFloors(IteratorType::Read), &BPlanTool::ReleaseFloors);
  if (!floors) return;
  for (floors->First(); !floors->IsEnd(); floors->Next())
    if (BFloor* floor = CurrentAs<BFloor>(floors.get())) apply(floor);
}
}  // namespace

int BPlanToolImp::Init() {
  mSystem = mCore->GetInstance(Kind::SystemApp);
  mText = AcquireInstanceAs<StringUtil>(mCore);
  mFloors = static_cast<ElementContainer*>(mCore->Create(Kind::ElementContainer, 0));
  if (mFloors) mFloors->AddRef();
  return !mSystem || !mText || !mFloors ? 1 : 0;
}

int BPlanToolImp::Destroy() {
  Empty();
  LinkNode(nullptr);
  ReleaseAndClear(mFloors);
  ReleaseAndClear(mText);
  ReleaseAndClear(mName);
  SetSceneGraph(nullptr);
  delete this;
  return 0;
}

void* BPlanToolImp::GetInterface(int id) {
  switch (id) {
    case Name::kInterfaceId: return static_cast<Name*>(this);
    case Crunch::kInterfaceId: return static_cast<Crunch*>(this);
    case IO::kInterfaceId: return static_cast<IO*>(this);
    default: return nullptr;
  }
}

int BPlanToolImp::Build() {
  PlanBuildPass pass;
  ForEachFloor(this, [](BFloor* floor) {
    if (!PlanBuildPass::Stopped()) floor->Build();
  });
  return PlanBuildPass::Stopped() ? 1 : 0;
}

int BPlanToolImp::Unbuild() {
  // Every floor's nodes leave the scene in one removal round.
  ScopedRemovals round(mScene);
  ForEachFloor(this, [](BFloor* floor) { floor->Unbuild(); });
  return 0;
}

int BPlanToolImp::Empty() {
  ScopedRemovals round(mScene);
  // A floor leaves the list knowing no tool: one its caller still holds
  // must not name a tool that may go before it.
  ForEachFloor(this, [this](BFloor* floor) {
    floor->Empty();
    if (floor->GetPlanTool() == this) floor->SetPlanTool(nullptr);
  });
  if (mFloors) mFloors->GetIterator(IteratorType::Empty);
  return 0;
}

int BPlanToolImp::SetSceneGraph(SceneGraph* scene) {
  // Not counted: the scene holds this tool, never the other way round.
  mScene = scene;
  return 0;
}

int BPlanToolImp::LinkNode(Node* node) {
  // Leaving the old node's list must not drop the last reference here.
  Ref<BPlanToolImp> keep(mRefCount > 0 ? this : nullptr);
  if (node) {
    node->AddRef();
    if (Iterator* list = node->GetElements(IteratorType::Edit)) {
      list->Append(static_cast<BPlanTool*>(this));
      node->ReleaseElements(&list);
    }
  }
  if (Node* previous = mNode) {
    if (Iterator* list = previous->GetElements(IteratorType::Edit)) {
      for (list->First(); !list->IsEnd(); list->Next())
        if (static_cast<Element*>(list->GetCurrent()) == static_cast<BPlanTool*>(this)) {
          list->RemoveCurrent();
          break;
        }
      previous->ReleaseElements(&list);
    }
    previous->Release();
  }
  mNode = node;
  return 0;
}

Iterator* BPlanToolImp::GetFloors(int mode) { return mFloors ? mFloors->GetIterator(mode) : nullptr; }

int BPlanToolImp::ReleaseFloors(Iterator** iterator) {
  if (!iterator || !*iterator) return 0;
  Iterator* floors = *iterator;
  float elevation = 0.0f;
  for (floors->First(); !floors->IsEnd(); floors->Next())
    if (BFloor* floor = CurrentAs<BFloor>(floors)) {
      floor->SetValue(5, elevation);
      float height = 0.0f;
      if (floor->GetValue(4, &height) == 0) elevation += height;
    }
  if (mFloors) mFloors->ReleaseIterator(iterator);
  return 0;
}

const char* BPlanToolImp::GetName() { return mName ? mName->GetText() : nullptr; }

int BPlanToolImp::SetName(const char* name) { return AssignString(mCore, &mName, name); }

int BPlanToolImp::CrunchPass(SceneGraph* scene, int pass) {
  SceneGraphImp* graph = SceneGraphImpOf(scene);
  if (pass != 1 || !graph) return 0;
  mNodeIndex = -1;
  if (mNode) {
    // The registration may share an equal node: keep our own reference.
    Node* slot = mNode;
    graph->RegisterSlot(Kind::Node, &slot, 1);
    if (Crunch* crunch = InterfaceOf<Crunch>(slot)) mNodeIndex = crunch->GetSaveIndex();
  }
  mNameIndex = -1;
  if (mName) {
    graph->RegisterSlot(Kind::String, &mName, 1);
    if (Crunch* crunch = InterfaceOf<Crunch>(mName)) mNameIndex = crunch->GetSaveIndex();
  }
  return 0;
}

int BPlanToolImp::Decrunch(SceneGraph* scene, int pass) {
  if (pass == 3) {
    SceneGraphImp* graph = SceneGraphImpOf(scene);
    if (!graph) return 0;
    if (auto* node = KindCastAs<Node>(graph->FindBySaveIndex(Kind::Node, mNodeIndex))) LinkNode(node);
    if (auto* text = KindCastAs<String>(graph->FindBySaveIndex(Kind::String, mNameIndex))) SetName(text->GetText());
  } else if (pass == 4) {
    Iterator* floors = GetFloors(IteratorType::Read);
    if (!floors) return 0;
    for (floors->First(); !floors->IsEnd(); floors->Next())
      if (BFloor* floor = CurrentAs<BFloor>(floors)) {
        floor->SetPlanTool(this);
        floor->SetRebuild(1, 4);
        floor->SetRebuild(2, 1);
      }
    ReleaseFloors(&floors);
    Build();
  }
  return 0;
}

int BPlanToolImp::Write(Stream* stream, SceneGraph*) {
  RecordWriter out(stream);
  out.U16(RecordGroup::kEndTag);
  out.U16(RecordGroup::kEndTag);
  out.U16(RecordGroup::kEndTag);
  out.I32(mNodeIndex);
  out.I32(mNameIndex);
  Iterator* floors = GetFloors(IteratorType::Read);
  out.U32(floors ? static_cast<uint32_t>(floors->GetCount()) : 0u);
  bool ok = true;
  if (floors) {
    // The iterator goes back to the list when memory runs out in a floor's
    // write (the save under way then fails as out of memory).
    try {
      for (floors->First(); !floors->IsEnd(); floors->Next()) {
        IO* io = InterfaceOf<IO>(CurrentAs<BFloor>(floors));
        if (!io || io->Write(stream, nullptr) != 0) ok = false;
      }
    } catch (const std::bad_alloc&) {
      mFloors->ReleaseIterator(&floors);
      throw;
    }
    mFloors->ReleaseIterator(&floors);
  }
  return ok && out.Ok() ? 0 : 1;
}

int BPlanToolImp::Read(Stream* stream, SceneGraph* scene) {
  auto skip = [](uint16_t, const unsigned char*) {};
  if (!ReadRecordGroup(stream, RecordGroup::kU16, skip) || !ReadRecordGroup(stream, RecordGroup::kU32, skip) ||
      !ReadRecordGroup(stream, RecordGroup::kFourByte, skip))
    return 1;
  RecordReader in(stream);
  int32_t nodeIndex = -1, nameIndex = -1;
  uint32_t count = 0;
  if (!in.I32(&nodeIndex) || !in.I32(&nameIndex) || !in.U32(&count)) return 1;
  if (!ChargePlanBytes(scene, LoadLimits::kPlanToolBytes) || !ChargePlanItems(scene, count, kMaxPlanFloors) ||
      !in.HasRoomFor(count, kFloorRecordMin))
    return 1;
  mNodeIndex = nodeIndex;
  mNameIndex = nameIndex;
  Empty();
  int result = 0;
  // Given back however the reading ends, memory running out included.
  HeldList<BPlanTool> floors(this, GetFloors(IteratorType::Edit), &BPlanTool::ReleaseFloors);
  if (!floors) return 1;
  for (uint32_t i = 0; i < count && result == 0; i++) {
    Ref<BFloor> floor(static_cast<BFloor*>(mCore->Create(Kind::BFloor, 0)));
    IO* io = InterfaceOf<IO>(floor.get());
    if (!io) {
      result = 1;
      break;
    }
    floor->SetPlanTool(this);
    result = io->Read(stream, scene);
    if (result == 0)
      floors->Append(floor.get());
    else
      floor->Empty();  // what it read so far goes with it
  }
  return result;
}

}  // namespace MRV2
