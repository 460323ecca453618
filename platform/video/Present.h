// Drawing layer: where presented frames go.
//
// Presenting is a blit to the primary surface through a clipper that names
// a window. The layer writes the frame into that window's client image: a
// 32-bit image with rows top-down, each pixel a little-endian 0x00RRGGBB word
// (bytes blue, green, red, unused), as a DIB section or an X image holds it.
// The window layer says which image belongs to a window by installing a
// PresentTarget; ClientImageTable is a ready-made one that maps windows to
// images handed in by their owner (tests and the offscreen backend use it).
#pragma once

#include <cstdint>
#include <mutex>
#include <unordered_map>

#include "platform/video/DDrawTypes.h"

namespace Platform::Video {

struct ClientImage {
  int width = 0;
  int height = 0;
  int pitch = 0;  // bytes from one row to the next
  std::uint32_t* pixels = nullptr;
};

class PresentTarget {
public:
  virtual ~PresentTarget() = default;
  /// Gives the window's client image for writing, and where the client
  /// area's top-left corner lies in screen coordinates. False when the window
  /// has no image (nothing is drawn). Called on the presenting thread; the
  /// image stays valid until EndPresent.
  virtual bool BeginPresent(WindowHandle window, ClientImage* image, int* screenX, int* screenY) = 0;
  /// Ends a write begun with BeginPresent; changed is the part of the client
  /// area that was written (client coordinates, right and bottom exclusive).
  virtual void EndPresent(WindowHandle window, const RECT& changed) = 0;
};

/// Installs the process-wide present target (null: none; presenting then
/// fails with DDERR_NOHWND). The target must outlive its installation.
void SetPresentTarget(PresentTarget* target);
PresentTarget* GetPresentTarget();

/// A present target that maps windows to client images registered by their
/// owners. Thread-safe; images are written under its lock.
class ClientImageTable : public PresentTarget {
public:
  /// Registers (or replaces) the image of a window whose client area starts
  /// at (screenX, screenY). The pixels must stay valid until Remove.
  void Set(WindowHandle window, const ClientImage& image, int screenX = 0, int screenY = 0);
  void Remove(WindowHandle window);
  /// How many frames were presented into the window's image.
  int PresentCount(WindowHandle window);

  bool BeginPresent(WindowHandle window, ClientImage* image, int* screenX, int* screenY) override;
  void EndPresent(WindowHandle window, const RECT& changed) override;

private:
  struct Entry {
    ClientImage image;
    int x = 0, y = 0;
    int presents = 0;
  };
  std::mutex mMutex;
  std::unordered_map<WindowHandle, Entry> mEntries;
};

}  // namespace Platform::Video
