// Helpers shared by the scene tests: a Core that builds the scene kinds,
// element makers and small matrix helpers.
#pragma once

#include <cmath>
#include <vector>

#include "core/Core.h"
#include "core/CoreImp.h"
#include "core/ElementContainer.h"
#include "core/Iterator.h"
#include "scene/SceneGraph.h"
#include "scene/SceneKinds.h"
#include "tests/support/TestEnvironment.h"

namespace MRV2Test {

/// A Core bound to the test thread whose creator table also builds the
/// scene kinds.
class SceneCore {
public:
  SceneCore() { MRV2::RegisterSceneKinds(MRV2::Imp(mCore.get())->Creators()); }
  MRV2::Core* get() const { return mCore.get(); }
  MRV2::Core* operator->() const { return mCore.get(); }
  /// Lets fakes and tests replace or add kinds.
  MRV2::CreatorTable& Creators() { return MRV2::Imp(mCore.get())->Creators(); }

private:
  ScopedCore mCore;
};

/// A new element of T's kind held by a Ref.
template <class T>
MRV2::Ref<T> Make(MRV2::Core* core, int argument = 0) {
  return MRV2::Ref<T>(static_cast<T*>(core->Create(T::kKind, argument)));
}

/// Every element of an iterator, in order; the iterator is not given back.
inline std::vector<MRV2::Element*> Elements(MRV2::Iterator* it) {
  std::vector<MRV2::Element*> out;
  if (it)
    for (it->First(); !it->IsEnd(); it->Next()) out.push_back(static_cast<MRV2::Element*>(it->GetCurrent()));
  return out;
}

/// The elements of a scene graph's kind list.
inline std::vector<MRV2::Element*> ListOf(MRV2::SceneGraph* scene, int kind) {
  MRV2::Iterator* it = scene->GetList(kind, MRV2::IteratorType::Read);
  std::vector<MRV2::Element*> out = Elements(it);
  scene->ReleaseList(kind, &it);
  return out;
}

inline std::vector<float> Identity() {
  std::vector<float> m(16, 0.0f);
  m[0] = m[5] = m[10] = m[15] = 1.0f;
  return m;
}

/// A translation matrix.
inline std::vector<float> Translate(float x, float y, float z) {
  std::vector<float> m = Identity();
  m[12] = x;
  m[13] = y;
  m[14] = z;
  return m;
}

inline bool NearlyEqual(const float* a, const float* b, float tolerance = 1e-4f) {
  for (int i = 0; i < 16; ++i)
    if (std::fabs(a[i] - b[i]) > tolerance) return false;
  return true;
}

}  // namespace MRV2Test
