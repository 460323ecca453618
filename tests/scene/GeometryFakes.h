// Stand-ins for what the geometry elements reach outside themselves: the
// geometry utility behind a face segment's bounds and a walking physics with
// a record. Tests register them on their Core.
#pragma once

#include <cstring>
#include <vector>

#include "core/IO.h"
#include "core/Stream.h"
#include "interfaces/GeometryUtil.h"
#include "interfaces/Physics.h"
#include "tests/scene/FakePhysicsParameters.h"
#include "scene/Material.h"
#include "scene/Texture.h"
#include "tests/scene/SceneFakes.h"

namespace MRV2Test {

/// A geometry utility that answers a set box and distance and notes its
/// calls.
class FakeGeometryUtil final : public FakeService<MRV2::GeometryUtil> {
public:
  explicit FakeGeometryUtil(MRV2::Core* core) : FakeService(core) {}
  float box[6] = {0, 0, 0, 0, 0, 0};
  float distance = 0;
  bool dependsOnNodes = false;
  bool GetBoundingBox(float* out, MRV2::FaceSegment*, MRV2::Node*) override {
    Note("geometry.GetBoundingBox");
    std::memcpy(out, box, sizeof(box));
    return dependsOnNodes;
  }
  int Reserved11() override { return 0; }
  float GetMaxVertexDistance(float x, float y, float z, MRV2::FaceSegment*, MRV2::Node*) override {
    Note("geometry.GetMaxVertexDistance " + std::to_string(x) + " " + std::to_string(y) + " " + std::to_string(z));
    return distance;
  }
};

/// A walking physics whose record is its 100 bytes, kept as read.
class FakeRecordedPhysics final : public FakePhysicsParameters, public MRV2::IO {
public:
  explicit FakeRecordedPhysics(MRV2::Core* core) : FakePhysicsParameters(core), record(100, 0) {}
  std::vector<unsigned char> record;
  int GetKind() override { return MRV2::Kind::Physics; }
  void* GetInterface(int id) override { return id == MRV2::InterfaceId::IO ? static_cast<MRV2::IO*>(this) : nullptr; }
  MRV2::Node* GetNode() override { return nullptr; }
  int SetNode(MRV2::Node*) override { return 0; }
  int Step(unsigned) override { return 0; }
  int SyncFromNode() override { return 0; }
  int Read(MRV2::Stream* stream, MRV2::SceneGraph*) override {
    return stream->Read(record.data(), 100) == 100 ? 0 : 1;
  }
  int Write(MRV2::Stream* stream, MRV2::SceneGraph*) override {
    stream->Write(record.data(), 100);
    return stream->GetError();
  }
};

}  // namespace MRV2Test
