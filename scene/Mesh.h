#pragma once

#include "core/Element.h"

namespace MRV2 {

class Node;
class PrimitiveSphere;

/// Renderable geometry hung on a node (kind 29). Its geometry frames are a
/// list of MeshFrames (its Animatable frames); the node's current frame
/// modulo their number picks the one shown. Up to three attachments belong
/// to the walking physics: 1 its Physics, 2 the Collider built for it, 3 the
/// sphere-query result. Answers Animatable (1), Name (2; an unnamed mesh on
/// a node answers with the node's name), Crunch (6) and IO (13). Engine
/// thread only.
///
/// Flags are signed 16-bit values: getters answer value > 0, setters store
/// 1 for a nonzero low byte of their argument, else 0, and return it.
/// Changes that move a mesh between the group cache's groups invalidate that
/// group (look-at U and V: group 0, angle image counts: 1, occlusion: 2) on
/// the Core's GroupCache, when there is one.
class Mesh : public Element {
public:
  static constexpr int kKind = Kind::Mesh;
  /// The carrying node (no reference added), or null.
  virtual Node* GetNode() = 0;
  /// References node and appends the mesh to its attached elements, then
  /// takes the mesh out of the old node's attached elements and releases
  /// that node. Null detaches. 0.
  virtual int SetNode(Node* node) = 0;
  /// The bounding sphere, or null.
  virtual PrimitiveSphere* GetBoundingSphere() = 0;
  /// References the new sphere, releases the old one. 0.
  virtual int SetBoundingSphere(PrimitiveSphere* sphere) = 0;
  /// which 1 render pass, 2 light mode, 3 free value, 4 the renderer's
  /// prepared flag (never saved): the value sign-extended into *out and
  /// true; false, with *out untouched, for other numbers.
  virtual bool GetValue(int which, int* out) = 0;
  /// Stores the low 16 bits of value. True; false for other numbers.
  virtual bool SetValue(int which, int value) = 0;
  /// Do nothing. False.
  virtual bool Reserved16(int, int) = 0;
  virtual bool Reserved17(int, int) = 0;
  virtual bool Reserved18(int, int) = 0;
  virtual bool Reserved19(int, int) = 0;
  /// Attachment 1, 2 or 3; null for other numbers.
  virtual Element* GetAttachment(int which) = 0;
  /// References the new element for which 1-3, releases the old one; other
  /// numbers change nothing. The result carries no meaning.
  virtual int SetAttachment(int which, Element* element) = 0;
  /// Billboard flags: the node is turned toward the camera about U or V.
  virtual bool GetMeshLookAtU() = 0;
  virtual int SetMeshLookAtU(int flag) = 0;
  virtual bool GetMeshLookAtV() = 0;
  virtual int SetMeshLookAtV(int flag) = 0;
  /// The walking physics collides with the mesh.
  virtual bool GetMeshCollision() = 0;
  virtual int SetMeshCollision(int flag) = 0;
  /// Each face segment is sorted back to front before it is drawn.
  virtual bool GetMeshFaceSort() = 0;
  virtual int SetMeshFaceSort(int flag) = 0;
  /// The mesh takes part in the pick under the mouse pointer and hides what
  /// lies behind it from that pick.
  virtual bool GetMeshOcclusion() = 0;
  virtual int SetMeshOcclusion(int flag) = 0;
  /// The pointer entering and leaving the mesh fire page events.
  virtual bool GetMeshMouseOverEvent() = 0;
  virtual int SetMeshMouseOverEvent(int flag) = 0;
  /// Angle images: the node's frame is chosen from the viewing angle. The
  /// counts are sign-extended; the setters store the low 16 bits. 0.
  virtual int GetMeshUAngleImageCount() = 0;
  virtual int SetMeshUAngleImageCount(int count) = 0;
  virtual int GetMeshVAngleImageCount() = 0;
  virtual int SetMeshVAngleImageCount(int count) = 0;
  /// The depth test is on while the mesh is drawn.
  virtual bool GetMeshDepthTesting() = 0;
  virtual int SetMeshDepthTesting(int flag) = 0;
  /// The vertices are in clip space: never culled, drawn without view and
  /// projection.
  virtual bool GetMeshIs2D() = 0;
  virtual int SetMeshIs2D(int flag) = 0;
};

}  // namespace MRV2
