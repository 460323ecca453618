#pragma once

#include "core/Crunch.h"
#include "core/IO.h"
#include "scene/Translation.h"

namespace MRV2 {

class TranslationImp final : public ElementBase<Translation>, public Crunch, public IO {
public:
  explicit TranslationImp(Core* core) : ElementBase(core) {}

  int GetKind() override { return Kind::Translation; }
  void* GetInterface(int id) override;

  void SetTranslation(float x, float y, float z) override;
  void GetTranslation(float* x, float* y, float* z) override;

  int CrunchPass(SceneGraph* scene, int pass) override { return 0; }
  int Decrunch(SceneGraph* scene, int pass) override { return 0; }
  int GetSaveIndex() override { return -1; }
  void SetSaveIndex(int) override {}
  int Compare(Element*) override { return -1; }

  /// Reads x, y, z one float at a time; the stream's GetError() afterwards,
  /// 1 when it ran short without reporting it.
  int Read(Stream* stream, SceneGraph* scene) override;
  int Write(Stream* stream, SceneGraph* scene) override;

private:
  float mValues[3] = {0, 0, 0};
};

}  // namespace MRV2
