#pragma once

#include <cstdint>

#include "core/Crunch.h"
#include "core/IO.h"
#include "scene/Wave.h"

namespace MRV2 {

class WaveImp final : public ElementBase<Wave>, public Crunch, public IO {
public:
  explicit WaveImp(Core* core) : ElementBase(core) {}

  int GetKind() override { return Kind::Wave; }
  void* GetInterface(int id) override;

  // Crunch: no pass does anything; waves are never merged.
  int CrunchPass(SceneGraph*, int) override { return 0; }
  int Decrunch(SceneGraph*, int) override { return 0; }
  int GetSaveIndex() override { return mSaveIndex; }
  void SetSaveIndex(int index) override { mSaveIndex = index; }
  int Compare(Element*) override { return -1; }

  /// Reads the 8 bytes. 1 when they do not all arrive (the values stay).
  int Read(Stream* stream, SceneGraph* scene) override;
  /// Writes the 8 bytes; the stream's error state.
  int Write(Stream* stream, SceneGraph* scene) override;

private:
  uint32_t mValues[2] = {0xFFFFFFFFu, 0};
  int mSaveIndex = -1;
};

}  // namespace MRV2
