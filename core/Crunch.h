#pragma once

namespace MRV2 {

class Element;
class SceneGraph;

/// An element's part in the scene file's saving and loading passes
/// (interface id 6). The saving pass is called CrunchPass: C++ does not let
/// a member share its class's name.
class Crunch {
public:
  static constexpr int kInterfaceId = 6;
  virtual ~Crunch() = default;
  /// One saving pass: registers referenced elements and turns references
  /// into save indices. 0 = done; nonzero = not taking part, or failed.
  virtual int CrunchPass(SceneGraph* scene, int pass) = 0;
  /// The reverse after loading: save indices back into references. 0 = done.
  virtual int Decrunch(SceneGraph* scene, int pass) = 0;
  /// Position in the kind's save list; -1 while not registered.
  virtual int GetSaveIndex() = 0;
  virtual void SetSaveIndex(int index) = 0;
  /// 0 when other (same kind) holds equal data, nonzero otherwise.
  virtual int Compare(Element* other) = 0;
};

}  // namespace MRV2
