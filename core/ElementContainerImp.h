#pragma once

#include <cstdint>

#include "core/Crunch.h"
#include "core/ElementContainer.h"
#include "core/IO.h"
#include "core/Stream.h"

namespace MRV2 {

class DynamicSizeElementIterator;
class List;
class StaticElementArray;
class StaticSizeElementIterator;

class ElementContainerImp final : public ElementBase<ElementContainer>, public Crunch, public IO {
public:
  /// Values a record may hold when the stream cannot tell its size.
  static constexpr unsigned kMaxUnsizedRecordCount = kMaxUnsizedItems;

  explicit ElementContainerImp(Core* core) : ElementBase(core) {}

  /// Makes the two shared iterators; 1 when either cannot be made.
  int Init() override;
  /// Releases the shared iterators, the array form and the list form (which
  /// clears its entries), then deletes the container.
  int Destroy() override;
  int GetKind() override { return Kind::ElementContainer; }
  int GetArgument() override { return mArgument; }
  int SetArgument(int value) override {
    mArgument = value;
    return 0;
  }
  void* GetInterface(int id) override;

  Iterator* GetIterator(int type, ElementFilter* filter) override;
  int ReleaseIterator(Iterator** iterator) override;
  int SetEntryMode(int mode) override;
  int GetEntryMode() override { return mEntryMode; }

  /// Nothing to do in any pass: the owner turns stored values into
  /// references. 0.
  int CrunchPass(SceneGraph* scene, int pass) override { return 0; }
  int Decrunch(SceneGraph* scene, int pass) override { return 0; }
  int GetSaveIndex() override { return mSaveIndex; }
  void SetSaveIndex(int index) override { mSaveIndex = index; }
  /// 0 (equal) when either container is empty, or when other's elements
  /// match this one's first elements position by position (by save index in
  /// entry mode 0, by stored value otherwise): a prefix counts as equal.
  /// -1 when this one holds fewer elements than other, when a position
  /// differs, or when other is not a container.
  int Compare(Element* other) override;

  /// Replaces the content by the record's values (entry mode -4). A count
  /// the stream cannot hold fails with 1 before anything is allocated; on
  /// any failure the container is left as it was.
  int Read(Stream* stream, SceneGraph* scene) override;
  /// Writes the record. 1 when no iterator can be had (nothing written) or
  /// when a value does not fit 2-byte indices (its low 16 bits are written);
  /// else the stream's GetError().
  int Write(Stream* stream, SceneGraph* scene) override;

  /// The content as one flat block without handing out an iterator, for
  /// walks over many small containers every frame: the array form (made
  /// from the list form when missing), *data null when empty. What a read
  /// iterator would walk; valid while ContainerArrayGeneration() answers
  /// what it answered before the call. false when the array form cannot be
  /// made. The thread that uses the container.
  bool PeekArray(void*** data, int* count);
  /// How many entries a read iterator would walk now, without making a form
  /// or lending an iterator. The thread that uses the container.
  int Count();

private:
  Iterator* GetReadIterator();
  Iterator* GetFilteredIterator(ElementFilter* filter);
  Iterator* GetListIterator();
  Iterator* GetWriteIterator();
  void Clear();

  /// Makes the array form when there is none, filled from the list form.
  bool EnsureArrayForm();
  /// Makes the list form when there is none (filled from the array form) and
  /// rebuilds it when a writable array iterator changed the array form.
  bool EnsureListForm();
  /// The value a record stores for content: the save index in entry mode 0,
  /// else the plain value.
  int RecordValue(void* content) const;
  /// Drops the array form after a list iterator changed the list form.
  void DropArrayForm();
  bool SharedArrayIteratorAtHome();
  bool SharedListIteratorAtHome();
  /// A new array iterator with one reference for the caller.
  StaticSizeElementIterator* MakeArrayIterator(StaticElementArray* array, int readOnly);

  DynamicSizeElementIterator* mSharedListIterator = nullptr;
  StaticSizeElementIterator* mSharedArrayIterator = nullptr;
  StaticElementArray* mArray = nullptr;
  List* mList = nullptr;
  int mSaveIndex = -1;
  int mEntryMode = EntryMode::Counted;
  int mArgument = 0;
  // The array form was dropped while the shared array iterator was lent: it
  // lets go of the old array when it comes back.
  bool mArrayStale = false;
  // A writable array iterator changed the array form: the list form is
  // rebuilt from it at the next list walk.
  bool mListStale = false;
  // PeekArray handed out a block: changes to the array form move the
  // array generation.
  bool mPeeked = false;
};

/// Changes whenever, in any thread, the array form of a container that
/// PeekArray was asked for is let go or handed out for writing, or an array
/// iterator replaces its block. A block from PeekArray may be kept and used
/// again for as long as this answers what it answered before the peek.
uint64_t ContainerArrayGeneration();
/// Moves the generation. Any thread.
void ArrayFormChanged();

/// The ElementContainerImp behind a container, or null for another kind of
/// container.
ElementContainerImp* ElementContainerImpOf(ElementContainer* container);

}  // namespace MRV2
