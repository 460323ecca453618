// The one check of a file a tool is about to write an image into (mrvview's
// --out, the hosts' ":snapshot FILE"): an image is written only under an
// image file name, and never over a scene.
#pragma once

#include <string>

namespace MrvTools {

enum class SnapshotTarget {
  kAllowed,
  kNotAnImageName,  // the name ends in none of the image writer's extensions
  kTheScene,        // the scene file named by the caller, by any spelling of its path
  kASceneFile,      // an existing content archive, the form every scene file has
  kNotAPngName,     // a host's snapshot, which is always a PNG, under another image name
};

/// Whether an image may be written to file. scene is the scene file the
/// caller shows, when it knows it (empty otherwise); a host that cannot see
/// which scene its engine shows is kept off it by the content check, which
/// refuses every existing content archive.
SnapshotTarget CheckSnapshotTarget(const std::string& file, const std::string& scene);

/// The hosts' check of a ":snapshot FILE": as CheckSnapshotTarget without a
/// scene, and the name must end in ".png" (any case), since the hosts write
/// PNG bytes only: a ".jpg" or ".bmp" file holding a PNG would be wrong.
SnapshotTarget CheckPngSnapshotTarget(const std::string& file);

}  // namespace MrvTools
