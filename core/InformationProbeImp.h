#pragma once

#include "core/AtomicRefCount.h"
#include "core/IO.h"
#include "core/InformationProbe.h"

namespace MRV2 {

class String;

/// The reference count is atomic: a download's progress probe is held by
/// the queue and the message posted to the engine thread, and let go on
/// either thread.
class InformationProbeImp final : public SharedElementBase<InformationProbe>, public IO {
public:
  /// Entries a record may announce per array when the stream cannot tell
  /// its size.
  static constexpr uint32_t kMaxUnsizedRecordCount = 1u << 20;

  explicit InformationProbeImp(Core* core) : SharedElementBase(core) {}

  int GetKind() override { return Kind::InformationProbe; }
  void* GetInterface(int id) override;

  void SetTextCount(unsigned count) override;
  void SetIntegerCount(unsigned count) override;
  void SetFloatCount(unsigned count) override;
  void SetRecordCount(unsigned count) override;
  void SetMatrixCount(unsigned count) override;
  void SetFunctionCount(unsigned count) override;
  void SetElementCount(unsigned count) override;

  unsigned GetTextCount() override { return mTextCount; }
  unsigned GetIntegerCount() override { return mIntegerCount; }
  unsigned GetFloatCount() override { return mFloatCount; }
  unsigned GetRecordCount() override { return mRecordCount; }
  unsigned GetMatrixCount() override { return mMatrixCount; }
  unsigned GetFunctionCount() override { return mFunctionCount; }
  unsigned GetElementCount() override { return mElementCount; }

  int SetText(unsigned index, const char* text) override;
  void SetInteger(unsigned index, int value) override;
  void SetFloat(unsigned index, float value) override;
  void SetRecord(unsigned index, uint32_t value) override;
  void SetMatrix(unsigned index, Matrix4x4 value) override;
  void SetFunction(unsigned index, intptr_t value) override;
  void SetElement(unsigned index, Element* element) override;

  const char* GetText(unsigned index) override;
  int GetInteger(unsigned index) override;
  float GetFloat(unsigned index) override;
  void GetRecord(unsigned index, uint32_t* out) override;
  void GetMatrix(unsigned index, Matrix4x4* out) override;
  intptr_t GetFunction(unsigned index) override;
  Element* GetElement(unsigned index) override;

  /// Reads a record into the texts, integers and floats. Every count is
  /// checked against the bytes left before anything is allocated. On any
  /// failure (1) the probe is left as it was; else the stream's GetError().
  int Read(Stream* stream, SceneGraph* scene) override;
  /// Writes the record; the stream's GetError(), or 1 when a text is longer
  /// than a record holds (it is written cut).
  int Write(Stream* stream, SceneGraph* scene) override;

private:
  ~InformationProbeImp() override;
  void DiscardTexts();
  void DiscardElements();

  String** mTexts = nullptr;
  unsigned mTextCount = 0;
  int* mIntegers = nullptr;
  unsigned mIntegerCount = 0;
  float* mFloats = nullptr;
  unsigned mFloatCount = 0;
  uint32_t* mRecords = nullptr;
  unsigned mRecordCount = 0;
  Matrix4x4* mMatrices = nullptr;
  unsigned mMatrixCount = 0;
  intptr_t* mFunctions = nullptr;
  unsigned mFunctionCount = 0;
  Element** mElements = nullptr;
  unsigned mElementCount = 0;
};

}  // namespace MRV2
