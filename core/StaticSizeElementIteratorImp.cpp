#include "core/StaticSizeElementIteratorImp.h"

#include "core/ElementContainerImp.h"

namespace MRV2 {

int StaticSizeElementIteratorImp::Destroy() {
  SetArray(nullptr);
  return ElementBase::Destroy();
}

void* StaticSizeElementIteratorImp::GetInterface(int id) {
  return id == InterfaceId::Iterator ? static_cast<Iterator*>(this) : nullptr;
}

int StaticSizeElementIteratorImp::SetArray(StaticElementArray* array) {
  AssignCounted(mArray, array);
  // A new array is walked from its first element (or from its end when it
  // is empty), never from a position left over from the old one.
  First();
  return array ? 0 : 1;
}

int StaticSizeElementIteratorImp::First() {
  mPosition = 0;
  mOffEnds = Count() == 0;
  return 0;
}

int StaticSizeElementIteratorImp::Last() {
  unsigned count = Count();
  mPosition = count > 0 ? static_cast<int>(count - 1) : 0;
  mOffEnds = count == 0;
  return 0;
}

int StaticSizeElementIteratorImp::Next() {
  int64_t count = Count();
  if (count == 0 || mPosition >= count - 1)
    mOffEnds = true;
  else if (mOffEnds)
    mOffEnds = false;  // before the first: land on it
  else
    ++mPosition;
  return 0;
}

int StaticSizeElementIteratorImp::Previous() {
  if (mPosition <= 0)
    mOffEnds = true;
  else if (mOffEnds)
    mOffEnds = false;  // after the last: land on it
  else
    --mPosition;
  return 0;
}

bool StaticSizeElementIteratorImp::IsEnd() { return (mOffEnds ? 1 : 0) + static_cast<int64_t>(mPosition) >= Count(); }

void* StaticSizeElementIteratorImp::GetCurrent() {
  Element** block = Block();
  if (mOffEnds || !block || mPosition < 0 || static_cast<unsigned>(mPosition) >= Count()) return nullptr;
  return block[mPosition];
}

int StaticSizeElementIteratorImp::RemoveAll() {
  if (mReadOnly) return 1;
  return Resize(nullptr, 0);
}

int StaticSizeElementIteratorImp::Seek(int n) {
  if (static_cast<unsigned>(n) >= Count()) return 1;
  mPosition = n;
  mOffEnds = false;
  return 0;
}

int StaticSizeElementIteratorImp::GetArray(void*** data, int* count) {
  if (data) *data = reinterpret_cast<void**>(Block());
  if (count) *count = static_cast<int>(Count());
  return 0;
}

int StaticSizeElementIteratorImp::Resize(void** data, int count) {
  if (mReadOnly || !mArray || count < 0) return 1;
  mArray->SetArray(reinterpret_cast<Element**>(data), static_cast<unsigned>(count));
  ArrayFormChanged();  // the old block is gone
  mModified = 1;
  return 0;
}

}  // namespace MRV2
