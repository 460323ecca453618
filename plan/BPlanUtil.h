#pragma once

#include "core/Element.h"

namespace MRV2 {

class Animation;
class BFloor;
class BPoint;
class BRoom;
class BWall;
class ElementContainer;
class Iterator;
class Material;
class Node;
class SceneGraph;
class Texture;

/// The stateless service of plan operations (kind 68): the materials of
/// plan geometry, the floor and ceiling meshes of rooms, the room tracing of
/// the room managers and editing helpers on points and walls. Lists cross as
/// iterators the caller owns; their cursor moves. Runs on the thread that
/// builds the plan; each room manager has its own.
class BPlanUtil : public Element {
public:
  static constexpr int kKind = Kind::BPlanUtil;

  /// The texture of that name for plan geometry: always null (plan geometry
  /// carries no texture).
  virtual Texture* LoadPlanTexture(BFloor* floor, const char* name) = 0;
  /// No effect. 0.
  virtual int ReservedOne(int a, int b) = 0;
  /// Puts texture on the first texture fragment of the node's mesh (made
  /// when missing). 0.
  virtual int SetMeshTexture(Node* node, Texture* texture) = 0;
  /// Texture coordinates over the mesh's box (U from y, V from x), one
  /// repeat per sizeU / sizeV plan units. 0.
  virtual int SetMeshUVScale(Node* node, float sizeU, float sizeV) = 0;
  /// The default material of type 0 (room floor), 1 (ceiling) or 2 (wall)
  /// on the node's mesh; nothing for a null floor or a node without mesh. 0.
  virtual int ApplyMaterial(BFloor* floor, Node* node, int ignored, int type) = 0;
  /// ApplyMaterial with a null floor on every mesh whose name matches. 0.
  virtual int ApplyMaterialByName(SceneGraph* scene, const char* pattern, int type) = 0;
  /// The material on every face segment of the mesh's first frame. 0; 1
  /// when there is no mesh or frame list.
  virtual int SetMeshMaterial(Node* node, Material* material) = 0;
  /// Appends a running number from 0 to the name of every node that
  /// matches the pattern. 0.
  virtual int NumberNodes(SceneGraph* scene, const char* pattern) = 0;
  /// Flags the wall (and to depth its points and their walls) for a
  /// rebuild. 0.
  virtual int FlagWallRebuild(BWall* wall, int depth) = 0;
  /// Flags every wall of the point for a rebuild. 0; 1 without a wall list.
  virtual int FlagPointRebuild(BPoint* point, int depth) = 0;
  /// The floor's point with walls nearest to *ref (other than *ref and
  /// exclude) and strictly nearer than *best, which it updates; or null.
  virtual BPoint* FindNearestPoint(BFloor* floor, BWall* wall, BPoint** ref, BPoint* exclude, double* best) = 0;
  /// Joins the wall's end *end to the nearest point closer than 50, or adds
  /// the end to the floor's points. 0.
  virtual int SnapWallEnd(BFloor* floor, BWall* wall, BPoint** end, BPoint* exclude) = 0;
  /// Moves or shifts the wall so that its end index meets target; true when
  /// it was joined at the lines' meeting point.
  virtual bool ConnectWallEnd(BWall* wall, BPoint* end, BPoint* target, int index, bool intersect) = 0;
  /// No effect. 0.
  virtual int ReservedTwo(int a, int b) = 0;
  /// The animation (or the scene's first) on the node and all below it. 0.
  virtual int SetAnimationTree(SceneGraph* scene, Node* node, Animation* animation) = 0;
  /// x.
  virtual float PassThrough(float x) = 0;
  /// No effect. 0.
  virtual int ReservedThree(int a, int b) = 0;
  /// Traces one closed cycle of points from the pending points into
  /// outline (emptied when fewer than 3 points are found). 0.
  virtual int TraceRoomOutline(BFloor* floor, Iterator* pending, Iterator* outline, int turnRight,
                               int heightOnly) = 0;
  /// True when element is in the list.
  virtual bool ListContains(Iterator* list, Element* element) = 0;
  /// How many elements of b are not in a.
  virtual int CountMissing(Iterator* a, Iterator* b) = 0;
  /// The first wall of a's wall list joining a and b, or null.
  virtual BWall* FindWallBetween(BPoint* a, BPoint* b) = 0;
  /// An invisible collision wall 100 high along the closed outline of
  /// points, on a node "CollisionOuterPath"; null below two points.
  virtual Node* CreateCollisionOuterPath(SceneGraph* scene, Iterator* points) = 0;
  /// Removes the first entry that is element. 0.
  virtual int RemoveFromList(Iterator* list, Element* element) = 0;
  /// Even-odd test of the point against the closed outline of points.
  virtual bool IsPointInOutline(Iterator* outline, BPoint* point) = 0;
  /// A polygon mesh node from a container of point lists (outline first,
  /// then holes when option is -1, each hole point inside the outline);
  /// null when refused or not made.
  virtual Node* CreateOutlineMesh(SceneGraph* scene, ElementContainer* outlines, const char* name, bool flip,
                                  int option) = 0;
  /// Fills pending with the floor's points that have walls (heightOnly:
  /// walls of the storey height). 0.
  virtual int CollectFloorPoints(BFloor* floor, Iterator* pending, int heightOnly) = 0;
  /// The "Floor" or "Ceiling" mesh node of a room under the plan node, or
  /// null when nothing could be made.
  virtual Node* CreateRoomSurface(BRoom* room, bool ceiling) = 0;
  /// Gives room to the side of every wall along the closed outline that
  /// faces it (inner: the outline runs with the room on its left). 0.
  virtual int AssignRoomToWalls(Iterator* outline, BRoom* room, int inner) = 0;
  /// True when every wall of the point has a room on both sides.
  virtual bool IsPointSettled(BPoint* point) = 0;
  /// Removes the current point of pending when it is settled; true then.
  virtual bool DropSettledPoint(Iterator* pending) = 0;
  /// True when neither end of the wall is a pending point.
  virtual bool WallAvoidsPending(BWall* wall, Iterator* pending) = 0;
};

}  // namespace MRV2
