#pragma once

#include "core/Element.h"

namespace MRV2 {

class SceneGraph;
class VideoDevice;

/// Draws the current scene through the video device, once per frame, and
/// paces the frames (kind 108, a per-Core singleton). Engine thread only.
class Renderer : public Element {
public:
  static constexpr int kKind = Kind::Renderer;
  /// Takes the device (null allowed) and sets its default states.
  virtual void SetDevice(VideoDevice* device) = 0;
  virtual VideoDevice* GetDevice() = 0;
  /// Draws one frame of scene; nothing without a device.
  virtual void Render(SceneGraph* scene) = 0;
  /// Shows the frame; 0 when nothing was shown.
  virtual int Present() = 0;
  /// Draws the view 2^level times enlarged (supersampled in tiles where the
  /// device can) into a new image file, its format by the path's extension
  /// (ImageFileExtensions). 0 success; 1, before anything is drawn, without
  /// a device, for another extension, a path outside the engine's writable
  /// folders or a level the snapshot rule refuses (PlanSnapshot); 1 as well
  /// when the image cannot be made or written, or the name is taken by the
  /// time it is written (what is there stays); kImageOutOfMemory when
  /// memory for it ran out (nothing written). Engine thread.
  virtual int SaveImage(const char* path, int level, float compression) = 0;
  /// SaveImage's answer when memory for the image ran out.
  static constexpr int kImageOutOfMemory = 2;
  /// The near distance of the last projection.
  virtual float GetNearDistance() = 0;
  virtual void SetNearDistance(float distance) = 0;
  /// The far distance of the last projection (the ray length of picking).
  virtual float GetPickDistance() = 0;
  virtual void SetPickDistance(float distance) = 0;
  virtual int GetAntialiasPasses() = 0;
  virtual void SetAntialiasPasses(int passes) = 0;
  virtual bool IsAntialiasComplete() = 0;
};

}  // namespace MRV2
