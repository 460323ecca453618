/*
 * Implements a block of vertices that holds counted references to a node, a position array and a
 * normal array. Saving turns these pointers into save indices in CrunchPass and writes the
 * indices; loading reads the indices and has Decrunch look the elements up again. Until pass 3 has
 * run, a segment that was just read has its indices but not yet the elements they name.
 */
#include "scene/VertexSegmentImp.h"
#include "scene/ElementHelpers.h"

#include "core/Stream.h"
#include "scene/Node.h"
#include "scene/NormalArray.h"
#include "scene/PositionArray.h"
#include "scene/SceneGraphImp.h"

namespace MRV2 {

int VertexSegmentImp::Destroy() {
  ReleaseAndClear(mNode);
  ReleaseAndClear(mPositions);
  ReleaseAndClear(mNormals);
  delete this;
  return 0;
}

void* VertexSegmentImp::GetInterface(int id) {
  if (id == InterfaceId::Crunch) return static_cast<Crunch*>(this);
  if (id == InterfaceId::IO) return static_cast<IO*>(this);
  return nullptr;
}

int VertexSegmentImp::SetNode(Node* node) {
  AssignCounted(mNode, node);
  return 0;
}

int VertexSegmentImp::SetPositionArray(PositionArray* array) {
  AssignCounted(mPositions, array);
  return 0;
}

int VertexSegmentImp::SetNormalArray(NormalArray* array) {
  AssignCounted(mNormals, array);
  return 0;
}

int VertexSegmentImp::CrunchPass(SceneGraph* scene, int pass) {
  SceneGraphImp* graph = SceneGraphImpOf(scene);
  if (!graph) return 0;
  // Only the arrays are registered here. The node's save index is merely read in pass 2, so it has
  // to be assigned elsewhere by then.
  if (pass == 1) {
    graph->RegisterSlot(Kind::PositionArray, &mPositions, 1);
    graph->RegisterSlot(Kind::NormalArray, &mNormals, 1);
  } else if (pass == 2) {
    mNodeIndex = SaveIndexOf(mNode);
    mPositionIndex = SaveIndexOf(mPositions);
    mNormalIndex = SaveIndexOf(mNormals);
  }
  return 0;
}

int VertexSegmentImp::Decrunch(SceneGraph* scene, int pass) {
  SceneGraphImp* graph = SceneGraphImpOf(scene);
  if (pass != 3 || !graph) return 0;
  // Each slot is looked up by itself, and an index of -1 leaves that slot untouched.
  if (mPositionIndex != -1)
    SetPositionArray(KindCastAs<PositionArray>(graph->FindBySaveIndex(Kind::PositionArray, mPositionIndex)));
  if (mNormalIndex != -1)
    SetNormalArray(KindCastAs<NormalArray>(graph->FindBySaveIndex(Kind::NormalArray, mNormalIndex)));
  if (mNodeIndex != -1) SetNode(KindCastAs<Node>(graph->FindBySaveIndex(Kind::Node, mNodeIndex)));
  return 0;
}

int VertexSegmentImp::Compare(Element* other) {
  auto* theirs = dynamic_cast<VertexSegmentImp*>(other);
  if (!theirs) return -1;
  // Indices are compared, not pointers or vertex data: (2, 5, 7) equals (2, 5, 7) but not (2, 5,
  // 8). Two segments that have not been through pass 2 or Read hold -1 throughout and compare
  // equal.
  return mNodeIndex == theirs->mNodeIndex && mPositionIndex == theirs->mPositionIndex &&
                 mNormalIndex == theirs->mNormalIndex
             ? 0
             : -1;
}

int VertexSegmentImp::Read(Stream* stream, SceneGraph*) {
  int32_t fields[3];
  // The record is three 4-byte integers, which makes the 12 bytes of kRecordSize; a new field
  // needs both changed.
  if (!stream || stream->Read(fields, kRecordSize) != kRecordSize) return 1;
  mNodeIndex = fields[0];
  mPositionIndex = fields[1];
  mNormalIndex = fields[2];
  return 0;
}

int VertexSegmentImp::Write(Stream* stream, SceneGraph*) {
  if (!stream) return 1;
  // The order node, positions, normals has to match the one in Read, since the record carries no
  // tags to tell the fields apart.
  const int32_t fields[3] = {mNodeIndex, mPositionIndex, mNormalIndex};
  stream->Write(fields, kRecordSize);
  return stream->GetError();
}

}  // namespace MRV2
