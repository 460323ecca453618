// Helpers shared by the container, iterator and filter tests.
#pragma once

#include <cstring>
#include <vector>

#include "core/Core.h"
#include "core/ElementContainer.h"
#include "core/MemoryStream.h"
#include "core/Name.h"
#include "core/Stream.h"

namespace MRV2Test {

using Bytes = std::vector<unsigned char>;

/// A new element of T's kind held by a Ref.
template <class T>
MRV2::Ref<T> Make(MRV2::Core* core, int argument = 0) {
  return MRV2::Ref<T>(static_cast<T*>(core->Create(T::kKind, argument)));
}

/// Every content a forward walk of iterator type `type` meets, in order.
inline std::vector<void*> Walk(MRV2::ElementContainer* container, int type = MRV2::IteratorType::Read,
                               MRV2::ElementFilter* filter = nullptr) {
  std::vector<void*> seen;
  MRV2::ScopedIterator it(container, type, filter);
  if (it)
    for (it->First(); !it->IsEnd(); it->Next()) seen.push_back(it->GetCurrent());
  return seen;
}

/// Appends contents through a list iterator and gives it back.
inline void AppendAll(MRV2::ElementContainer* container, const std::vector<void*>& contents) {
  MRV2::ScopedIterator it(container, MRV2::IteratorType::Edit);
  for (void* content : contents) it->Append(content);
}

/// Fills a container's array form through a writable array iterator only.
inline int ReplaceAll(MRV2::ElementContainer* container, const std::vector<void*>& contents) {
  MRV2::ScopedIterator it(container, MRV2::IteratorType::Replace);
  if (!it) return 1;
  void** block = MRV2::AllocatePointerBlock(static_cast<unsigned>(contents.size()));
  for (size_t i = 0; i < contents.size(); ++i) block[i] = contents[i];
  return it->Resize(block, static_cast<int>(contents.size()));
}

template <class T>
std::vector<void*> Pointers(const std::vector<MRV2::Ref<T>>& elements) {
  std::vector<void*> out;
  for (const auto& e : elements) out.push_back(static_cast<MRV2::Element*>(e.get()));
  return out;
}

/// A memory stream holding bytes to read, or collecting a record written.
struct MemStream {
  MRV2::Ref<MRV2::MemoryStream> element;
  MRV2::Stream* stream;
  explicit MemStream(MRV2::Core* core, const Bytes& content = {})
      : element(static_cast<MRV2::MemoryStream*>(core->Create(MRV2::Kind::MemoryStream, 0))),
        stream(MRV2::InterfaceOf<MRV2::Stream>(element.get())) {
    if (!content.empty()) element->SetData(content.data(), static_cast<int>(content.size()));
  }
  Bytes Contents() {
    int size = 0;
    stream->GetSize(&size);
    Bytes out(static_cast<size_t>(size));
    stream->Seek(0);
    if (size) stream->Read(out.data(), size);
    return out;
  }
  int Position() {
    int position = 0;
    stream->Tell(&position);
    return position;
  }
};

/// A bare element with a name, for the name filter.
class NamedElement final : public MRV2::ElementBase<MRV2::Element>, public MRV2::Name {
public:
  NamedElement(MRV2::Core* core, const char* name) : ElementBase(core), mName(name) {}
  int GetKind() override { return MRV2::Kind::Void; }
  void* GetInterface(int id) override { return id == MRV2::InterfaceId::Name ? static_cast<MRV2::Name*>(this) : nullptr; }
  const char* GetName() override { return mName; }
  int SetName(const char*) override { return 1; }

private:
  const char* mName;
};

}  // namespace MRV2Test
