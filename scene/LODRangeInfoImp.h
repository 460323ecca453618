#pragma once

#include "core/Crunch.h"
#include "core/IO.h"
#include "scene/LODRangeInfo.h"

namespace MRV2 {

class String;

class LODRangeInfoImp final : public ElementBase<LODRangeInfo>, public Crunch, public IO {
 public:
  /// Size of the record in bytes.
  static constexpr int kRecordSize = 8;

  explicit LODRangeInfoImp(Core* core) : ElementBase(core) {}

  /// Releases the URL. 0.
  int Destroy() override;
  int GetKind() override { return Kind::LODRangeInfo; }
  /// Crunch (6), IO (13).
  void* GetInterface(int id) override;

  const char* GetURL() override;
  int SetURL(const char* url) override;
  float GetMaxValue() override { return mMaxValue; }
  int SetMaxValue(float value) override {
    mMaxValue = value;
    return 0;
  }

  /// Pass 2 registers the URL String and keeps its save index (-1 without
  /// a URL). Every pass: 0.
  int CrunchPass(SceneGraph* scene, int pass) override;
  /// Pass 3: the URL from its String. 0.
  int Decrunch(SceneGraph* scene, int pass) override;
  int GetSaveIndex() override { return mSaveIndex; }
  void SetSaveIndex(int index) override { mSaveIndex = index; }
  /// Never merged: -1.
  int Compare(Element*) override { return -1; }

  /// Record: int32 URL save index, float32 max value. 0; 1 (nothing
  /// changed) when the record is cut short.
  int Read(Stream* stream, SceneGraph* scene) override;
  /// The stream's error state.
  int Write(Stream* stream, SceneGraph* scene) override;

 private:
  ~LODRangeInfoImp() override = default;

  int mUrlSaveIndex = -1;
  float mMaxValue = 0.0f;
  String* mUrl = nullptr;
  int mSaveIndex = -1;
};

}  // namespace MRV2
