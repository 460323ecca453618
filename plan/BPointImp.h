#pragma once

#include <cmath>

#include "core/Crunch.h"
#include "core/IO.h"
#include "plan/BPoint.h"
#include "plan/Geometri.h"
#include "plan/PlanLimits.h"

namespace MRV2 {

class BWall;
class ElementContainer;

/// A plan point (argument 1) or outline corner (argument 2). Its record is
/// x, y, z as three little-endian doubles.
class BPointImp : public ElementBase<BPoint>, public Crunch, public IO, public Geometri {
public:
  explicit BPointImp(Core* core) : ElementBase<BPoint>(core) {}
  int Init() override;
  int Destroy() override;
  int GetKind() override { return Kind::BPoint; }
  int GetArgument() override { return mArgument; }
  int SetArgument(int argument) override {
    mArgument = argument;
    return 0;
  }
  void* GetInterface(int id) override;

  double GetX() override { return mX; }
  int SetX(double value) override { return PlanCoordinateInRange(value) ? SetCoordinate(&mX, value) : 1; }
  double GetY() override { return mY; }
  int SetY(double value) override { return PlanCoordinateInRange(value) ? SetCoordinate(&mY, value) : 1; }
  double GetZ() override { return mZ; }
  int SetZ(double value) override { return std::isfinite(value) ? SetCoordinate(&mZ, value) : 1; }
  Iterator* GetWalls(int mode) override;
  int ReleaseWalls(Iterator** iterator) override;
  bool TestFlags(int mask) override { return (mFlags & mask) != 0; }
  int SetFlags(int mask, bool on) override;
  int SetCornerNode(Node* node) override;
  Node* GetCornerNode() override { return mCornerNode; }
  int SetFloor(BFloor* floor) override;
  BFloor* GetFloor() override { return mFloor; }

  int CrunchPass(SceneGraph*, int) override { return 0; }
  int Decrunch(SceneGraph*, int) override { return 0; }
  int GetSaveIndex() override { return mSaveIndex; }
  void SetSaveIndex(int index) override { mSaveIndex = index; }
  int Compare(Element*) override { return -1; }

  /// Reads x, y, z; 1 for a short record or a coordinate that is not
  /// finite (the point keeps its old position).
  int Read(Stream* stream, SceneGraph* scene) override;
  /// 0, or nonzero when the record could not be written whole.
  int Write(Stream* stream, SceneGraph* scene) override;

  int BuildGeometry(int mode) override;
  int PlaceGeometry(int mode) override;
  int RemoveGeometry() override;
  int Dissolve() override;

private:
  int SetCoordinate(double* slot, double value);

  ElementContainer* mWalls = nullptr;
  double mX = 0.0, mY = 0.0, mZ = 0.0;
  int mSaveIndex = -1;
  int mFlags = 0;
  int mArgument = 0;
  Node* mCornerNode = nullptr;
  BFloor* mFloor = nullptr;
};

/// The end (1 tried last, then 0) of wall that is point, or -1.
int EndIndexOf(BWall* wall, BPoint* point);

}  // namespace MRV2
