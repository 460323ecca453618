// The part positions and texture coordinates share: N float components per
// element in format 0, or N int16 values inside a bounding box in format 1.
#pragma once

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <typeinfo>

#include "core/Stream.h"
#include "scene/ArrayElement.h"
#include "scene/ArrayFormats.h"

namespace MRV2 {

template <class I, int N>
class QuantisedArray : public ArrayElement<I> {
public:
  /// Formats 0 and 1 only. On an empty array the format is only stored; with
  /// elements 1 quantises and 0 de-quantises, leaving the packed form. 0;
  /// 1 for another format or when memory runs out (nothing changes).
  int SetArgument(int format) override {
    if (format != 0 && format != 1) return 1;
    const uint32_t count = static_cast<uint32_t>(this->ArrayStore::GetCount());
    if (count == 0) {
      this->mFormat = format;
      return 0;
    }
    if (format == this->mFormat) return 0;
    if (format == 1) {
      const auto* values = reinterpret_cast<const float*>(this->FormatZeroData());
      if (!values) return 1;
      if (KeptFormMatches(values, count)) {
        std::memcpy(mOrigin, mKeptOrigin, sizeof(mOrigin));
        std::memcpy(mSize, mKeptSize, sizeof(mSize));
        this->InstallKeptForm();
        return 0;
      }
      auto* quantised = static_cast<int16_t*>(std::malloc(static_cast<size_t>(count) * N * sizeof(int16_t)));
      if (!quantised) return 1;
      QuantiseInBox(values, count, N, mOrigin, mSize, quantised);
      this->InstallPacked(reinterpret_cast<unsigned char*>(quantised), count, 1);
      return 0;
    }
    auto* floats = static_cast<float*>(std::malloc(static_cast<size_t>(count) * N * sizeof(float)));
    if (!floats || !this->mData) {
      std::free(floats);
      return 1;
    }
    DequantiseFromBox(reinterpret_cast<const int16_t*>(this->mData), count, N, mOrigin, mSize, floats);
    // The values and box as read stay: unchanged values are packed into
    // the same bytes again.
    this->KeepPackedForm();
    std::memcpy(mKeptOrigin, mOrigin, sizeof(mOrigin));
    std::memcpy(mKeptSize, mSize, sizeof(mSize));
    this->InstallPacked(reinterpret_cast<unsigned char*>(floats), count, 0);
    return 0;
  }

  /// 0 when other is an array of the same class with as many elements and
  /// every component within the tolerance (format 0 on both sides), or the
  /// same box and stored values (format 1 on both sides); -1 otherwise.
  int Compare(Element* other) override {
    auto* theirs = other && typeid(*other) == typeid(*this) ? static_cast<QuantisedArray*>(other) : nullptr;
    if (!theirs) return -1;
    const int count = this->ArrayStore::GetCount();
    if (count != theirs->ArrayStore::GetCount() || this->mFormat != theirs->mFormat) return -1;
    if (count == 0) return 0;
    const auto* mine = static_cast<const unsigned char*>(this->ArrayStore::GetData());
    const auto* their = static_cast<const unsigned char*>(theirs->ArrayStore::GetData());
    if (!mine || !their) return -1;
    if (this->mFormat == 1) {
      if (std::memcmp(mOrigin, theirs->mOrigin, sizeof(mOrigin)) != 0 ||
          std::memcmp(mSize, theirs->mSize, sizeof(mSize)) != 0)
        return -1;
      return std::memcmp(mine, their, static_cast<size_t>(count) * N * sizeof(int16_t)) == 0 ? 0 : -1;
    }
    const auto* a = reinterpret_cast<const float*>(mine);
    const auto* b = reinterpret_cast<const float*>(their);
    for (size_t i = 0; i < static_cast<size_t>(count) * N; ++i)
      if (!(std::fabs(a[i] - b[i]) <= mTolerance)) return -1;
    return 0;
  }

  /// Reads the record of the current format; the array becomes packed with
  /// what was read. 1, with the array unchanged, for a record that is too
  /// short or announces more elements than the stream holds.
  int Read(Stream* stream, SceneGraph*) override {
    uint32_t count = 0;
    if (!this->ReadU32(stream, &count)) return 1;
    float origin[N] = {};
    float size[N] = {};
    if (this->mFormat == 1 && (stream->Read(origin, sizeof(origin)) != sizeof(origin) ||
                               stream->Read(size, sizeof(size)) != sizeof(size)))
      return 1;
    unsigned char* data = nullptr;
    if (!this->ReadElements(stream, count, this->ElementSize(this->mFormat), &data)) return 1;
    this->Clear();
    if (this->mFormat == 1) {
      std::memcpy(mOrigin, origin, sizeof(origin));
      std::memcpy(mSize, size, sizeof(size));
    }
    this->InstallPacked(data, count, this->mFormat);
    return 0;
  }

  /// Writes the record of the current format. The stream's error state (1
  /// when the elements could not be packed; the record then holds none).
  int Write(Stream* stream, SceneGraph*) override {
    if (!stream) return 1;
    uint32_t count = static_cast<uint32_t>(this->ArrayStore::GetCount());
    const unsigned char* data = count ? this->StoredData() : nullptr;
    const bool lost = count && !data;
    if (lost) count = 0;
    stream->Write(&count, 4);
    if (this->mFormat == 1) {
      stream->Write(mOrigin, sizeof(mOrigin));
      stream->Write(mSize, sizeof(mSize));
    }
    if (count) stream->Write(data, static_cast<int>(count * static_cast<uint32_t>(this->StoredElementSize())));
    const int error = stream->GetError();
    return error ? error : (lost ? 1 : 0);
  }

  /// The box of format 1: minimum and extent per component.
  const float* GetBoxOrigin() const { return mOrigin; }
  const float* GetBoxSize() const { return mSize; }

protected:
  QuantisedArray(Core* core, float tolerance)
      : ArrayElement<I>(core, N * static_cast<int>(sizeof(float))), mTolerance(tolerance) {}

  int ElementSize(int format) const override {
    return format == 0 ? N * static_cast<int>(sizeof(float)) : format == 1 ? N * static_cast<int>(sizeof(int16_t)) : 0;
  }
  int WidenForEditing() override { return SetArgument(0); }

  /// The current element as N floats (zeros when there is none).
  void CurrentFloats(float* out) {
    for (int c = 0; c < N; ++c) out[c] = 0.0f;
    if (!this->mCurrent) return;
    if (this->mFormat == 0 || this->mEditing)
      std::memcpy(out, this->mCurrent, N * sizeof(float));
    else
      DequantiseFromBox(reinterpret_cast<const int16_t*>(this->mCurrent), 1, N, mOrigin, mSize, out);
  }

  /// Whether the kept quantised form de-quantises to exactly these count
  /// format-0 elements.
  bool KeptFormMatches(const float* values, uint32_t count) {
    const auto* kept = reinterpret_cast<const int16_t*>(this->KeptForm(1, count));
    if (!kept) return false;
    for (uint32_t i = 0; i < count; ++i) {
      float element[N];
      DequantiseFromBox(kept + static_cast<size_t>(i) * N, 1, N, mKeptOrigin, mKeptSize, element);
      if (std::memcmp(element, values + static_cast<size_t>(i) * N, sizeof(element)) != 0) return false;
    }
    return true;
  }

  float mOrigin[N] = {};
  float mSize[N] = {};
  /// The box of the kept quantised form.
  float mKeptOrigin[N] = {};
  float mKeptSize[N] = {};
  const float mTolerance;
};

}  // namespace MRV2
