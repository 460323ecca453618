// Little-endian fields of the plan records (plan tool, floor, point, wall,
// hole) and the scoped lists the plan code walks.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>

#include "core/ByteOrder.h"
#include "core/ElementContainer.h"
#include "core/Iterator.h"
#include "core/LoadBudget.h"
#include "core/Stream.h"
#include "scene/SceneGraph.h"

namespace MRV2 {

/// Writes little-endian fields and remembers whether any write fell short.
class RecordWriter {
public:
  explicit RecordWriter(Stream* stream) : mStream(stream) {}
  void U16(uint16_t value) {
    unsigned char b[2];
    StoreU16(b, value);
    Raw(b, 2);
  }
  void U32(uint32_t value) {
    unsigned char b[4];
    StoreU32(b, value);
    Raw(b, 4);
  }
  void I32(int32_t value) { U32(static_cast<uint32_t>(value)); }
  void F32(float value) {
    uint32_t bits;
    std::memcpy(&bits, &value, 4);
    U32(bits);
  }
  void F64(double value) {
    uint64_t bits;
    std::memcpy(&bits, &value, 8);
    unsigned char b[8];
    StoreU64(b, bits);
    Raw(b, 8);
  }
  /// True when every field so far was written whole and the stream reports
  /// no error.
  bool Ok() const { return mOk && mStream && mStream->GetError() == 0; }

private:
  void Raw(const unsigned char* bytes, int length) {
    if (!mStream || mStream->Write(bytes, length) != length) mOk = false;
  }
  Stream* mStream;
  bool mOk = true;
};

/// Reads little-endian fields; each answers false when the bytes run out.
class RecordReader {
public:
  explicit RecordReader(Stream* stream) : mStream(stream) {}
  bool U16(uint16_t* value) {
    unsigned char b[2];
    if (!Raw(b, 2)) return false;
    *value = LoadU16(b);
    return true;
  }
  bool U32(uint32_t* value) {
    unsigned char b[4];
    if (!Raw(b, 4)) return false;
    *value = LoadU32(b);
    return true;
  }
  bool I32(int32_t* value) {
    uint32_t bits;
    if (!U32(&bits)) return false;
    *value = static_cast<int32_t>(bits);
    return true;
  }
  bool F32(float* value) {
    uint32_t bits;
    if (!U32(&bits)) return false;
    std::memcpy(value, &bits, 4);
    return true;
  }
  bool F64(double* value) {
    unsigned char b[8];
    if (!Raw(b, 8)) return false;
    const uint64_t bits = LoadU64(b);
    std::memcpy(value, &bits, 8);
    return true;
  }
  /// True when count records of itemSize bytes can still follow.
  bool HasRoomFor(uint32_t count, int64_t itemSize) const {
    return StreamHasRoomFor(mStream, static_cast<int64_t>(count), itemSize);
  }

private:
  bool Raw(unsigned char* bytes, int length) { return mStream && mStream->Read(bytes, length) == length; }
  Stream* mStream;
};

/// Smallest record sizes, which bound the counts read from a file.
inline constexpr int64_t kFloorRecordMin = 20;
inline constexpr int64_t kPointRecordSize = 24;
inline constexpr int64_t kWallRecordMin = 24;
inline constexpr int64_t kHoleRecordSize = 16;

/// Checks a count read from a plan record against its cap and takes it from
/// the budget of the load being read, its elements and its plan elements
/// (scene null: no load to charge). False when the count passes the cap
/// (the load is then beyond its limits) or the budget cannot cover it: the
/// record fails.
inline bool ChargePlanItems(SceneGraph* scene, uint32_t count, int cap) {
  if (count > static_cast<uint32_t>(cap)) {
    if (scene) scene->SetLoadOverLimit();
    return false;
  }
  if (!scene) return true;
  if (LoadBudget* load = LoadBudget::Current(); load && !load->Take(LoadBudget::kPlanElements, count)) {
    scene->SetLoadOverLimit();
    return false;
  }
  return scene->ChargeLoadElements(count);
}

/// Charges bytes of memory (the fixed cost of a plan tool or floor) to the
/// budget of the load being read (scene null: no load to charge). False
/// when the budget cannot cover them: the load is then beyond its limits
/// and the record fails.
inline bool ChargePlanBytes(SceneGraph* scene, int64_t bytes) {
  LoadBudget* load = scene ? LoadBudget::Current() : nullptr;
  if (!load || load->Take(LoadBudget::kLoadBytes, bytes)) return true;
  scene->SetLoadOverLimit();
  return false;
}

/// Charges nodes a floor will build at the least (two for each wall as
/// its wall count is read, one for each room its walls close as they are
/// read) to the load being read, before anything is built. False when the
/// load's plans would build more nodes than it may: the load is then
/// beyond its limits and the record fails.
inline bool ChargeImpliedNodes(SceneGraph* scene, int64_t nodes) {
  LoadBudget* load = scene ? LoadBudget::Current() : nullptr;
  if (!load || load->Take(LoadBudget::kPlanImpliedNodes, nodes)) return true;
  scene->SetLoadOverLimit();
  return false;
}

/// An iterator handed out by an owner and given back through one of its
/// release operations at the end of the scope.
template <class Owner>
class HeldList {
public:
  using Release = int (Owner::*)(Iterator**);
  HeldList(Owner* owner, Iterator* it, Release release) : mOwner(owner), mIt(it), mRelease(release) {}
  ~HeldList() { Reset(); }
  HeldList(const HeldList&) = delete;
  HeldList& operator=(const HeldList&) = delete;
  void Reset() {
    if (mIt) (mOwner->*mRelease)(&mIt);
    mIt = nullptr;
  }
  Iterator* get() const { return mIt; }
  Iterator* operator->() const { return mIt; }
  explicit operator bool() const { return mIt != nullptr; }

private:
  Owner* mOwner;
  Iterator* mIt;
  Release mRelease;
};

/// The element under the cursor when it is of T's kind, else null.
template <class T>
T* CurrentAs(Iterator* it) {
  return KindCastAs<T>(static_cast<Element*>(it->GetCurrent()));
}

}  // namespace MRV2
