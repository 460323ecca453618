// The engine's general parameter record (kind 159): seven independently
// sized arrays through which components hand each other work and results
// (download progress, level-of-detail messages, interpolation entries,
// selection data, upload parameters).
#pragma once

#include <cstdint>

#include "core/Element.h"
#include "core/Math3D.h"

namespace MRV2 {

/// Arrays, their entries and what a new entry holds:
///   texts      a String or none (GetText null)
///   integers   signed 32-bit, 0
///   floats     float, 0
///   records    4-byte record, 0
///   matrices   Matrix4x4, identity
///   functions  pointer-sized value (a callback or a plain integer), 0
///   elements   an element holding one reference, or null
///
/// Set...Count(n) discards the array (releasing its Strings or elements) and,
/// for n > 0, makes n new entries; when they cannot be allocated the array
/// stays empty with count 0, so callers read the outcome from the count.
/// Setters ignore an index at or beyond the count; getters answer 0, null or
/// the identity there.
///
/// The probe answers IO (13). Its record, little-endian, keeps the texts,
/// integers and floats only:
///   uint32 T, T String records (uint16 length with the terminator, 0 for an
///   entry without text, then the bytes), uint32 I, I int32, uint32 F, F float32.
///
/// Used by one thread at a time; a probe handed to another thread is no
/// longer touched by the sender.
class InformationProbe : public Element {
public:
  static constexpr int kKind = Kind::InformationProbe;

  virtual void SetTextCount(unsigned count) = 0;
  virtual void SetIntegerCount(unsigned count) = 0;
  virtual void SetFloatCount(unsigned count) = 0;
  virtual void SetRecordCount(unsigned count) = 0;
  virtual void SetMatrixCount(unsigned count) = 0;
  virtual void SetFunctionCount(unsigned count) = 0;
  virtual void SetElementCount(unsigned count) = 0;

  virtual unsigned GetTextCount() = 0;
  virtual unsigned GetIntegerCount() = 0;
  virtual unsigned GetFloatCount() = 0;
  virtual unsigned GetRecordCount() = 0;
  virtual unsigned GetMatrixCount() = 0;
  virtual unsigned GetFunctionCount() = 0;
  virtual unsigned GetElementCount() = 0;

  /// Makes the entry's String when it has none and copies text into it.
  /// 0; 1 for an index out of range or when the String cannot be made or
  /// set (the entry is then without text).
  virtual int SetText(unsigned index, const char* text) = 0;
  virtual void SetInteger(unsigned index, int value) = 0;
  virtual void SetFloat(unsigned index, float value) = 0;
  virtual void SetRecord(unsigned index, uint32_t value) = 0;
  virtual void SetMatrix(unsigned index, Matrix4x4 value) = 0;
  virtual void SetFunction(unsigned index, intptr_t value) = 0;
  /// AddRefs element, releases the one held there and stores the new one;
  /// null empties the entry.
  virtual void SetElement(unsigned index, Element* element) = 0;

  /// The entry's text; null when it has none. Owned by the probe, valid until
  /// the entry changes.
  virtual const char* GetText(unsigned index) = 0;
  virtual int GetInteger(unsigned index) = 0;
  virtual float GetFloat(unsigned index) = 0;
  /// Writes the entry's record to *out.
  virtual void GetRecord(unsigned index, uint32_t* out) = 0;
  /// Writes a copy of the entry's matrix to *out.
  virtual void GetMatrix(unsigned index, Matrix4x4* out) = 0;
  virtual intptr_t GetFunction(unsigned index) = 0;
  /// The entry's element; no reference added.
  virtual Element* GetElement(unsigned index) = 0;
};

}  // namespace MRV2
