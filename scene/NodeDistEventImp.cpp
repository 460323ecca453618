/*
 * Keeps two counted node references, the radius, threshold and switch of a distance test that is
 * run elsewhere, and the last result of that test. On saving, pass 1 turns the pointers into save
 * indices, which Write then stores. Loading goes the other way: Read fills the indices and
 * Decrunch turns them back into nodes in pass 3.
 */
#include "scene/NodeDistEventImp.h"

#include <cstring>

#include "core/Stream.h"
#include "scene/ElementHelpers.h"
#include "scene/Node.h"
#include "scene/SceneGraphImp.h"

namespace MRV2 {

int NodeDistEventImp::Destroy() {
  SetNode(0, nullptr);
  SetNode(1, nullptr);
  delete this;
  return 0;
}

void* NodeDistEventImp::GetInterface(int id) {
  if (id == InterfaceId::Crunch) return static_cast<Crunch*>(this);
  if (id == InterfaceId::IO) return static_cast<IO*>(this);
  return nullptr;
}

int NodeDistEventImp::SetNode(int index, Node* node) {
  if (index == 0 || index == 1) AssignCounted(mNodes[index], node);
  return 0;
}

Node* NodeDistEventImp::GetNode(int index) { return index == 0 || index == 1 ? mNodes[index] : nullptr; }

int NodeDistEventImp::SetNodeDistEventEnabled(int value) {
  mEnabled = value;
  return 0;
}

int NodeDistEventImp::SetNodeDistEventRadius(float radius) {
  mRadius = radius;
  return 0;
}

int NodeDistEventImp::SetNodeDistEventThreshold(float threshold) {
  mThreshold = threshold;
  return 0;
}

int NodeDistEventImp::SetStateFlag(int flag) {
  mInside = flag != 0 ? 1 : 0;
  return mInside;
}

int NodeDistEventImp::CrunchPass(SceneGraph* scene, int pass) {
  SceneGraphImp* graph = SceneGraphImpOf(scene);
  if (pass != 1 || !graph) return 0;
  for (int i = 0; i < 2; ++i) {
    mNodeSaveIndices[i] = -1;
    if (!mNodes[i]) continue;
    // Registration comes before the index is asked for on the next line. An unset node keeps the
    // -1 stored above.
    graph->RegisterSlot(Kind::Node, &mNodes[i], 1);
    mNodeSaveIndices[i] = SaveIndexOf(mNodes[i]);
  }
  return 0;
}

int NodeDistEventImp::Decrunch(SceneGraph* scene, int pass) {
  SceneGraphImp* graph = SceneGraphImpOf(scene);
  if (pass != 3 || !graph) return 0;
  // SetNode takes a reference on the node found; an index without a match leaves its slot alone.
  for (int i = 0; i < 2; ++i)
    if (auto* node = KindCastAs<Node>(graph->FindBySaveIndex(Kind::Node, mNodeSaveIndices[i]))) SetNode(i, node);
  return 0;
}

int NodeDistEventImp::Read(Stream* stream, SceneGraph*) {
  if (!stream) return 1;
  unsigned char record[kRecordSize];
  if (stream->Read(record, kRecordSize) != kRecordSize) return 1;
  // The offsets 0, 8, 12 and 16 must stay in step with Write. The last test result is not part of
  // the record.
  std::memcpy(mNodeSaveIndices, record, 8);
  std::memcpy(&mEnabled, record + 8, 4);
  std::memcpy(&mRadius, record + 12, 4);
  std::memcpy(&mThreshold, record + 16, 4);
  return 0;
}

int NodeDistEventImp::Write(Stream* stream, SceneGraph*) {
  if (!stream) return 1;
  unsigned char record[kRecordSize];
  std::memcpy(record, mNodeSaveIndices, 8);
  std::memcpy(record + 8, &mEnabled, 4);
  std::memcpy(record + 12, &mRadius, 4);
  std::memcpy(record + 16, &mThreshold, 4);
  stream->Write(record, kRecordSize);
  return stream->GetError();
}

}  // namespace MRV2
