// What an element that changes over time exposes (interface id 1): its list
// of per-frame elements, the frame it shows now, and its display flags.
// Nodes, meshes, cameras, lights, textures, viewports, levels of detail and
// players answer it; the scene graph, the renderer, level of detail, cameras
// and scripts talk to those elements through it.
//
// Flags are kept as signed 16-bit values: setters store 1 for a nonzero
// argument and 0 otherwise, getters answer "value > 0" unless an
// implementation says otherwise (so a negative value read from a file
// counts as off). Elements use this interface on the engine thread only.
#pragma once

#include "core/Kinds.h"

namespace MRV2 {

class Iterator;

class Animatable {
public:
  static constexpr int kInterfaceId = InterfaceId::Animatable;

  virtual ~Animatable() = default;
  /// An iterator over the per-frame elements (container iterator types of
  /// ElementContainer::GetIterator: 1 read, 2 edit, 3 replace, 5 empty) with
  /// one reference for the caller; null when the element keeps no frames or
  /// for type 5. Give it back with ReleaseFrames.
  virtual Iterator* GetFrames(int mode) = 0;
  /// Gives an iterator from GetFrames back and sets *iterator to null. 0.
  virtual int ReleaseFrames(Iterator** iterator) = 0;
  /// The frame shown now.
  virtual int GetCurrentFrame() = 0;
  /// Chooses the frame shown; elements without own frames ignore it. 0.
  virtual int SetCurrentFrame(int frame) = 0;
  virtual bool GetVisible() = 0;
  /// Stores 1 for a nonzero flag, 0 otherwise (where the element keeps the
  /// flag). 0.
  virtual int SetVisible(int flag) = 0;
  virtual bool GetEnabled() = 0;
  virtual int SetEnabled(int flag) = 0;
  /// While locked the current frame no longer follows the element's
  /// Animation.
  virtual bool GetLocked() = 0;
  virtual int SetLocked(int flag) = 0;
  /// While on, a node uses a private transform instead of its frames.
  virtual bool GetFrameOverride() = 0;
  virtual int SetFrameOverride(int flag) = 0;
};

}  // namespace MRV2
