#pragma once

#include "core/Element.h"

namespace MRV2 {

/// The module that loads, updates and draws the scene each frame and runs
/// the application (kind 148). It answers Paintable (32), AppRunner (34)
/// and PlugableModule (31). Engine thread.
class ViewerModule : public Element {
public:
  static constexpr int kKind = Kind::ViewerModule;
  /// Queues the download of a scene to show. 0 when queued, also when the
  /// scene cannot be had for want of a temporary folder for its copy (the
  /// page then hears "OnError" and "OnFileDownloadComplete" naming it, as
  /// for a download that failed); 1 without a URL or a download module.
  virtual int LoadScene(const char* url) = 0;
  /// The stored frame rate the page asked for (0: the display's).
  virtual int GetScreenUpdateFrequency() = 0;
  /// Stores the value unchanged.
  virtual void SetScreenUpdateFrequency(int frequency) = 0;
  /// Milliseconds per frame: 1000 / the frequency (the display's refresh
  /// rate below 1, at most 1000 frames a second); 0 when no rate is known.
  virtual unsigned GetFrameInterval() = 0;
  /// The element the viewer holds for the page, no reference added.
  virtual Element* GetHeldElement() = 0;
  /// Holds element (a reference) instead of the previous one. 0.
  virtual int SetHeldElement(Element* element) = 0;
};

}  // namespace MRV2
