/*
 * Stores typed arrays that are filled and read by index, and saves part of them to a stream. Each
 * array is a zero-filled heap block with its own count, and the count is 0 whenever there is no
 * block, so the index tests in the getters and setters also cover the null case. Texts and
 * elements hold references and are given back one by one before their block is freed; the other
 * arrays are plain memory. Write and Read carry texts, integers and floats in that order, and Read
 * builds new blocks before it replaces the old ones.
 */
#include "core/InformationProbeImp.h"

#include <cstdlib>
#include <cstring>

#include "core/ByteOrder.h"
#include "core/Core.h"
#include "core/Stream.h"
#include "core/String.h"

namespace MRV2 {

namespace {

// A zero-filled block of count items; null for 0 or when out of memory.
template <class T>
T* AllocateZeroed(unsigned count) {
  if (count == 0) return nullptr;
  return static_cast<T*>(std::calloc(count, sizeof(T)));
}

// Frees *block and makes a fresh zero-filled one of count items; the count
// becomes 0 when it cannot be allocated.
template <class T>
void Reallocate(T*& block, unsigned& stored, unsigned count) {
  std::free(block);
  block = AllocateZeroed<T>(count);
  stored = block ? count : 0;
}

bool CountFits(Stream* stream, uint32_t count, int64_t itemSize, uint32_t unsizedLimit) {
  if (!StreamHasRoomFor(stream, count, itemSize)) return false;
  // When the bytes left are not known (a negative answer), unsizedLimit caps the count, so a
  // broken record cannot ask for a huge block.
  return StreamBytesLeft(stream) >= 0 || count <= unsizedLimit;
}

bool ReadCount(Stream* stream, uint32_t* count) {
  unsigned char bytes[4];
  if (stream->Read(bytes, 4) != 4) return false;
  *count = LoadU32(bytes);
  return true;
}

void WriteCount(Stream* stream, uint32_t count) {
  unsigned char bytes[4];
  StoreU32(bytes, count);
  stream->Write(bytes, 4);
}

// Reads count 4-byte little-endian values into a new block; false (nothing
// kept) when the stream ends early or the block cannot be allocated.
template <class T>
bool ReadWords(Stream* stream, uint32_t count, T** out) {
  static_assert(sizeof(T) == 4);
  *out = nullptr;
  if (count == 0) return true;
  T* block = AllocateZeroed<T>(count);
  if (!block) return false;
  // Worked out in 64 bits because a 32-bit product could wrap: 0x20000000 values make 0x80000000
  // bytes, which is more than the int passed to Read can hold and is refused.
  int64_t bytes = static_cast<int64_t>(count) * 4;
  if (bytes > 0x7FFFFFFF || stream->Read(block, static_cast<int>(bytes)) != bytes) {
    std::free(block);
    return false;
  }
  *out = block;
  return true;
}

template <class T>
void WriteWords(Stream* stream, const T* block, uint32_t count) {
  static_assert(sizeof(T) == 4);
  // The block goes out as it lies in memory, which is the record's byte order on a little-endian
  // machine.
  if (count) stream->Write(block, static_cast<int>(static_cast<int64_t>(count) * 4));
}

void ReleaseStrings(String** texts, unsigned count) {
  // Entries may be null, as Read releases a partly filled block with its full count.
  for (unsigned i = 0; i < count; ++i) ReleaseAndClear(texts[i]);
  std::free(texts);
}

}  // namespace

InformationProbeImp::~InformationProbeImp() {
  DiscardTexts();
  DiscardElements();
  std::free(mIntegers);
  std::free(mFloats);
  std::free(mRecords);
  std::free(mMatrices);
  std::free(mFunctions);
}

// The cast to IO comes before the change to void*, because the IO base may lie at another address
// than the object itself.
void* InformationProbeImp::GetInterface(int id) { return id == InterfaceId::IO ? static_cast<IO*>(this) : nullptr; }

void InformationProbeImp::DiscardTexts() {
  String** texts = mTexts;
  unsigned count = mTextCount;
  mTexts = nullptr;
  mTextCount = 0;
  if (texts) ReleaseStrings(texts, count);
}

void InformationProbeImp::DiscardElements() {
  // Releasing an element can run its destructor, so the array is detached first; code that comes
  // back to the probe from there finds it empty.
  Element** elements = mElements;
  unsigned count = mElementCount;
  mElements = nullptr;
  mElementCount = 0;
  if (!elements) return;
  for (unsigned i = 0; i < count; ++i) ReleaseAndClear(elements[i]);
  std::free(elements);
}

void InformationProbeImp::SetTextCount(unsigned count) {
  DiscardTexts();
  mTexts = AllocateZeroed<String*>(count);
  mTextCount = mTexts ? count : 0;
}

void InformationProbeImp::SetIntegerCount(unsigned count) { Reallocate(mIntegers, mIntegerCount, count); }
void InformationProbeImp::SetFloatCount(unsigned count) { Reallocate(mFloats, mFloatCount, count); }
void InformationProbeImp::SetRecordCount(unsigned count) { Reallocate(mRecords, mRecordCount, count); }
void InformationProbeImp::SetFunctionCount(unsigned count) { Reallocate(mFunctions, mFunctionCount, count); }

void InformationProbeImp::SetMatrixCount(unsigned count) {
  Reallocate(mMatrices, mMatrixCount, count);
  // Loops over mMatrixCount, not count, as that is 0 when the block could not be made. The zero
  // fill alone would leave all-zero matrices and not the identity.
  for (unsigned i = 0; i < mMatrixCount; ++i) MatrixIdentity(mMatrices[i]);
}

void InformationProbeImp::SetElementCount(unsigned count) {
  DiscardElements();
  mElements = AllocateZeroed<Element*>(count);
  mElementCount = mElements ? count : 0;
}

int InformationProbeImp::SetText(unsigned index, const char* text) {
  if (index >= mTextCount) return 1;
  String*& slot = mTexts[index];
  if (!slot) {
    slot = static_cast<String*>(mCore ? mCore->Create(Kind::String, 0) : nullptr);
    if (!slot) return 1;
    slot->AddRef();
  }
  return slot->Set(text) == 0 ? 0 : 1;
}

void InformationProbeImp::SetInteger(unsigned index, int value) {
  if (index < mIntegerCount) mIntegers[index] = value;
}

void InformationProbeImp::SetFloat(unsigned index, float value) {
  if (index < mFloatCount) mFloats[index] = value;
}

void InformationProbeImp::SetRecord(unsigned index, uint32_t value) {
  if (index < mRecordCount) mRecords[index] = value;
}

void InformationProbeImp::SetMatrix(unsigned index, Matrix4x4 value) {
  if (index < mMatrixCount) mMatrices[index] = value;
}

void InformationProbeImp::SetFunction(unsigned index, intptr_t value) {
  if (index < mFunctionCount) mFunctions[index] = value;
}

void InformationProbeImp::SetElement(unsigned index, Element* element) {
  if (index < mElementCount) AssignCounted(mElements[index], element);
}

const char* InformationProbeImp::GetText(unsigned index) {
  return index < mTextCount && mTexts[index] ? mTexts[index]->GetText() : nullptr;
}

int InformationProbeImp::GetInteger(unsigned index) { return index < mIntegerCount ? mIntegers[index] : 0; }

float InformationProbeImp::GetFloat(unsigned index) { return index < mFloatCount ? mFloats[index] : 0.0f; }

void InformationProbeImp::GetRecord(unsigned index, uint32_t* out) {
  if (out) *out = index < mRecordCount ? mRecords[index] : 0;
}

void InformationProbeImp::GetMatrix(unsigned index, Matrix4x4* out) {
  if (!out) return;
  if (index < mMatrixCount)
    *out = mMatrices[index];
  else
    MatrixIdentity(*out);
}

intptr_t InformationProbeImp::GetFunction(unsigned index) { return index < mFunctionCount ? mFunctions[index] : 0; }

Element* InformationProbeImp::GetElement(unsigned index) { return index < mElementCount ? mElements[index] : nullptr; }

int InformationProbeImp::Write(Stream* stream, SceneGraph* scene) {
  if (!stream) return 1;
  int result = 0;
  // A probe with one entry without a String, the integer 7 and no floats makes 4 + 2 + 4 + 4 + 4 =
  // 18 bytes: text count, zero length, integer count, the 7, float count.
  WriteCount(stream, mTextCount);
  for (unsigned i = 0; i < mTextCount; ++i) {
    IO* io = InterfaceOf<IO>(mTexts[i]);
    if (io) {
      // A failed text is remembered but does not stop the rest, and the stream's own error comes
      // before it in the answer.
      if (io->Write(stream, scene) != 0) result = 1;
    } else {
      unsigned char empty[2] = {0, 0};
      stream->Write(empty, 2);
    }
  }
  WriteCount(stream, mIntegerCount);
  WriteWords(stream, mIntegers, mIntegerCount);
  WriteCount(stream, mFloatCount);
  WriteWords(stream, mFloats, mFloatCount);
  int error = stream->GetError();
  return error ? error : result;
}

int InformationProbeImp::Read(Stream* stream, SceneGraph* scene) {
  if (!stream) return 1;
  // Everything is read into new blocks first and taken over at the end, so
  // a broken record leaves the probe as it was.
  uint32_t textCount = 0;
  if (!ReadCount(stream, &textCount)) return 1;
  // Each text record takes at least its 2-byte length.
  if (!CountFits(stream, textCount, 2, kMaxUnsizedRecordCount)) return 1;
  String** texts = AllocateZeroed<String*>(textCount);
  if (textCount && !texts) return 1;
  for (uint32_t i = 0; i < textCount; ++i) {
    auto* text = static_cast<String*>(mCore ? mCore->Create(Kind::String, 0) : nullptr);
    if (text) {
      text->AddRef();
      texts[i] = text;
      if (InterfaceOf<IO>(text)->Read(stream, scene) != 0) {
        ReleaseStrings(texts, textCount);
        return 1;
      }
      continue;
    }
    // No String to read into: the record is still consumed, the entry stays
    // without text.
    unsigned char lengthBytes[2];
    if (stream->Read(lengthBytes, 2) != 2) {
      ReleaseStrings(texts, textCount);
      return 1;
    }
    int length = LoadU16(lengthBytes);
    char skipped[256];
    // Skipped through a small buffer: a length of 600 is read as 256, 256 and 88 bytes, so the
    // next record starts at the right place.
    while (length > 0) {
      int step = length < static_cast<int>(sizeof(skipped)) ? length : static_cast<int>(sizeof(skipped));
      if (stream->Read(skipped, step) != step) {
        ReleaseStrings(texts, textCount);
        return 1;
      }
      length -= step;
    }
  }

  uint32_t integerCount = 0;
  int* integers = nullptr;
  uint32_t floatCount = 0;
  float* floats = nullptr;
  // The chain follows the order of the stream and stops at the first failure, so a count is
  // checked before its block is made.
  bool ok = ReadCount(stream, &integerCount) && CountFits(stream, integerCount, 4, kMaxUnsizedRecordCount) &&
            ReadWords(stream, integerCount, &integers) && ReadCount(stream, &floatCount) &&
            CountFits(stream, floatCount, 4, kMaxUnsizedRecordCount) && ReadWords(stream, floatCount, &floats);
  if (!ok) {
    ReleaseStrings(texts, textCount);
    // ReadWords leaves null behind when it fails, and free accepts null, so this fits a stop at
    // any point of the chain.
    std::free(integers);
    std::free(floats);
    return 1;
  }

  // From here on blocks are only swapped, with no allocation or reading that could stop halfway.
  // Records, matrices, functions and elements are not in the stream and keep their values.
  DiscardTexts();
  mTexts = texts;
  mTextCount = textCount;
  std::free(mIntegers);
  mIntegers = integers;
  mIntegerCount = integerCount;
  std::free(mFloats);
  mFloats = floats;
  mFloatCount = floatCount;
  return stream->GetError();
}

}  // namespace MRV2
