#pragma once

#include "core/Element.h"

namespace MRV2 {

/// Turns the path texts that scripts and page commands give into local
/// paths or URLs (kind 176, made per use). Prefixes, matched ignoring case:
/// "<CURRDIR>" the page's base URL (host string property "baseurl"), else
/// the module folder; "<DESKTOP>" the desktop folder; "<TEMPDIR>" the
/// per-run temporary folder; "<USERDIR>" the cache folder followed by the
/// file manager's company and project folders (each when set). A path with
/// a drive (an absolute path, "C:", a URL) is kept; any other path is
/// placed in the default location. The base is followed directly by the
/// rest of the text. Used on the engine thread.
class FilePathManager : public Element {
public:
  static constexpr int kKind = Kind::FilePathManager;
  /// Where paths without prefix and drive go: 0 the "<CURRDIR>" base, 2 the
  /// temporary folder, 3 the cache folder, 1 and any other value the
  /// desktop folder. 0.
  virtual int SetDefaultLocation(int location) = 0;
  virtual int GetDefaultLocation() = 0;
  /// The resolved text, owned by the manager and valid until its next
  /// call; the text as given when the system service or the string service
  /// is missing. A null text counts as empty. Null when the text placed in
  /// a local folder leads out of it (".." parts, links); a company or
  /// project name that is not a safe single name adds no folder.
  virtual const char* ResolvePath(const char* text) = 0;
};

}  // namespace MRV2
