// The image files a scene save writes beside the scene file. They are put
// in place together with the scene, and never over a file the save has no
// business replacing: an existing file stays unless it already holds the
// same bytes or the scene file being replaced lists it as its own external
// bitmap.
#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/File.h"

namespace MRV2 {

class Core;

class BesideFiles {
public:
  /// sceneFile: the scene file the save writes (and may replace).
  BesideFiles(Core* core, std::string sceneFile);
  /// Abandons every file not yet in place.
  ~BesideFiles();
  BesideFiles(const BesideFiles&) = delete;
  BesideFiles& operator=(const BesideFiles&) = delete;

  /// Starts the file at path with bytes in a work file beside it; a file
  /// already holding exactly these bytes is left as it is. A later Add of
  /// the same path takes the place of the earlier one. False, with nothing
  /// written, when path is the scene file itself, when an existing file
  /// there holds other bytes and is not listed as an external bitmap of the
  /// scene file being replaced, or when the work file cannot be made.
  bool Add(const std::string& path, const std::string& bytes);
  /// Puts every started file in place. False when one cannot be put (it
  /// and the rest are abandoned; those put before stay).
  bool Commit();

private:
  /// Whether the scene file being replaced lists name ("photo.png") as an
  /// external bitmap of its own. The scene is read on the first call only.
  bool ListedByOldScene(const std::string& name);

  Core* mCore;
  std::string mSceneFile;
  std::vector<std::pair<std::string, std::unique_ptr<Platform::FileReplacement>>> mFiles;
  bool mListRead = false;
  std::vector<std::string> mListed;
};

}  // namespace MRV2
