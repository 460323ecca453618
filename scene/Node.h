#pragma once

#include "core/Element.h"
#include "core/Math3D.h"

namespace MRV2 {

class Animation;
class Iterator;

/// The transform node of the scene tree (kind 27). A node has at most one
/// parent, an ordered list of child nodes, an ordered list of attached
/// elements (meshes, cameras, lights, levels of detail, plan tools) and a
/// local transform kept per animation frame as Matrix elements. It caches its
/// world matrix (the local transform of the current frame times the parent's
/// world matrix); the scene graph refreshes the whole tree from the root once
/// per frame. Answers Animatable (1), Name (2), Crunch (6), IO (13) and
/// RefreshCache (41). Engine thread only.
///
/// Frame numbers: -1 reads the current frame and writes every frame; any
/// other number is taken modulo the number of frames (negative numbers too,
/// so a frame is never out of range). Rotation getters answer degrees in
/// [0, 360); rotation setters take radians.
///
/// A child holds a reference on its parent and the parent's child list one
/// on the child: detach a node (SetParent(null)) to break that cycle, as
/// SceneGraph::RemoveNodeTree does.
class Node : public Element {
public:
  static constexpr int kKind = Kind::Node;

  /// The parent node, or null.
  virtual Node* GetParent() = 0;
  /// Moves the node to the end of node's child list (null only detaches).
  /// The new parent is referenced before the old one is let go. 0; 1 (and
  /// nothing changed) when node is this node or one of its descendants,
  /// which would close a cycle.
  virtual int SetParent(Node* node) = 0;
  /// The cached world matrix (16 floats), valid while the node lives.
  virtual float* GetWorldMatrixData() = 0;
  /// Overwrites the cached world matrix; the next world update recomputes
  /// it (and the children see their parent's change). 0.
  virtual int SetWorldMatrixData(const float* values) = 0;
  /// An iterator over the child nodes (container iterator types), with one
  /// reference for the caller; null when the list is missing.
  virtual Iterator* GetChildNodes(int mode) = 0;
  /// Gives such an iterator back. 0.
  virtual int ReleaseChildNodes(Iterator** iterator) = 0;
  /// An iterator over the attached elements; null when the list is missing.
  virtual Iterator* GetElements(int mode) = 0;
  virtual int ReleaseElements(Iterator** iterator) = 0;

  /// Elements 12, 13 and 14 of GetLocalMatrix(frame).
  virtual float GetLocalPositionX(int frame) = 0;
  virtual float GetLocalPositionY(int frame) = 0;
  virtual float GetLocalPositionZ(int frame) = 0;
  /// The three at once; returns out.
  virtual Vector3* GetLocalPosition(Vector3* out, int frame) = 0;
  /// Replaces element 12, 13 or 14 of GetLocalMatrix(frame) and writes it
  /// back with SetLocalMatrix(frame). 0.
  virtual int SetLocalPositionX(int frame, float value) = 0;
  virtual int SetLocalPositionY(int frame, float value) = 0;
  virtual int SetLocalPositionZ(int frame, float value) = 0;
  virtual int SetLocalPosition(int frame, float x, float y, float z) = 0;
  /// One Euler angle of GetLocalMatrix(frame), in degrees [0, 360).
  virtual float GetLocalRotationX(int frame) = 0;
  virtual float GetLocalRotationY(int frame) = 0;
  virtual float GetLocalRotationZ(int frame) = 0;
  virtual Vector3* GetLocalRotation(Vector3* out, int frame) = 0;
  /// Replaces one Euler angle (radians) and rebuilds the 3 x 3 part: the
  /// translation stays, any scale in it becomes 1. 0.
  virtual int SetLocalRotationX(int frame, float radians) = 0;
  virtual int SetLocalRotationY(int frame, float radians) = 0;
  virtual int SetLocalRotationZ(int frame, float radians) = 0;
  virtual int SetLocalRotation(int frame, float x, float y, float z) = 0;
  /// The length of one axis row of GetLocalMatrix(frame).
  virtual float GetLocalScaleX(int frame) = 0;
  virtual float GetLocalScaleY(int frame) = 0;
  virtual float GetLocalScaleZ(int frame) = 0;
  virtual Vector3* GetLocalScale(Vector3* out, int frame) = 0;
  /// Gives one axis row that length (rows of length 0 stay as they are). 0.
  virtual int SetLocalScaleX(int frame, float value) = 0;
  virtual int SetLocalScaleY(int frame, float value) = 0;
  virtual int SetLocalScaleZ(int frame, float value) = 0;
  virtual int SetLocalScale(int frame, float x, float y, float z) = 0;
  /// The frame's local matrix: the frame-override copy while the override
  /// is on, the identity for a node without frames. 0.
  virtual int GetLocalMatrix(float* out, int frame) = 0;
  /// Writes the override copy while the override is on (nothing when there
  /// is no copy); otherwise the frame's Matrix, or every Matrix for frame
  /// -1, creating a first Matrix when there is none. 0.
  virtual int SetLocalMatrix(int frame, const float* values) = 0;

