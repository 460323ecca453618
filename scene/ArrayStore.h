// The state and the Array operations the five array implementations share:
// the edit-form list with its cursor, the packed buffer, the storage format
// and the record helpers. Each implementation class mixes it in and says how
// large its elements are in each format.
#pragma once

#include <cstdint>

#include "scene/Array.h"

namespace MRV2 {

class Core;
class List;
class ListEntry;
class Stream;

class ArrayStore : public Array {
public:
  /// The largest element count a record may announce when its stream
  /// cannot tell how many bytes are left.
  static constexpr uint32_t kMaxUnsizedRecordCount = 1u << 24;

  bool IsEditing() override { return mEditing; }
  int SetEditing(int flag) override;
  int First() override;
  int Next() override;
  bool IsEnd() override;
  int Last() override;
  int Previous() override;
  bool IsBeforeBegin() override { return mIndex == 0 && mEnd != 0; }
  void* GetCurrent() override { return mCurrent; }
  int Append(const void* value) override;
  int Insert(const void* value) override;
  int RemoveCurrent() override;
  int Clear() override;
  void* Seek(int n) override;
  int GetCount() override;
  int SetCount(int count) override;
  int GetIndex() override { return static_cast<int>(mIndex); }
  int SetIndex(int index) override;
  void* GetData() override;
  int SetData(void* buffer) override;

protected:
  /// valueSize: the bytes of one element in format 0 (the edit form's
  /// size).
  ArrayStore(Core* core, int valueSize) : mStoreCore(core), mValueSize(valueSize) {}
  ~ArrayStore() override;

  /// Bytes of one element in a storage format; 0 for formats the class
  /// does not have.
  virtual int ElementSize(int format) const = 0;
  /// Brings elements held in a compact format back to format 0 (through
  /// the class's SetArgument). 0, or nonzero when they cannot be.
  virtual int WidenForEditing() { return 0; }
  /// True when the Element argument is a storage format (positions,
  /// normals, texture coordinates): the edit form then always holds
  /// format 0, and an empty array that starts growing there takes format 0.
  virtual bool FormatIsStorage() const { return true; }

  /// Frees the packed buffer and releases the list (for Destroy).
  void ReleaseStore();
  /// Makes buffer (count elements in format, from std::malloc, owned from
  /// now on) the packed content: the old buffer and every list entry go,
  /// the form becomes packed, the cursor goes to the first element.
  void InstallPacked(unsigned char* buffer, uint32_t count, int format);
  /// The elements as format-0 values (the packed buffer, or the list packed
  /// in the edit form), or null when empty, in another format or out of
  /// memory.
  const unsigned char* FormatZeroData();
  /// The packed buffer in the current format (GetData), for writers.
  const unsigned char* StoredData() { return static_cast<const unsigned char*>(GetData()); }
  /// Bytes of one stored element in the current format.
  int StoredElementSize() const { return ElementSize(mFormat); }

  /// Widening a compact form to format 0: the compact buffer is kept
  /// instead of freed (the packed buffer is left empty), so that packing
  /// the same values again can give back the bytes a file held.
  void KeepPackedForm();
  /// The kept compact buffer when it is of format and holds count
  /// elements; null otherwise.
  const unsigned char* KeptForm(int format, uint32_t count) const;
  /// Makes the kept buffer the packed content again (InstallPacked).
  void InstallKeptForm();
  void DropKeptForm();

  /// Reads count elements of size bytes into a new buffer after checking
  /// count x size against the bytes the stream has left (or, when it
  /// cannot tell, the count against kMaxUnsizedRecordCount). True with
  /// *buffer set (null for count 0); false, with nothing allocated, when
  /// the record is too short or memory runs out.
  static bool ReadElements(Stream* stream, uint32_t count, int size, unsigned char** buffer);
  /// Reads a uint32; false at the end of the stream.
  static bool ReadU32(Stream* stream, uint32_t* value);

  Core* mStoreCore;
  List* mList = nullptr;
  /// The list entry of the current element (edit form).
  ListEntry* mEntry = nullptr;
  unsigned char* mData = nullptr;
  unsigned char* mCurrent = nullptr;
  uint32_t mIndex = 0;
  /// Element count of the packed form.
  uint32_t mCount = 0;
  /// Elements the packed buffer is known to hold; kUnknownCapacity after a
  /// buffer came from outside through SetData.
  uint32_t mCapacity = 0;
  int32_t mEnd = 1;
  int32_t mFormat = 0;
  const int mValueSize;
  bool mEditing = false;
  /// The compact buffer kept by KeepPackedForm, its format and count.
  unsigned char* mKept = nullptr;
  int32_t mKeptFormat = 0;
  uint32_t mKeptCount = 0;

  static constexpr uint32_t kUnknownCapacity = 0xFFFFFFFFu;

private:
  uint32_t Count() const;
  /// The element at index in the current form, or null; in the edit form
  /// it also moves mEntry there.
  unsigned char* ElementAt(uint32_t index);
  /// Points the cursor at element index (current set, flag cleared).
  void StandOn(uint32_t index);
  /// Frees the packed buffer (the edit form's cache).
  void DropPacked();
  /// Unlinks every list entry, freeing the copies.
  void RemoveAllEntries();
  /// Appends count elements of the format-0 buffer data to the list. 0, or
  /// 1 when an entry cannot be made (the entries made so far stay).
  int FillList(const unsigned char* data, uint32_t count);
  /// A new list entry holding a copy of value, or null.
  ListEntry* NewEntry(const void* value);
  /// Makes the list when there is none. False when it cannot be made.
  bool EnsureList();
  /// An element is about to be added in the edit form.
  void BeforeGrowing();
};

}  // namespace MRV2
