#pragma once

#include "plan/BPolygonizer.h"

namespace MRV2 {

class ElementContainer;
struct PolygonRun;

/// The polygonizer: gathers the contours of one of its three sources, runs
/// a fresh triangulator over them and checks the triangles against the
/// region before writing them.
class BPolygonizerImp : public ElementBase<BPolygonizer> {
public:
  explicit BPolygonizerImp(Core* core) : ElementBase<BPolygonizer>(core) {}
  int Init() override;
  int Destroy() override;
  int GetKind() override { return Kind::BPolygonizer; }

  Iterator* GetOutlines() override;
  int ReleaseOutlines(Iterator** iterator) override;
  Iterator* GetHoles() override;
  int ReleaseHoles(Iterator** iterator) override;
  int TriangulateRoom(BRoom* room, PositionArray* positions, FaceArray* faces, bool ceiling) override;
  int TriangulateOutlines(ElementContainer* outlines, PositionArray* positions, FaceArray* faces, bool flip,
                          int option) override;
  int TriangulateArrays(PositionArray* positions, FaceArray* faces, bool flip) override;

private:
  // Triangulates the gathered contours and appends the result.
  void Run(PolygonRun& run, PositionArray* positions, FaceArray* faces, bool reversed);

  ElementContainer* mOutlines = nullptr;
  ElementContainer* mHoles = nullptr;
};

}  // namespace MRV2
