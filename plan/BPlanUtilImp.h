#pragma once

#include "plan/AddressSet.h"
#include "plan/BPlanUtil.h"

namespace MRV2 {

class PropertySet;
class SceneGraphUtil;

/// The plan utility: no state besides its reference count and the table
/// a room trace keeps its pending points in between traces. Scene
/// construction goes through the core's scene construction service
/// (kind 110), triangulation through a fresh polygonizer (kind 75).
class BPlanUtilImp : public ElementBase<BPlanUtil> {
public:
  explicit BPlanUtilImp(Core* core) : ElementBase<BPlanUtil>(core) {}
  int GetKind() override { return Kind::BPlanUtil; }

  Texture* LoadPlanTexture(BFloor* floor, const char* name) override;
  int ReservedOne(int a, int b) override { return 0; }
  int SetMeshTexture(Node* node, Texture* texture) override;
  int SetMeshUVScale(Node* node, float sizeU, float sizeV) override;
  int ApplyMaterial(BFloor* floor, Node* node, int ignored, int type) override;
  int ApplyMaterialByName(SceneGraph* scene, const char* pattern, int type) override;
  int SetMeshMaterial(Node* node, Material* material) override;
  int NumberNodes(SceneGraph* scene, const char* pattern) override;
  int FlagWallRebuild(BWall* wall, int depth) override;
  int FlagPointRebuild(BPoint* point, int depth) override;
  BPoint* FindNearestPoint(BFloor* floor, BWall* wall, BPoint** ref, BPoint* exclude, double* best) override;
  int SnapWallEnd(BFloor* floor, BWall* wall, BPoint** end, BPoint* exclude) override;
  bool ConnectWallEnd(BWall* wall, BPoint* end, BPoint* target, int index, bool intersect) override;
  int ReservedTwo(int a, int b) override { return 0; }
  int SetAnimationTree(SceneGraph* scene, Node* node, Animation* animation) override;
  float PassThrough(float x) override { return x; }
  int ReservedThree(int a, int b) override { return 0; }
  int TraceRoomOutline(BFloor* floor, Iterator* pending, Iterator* outline, int turnRight,
                       int heightOnly) override;
  bool ListContains(Iterator* list, Element* element) override;
  int CountMissing(Iterator* a, Iterator* b) override;
  BWall* FindWallBetween(BPoint* a, BPoint* b) override;
  Node* CreateCollisionOuterPath(SceneGraph* scene, Iterator* points) override;
  int RemoveFromList(Iterator* list, Element* element) override;
  bool IsPointInOutline(Iterator* outline, BPoint* point) override;
  Node* CreateOutlineMesh(SceneGraph* scene, ElementContainer* outlines, const char* name, bool flip,
                          int option) override;
  int CollectFloorPoints(BFloor* floor, Iterator* pending, int heightOnly) override;
  Node* CreateRoomSurface(BRoom* room, bool ceiling) override;
  int AssignRoomToWalls(Iterator* outline, BRoom* room, int inner) override;
  bool IsPointSettled(BPoint* point) override;
  bool DropSettledPoint(Iterator* pending) override;
  bool WallAvoidsPending(BWall* wall, Iterator* pending) override;

  /// The float of key in the set when it holds one, else fallback.
  static float GetFloatProperty(PropertySet* set, const char* key, float fallback);
  /// The text of key in the set when it holds one, else fallback.
  static const char* GetStringProperty(PropertySet* set, const char* key, const char* fallback);

private:
  // The core's scene construction service, made and registered when
  // missing; one reference for the caller.
  Ref<SceneGraphUtil> SceneUtil();
  void SetAnimationBelow(Node* node, Animation* animation, int depth);

  // The pending points of the running trace; kept so that the many traces
  // of one room search reuse its table.
  AddressSet mPendingPoints;
};

}  // namespace MRV2