  /// Elements 12, 13 and 14 of the cached world matrix.
  virtual float GetWorldPositionX() = 0;
  virtual float GetWorldPositionY() = 0;
  virtual float GetWorldPositionZ() = 0;
  virtual Vector3* GetWorldPosition(Vector3* out) = 0;
  /// World setters rewrite every animation frame: SetWorldMatrix(-1, m, 1).
  virtual int SetWorldPositionX(float value) = 0;
  virtual int SetWorldPositionY(float value) = 0;
  virtual int SetWorldPositionZ(float value) = 0;
  virtual int SetWorldPosition(float x, float y, float z) = 0;
  /// One Euler angle of the world matrix, in degrees [0, 360).
  virtual float GetWorldRotationX() = 0;
  virtual float GetWorldRotationY() = 0;
  virtual float GetWorldRotationZ() = 0;
  virtual Vector3* GetWorldRotation(Vector3* out) = 0;
  virtual int SetWorldRotationX(float radians) = 0;
  virtual int SetWorldRotationY(float radians) = 0;
  virtual int SetWorldRotationZ(float radians) = 0;
  virtual int SetWorldRotation(float x, float y, float z) = 0;
  /// The length of one axis row of the world matrix.
  virtual float GetWorldScaleX() = 0;
  virtual float GetWorldScaleY() = 0;
  virtual float GetWorldScaleZ() = 0;
  /// The largest axis scale of the world matrix, cached: 2.0 until the
  /// first world update after a local change computes it.
  virtual float GetMaxWorldScale() = 0;
  virtual Vector3* GetWorldScale(Vector3* out) = 0;
  virtual int SetWorldScaleX(float value) = 0;
  virtual int SetWorldScaleY(float value) = 0;
  virtual int SetWorldScaleZ(float value) = 0;
  virtual int SetWorldScale(float x, float y, float z) = 0;
  /// Copies the cached world matrix. 0.
  virtual int GetWorldMatrix(float* out) = 0;
  /// toLocal 0: overwrites the cached world matrix as SetWorldMatrixData does,
  /// until the next world update. Otherwise the local matrix becomes values x
  /// inverse(parent's world matrix) (values itself without a parent), written
  /// with SetLocalMatrix(frame), and the world matrices are updated. 0.
  virtual int SetWorldMatrix(int frame, const float* values, int toLocal) = 0;
  /// world = local (current frame) x parent's cached world, then the same
  /// for every descendant, parents before children. A node is recomputed
  /// only when its current frame's values, the frame they come from, its
  /// parent's world matrix, its parent or its own cached world matrix
  /// changed since, or its local transform was written; the results equal
  /// recomputing every node. While the displayed scene is idle, a
  /// recomputed node that moved by more than 0.0001 asks it to redraw. 0.
  virtual int UpdateWorldMatrix() = 0;
  /// After a script moved the node: each attached Mesh's walking physics
  /// re-reads its heading and each attached Camera navigates with 0 ms. 0.
  virtual int UpdateAttachedElements() = 0;
  /// Moves the node smoothly to target's world transform over durationMs
  /// through the interpolation manager (switches the frame override on).
  /// 0.
  virtual int Match(Node* target, int durationMs) = 0;
  /// A new, unreferenced node under parent (null: no parent) with this
  /// node's flags, current frame and name, linked both ways with this node;
  /// below a parent it shares this node's Matrix frames, without one it gets
  /// copies. Attached elements and the Animation are not copied. Null when
  /// no node can be made.
  virtual Node* Clone(Node* parent) = 0;
  /// The Animation that drives the current frame, or null.
  virtual Animation* GetAnimation() = 0;
  /// References the new Animation, releases the old one. 0.
  virtual int SetAnimation(Animation* animation) = 0;
  /// The element this node stands for (a plain pointer, not counted).
  /// Returns 1.
  virtual int GetLinkedElement(Element** out) = 0;
  virtual int SetLinkedElement(Element* element) = 0;
  /// The element stored under key, in *out; *out stays as it was when the
  /// key is absent. 0 whether or not the key was found, 1 when the keyed
  /// lists cannot be had.
  virtual int GetKeyedElement(int key, Element** out) = 0;
  /// Replaces the element stored under key, or appends the pair. 0, 1 on
  /// failure.
  virtual int SetKeyedElement(int key, Element* element) = 0;
  /// The path or URL of content loaded into the node on demand, or null.
  virtual const char* GetExternalResourcePath() = 0;
  /// Stores the path (null clears it; status 4), then asks the download
  /// module to fetch a non-empty path (status 1, 2 when refused) or the
  /// message module to unload the content for an empty one. The result of
  /// storing the text.
  virtual int SetExternalResourcePath(const char* path) = 0;
  virtual int GetExternalResourceStatus() = 0;
  virtual int SetExternalResourceStatus(int status) = 0;
  /// 0 lets downloaded content share an already loaded sub-scene of the
  /// same path; any other value loads it into a graph of its own.
  virtual int GetExternalResourceInstanceFlags() = 0;
  virtual int SetExternalResourceInstanceFlags(int flags) = 0;
  /// Set by script transform setters, read and cleared by camera target
  /// tracking.
  virtual int GetTransformChanged() = 0;
  virtual int SetTransformChanged(int flag) = 0;
};

}  // namespace MRV2
