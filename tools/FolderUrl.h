// The tools' default page URLs: file URLs of folders.
#pragma once

#include <Poco/Exception.h>
#include <Poco/Path.h>
#include <Poco/URI.h>

#include <string>

namespace MrvTools {

/// The file URL of folder (an absolute path), ending in '/', with what a
/// URL cannot hold as it is ('#', '%', '?', spaces...) percent-encoded.
/// Empty when folder is no absolute path.
inline std::string FolderFileUrl(const std::string& folder) {
  try {
    Poco::Path path(folder, Poco::Path::PATH_UNIX);
    if (!path.isAbsolute()) return {};
    path.makeDirectory();
    return Poco::URI(path).toString();
  } catch (const Poco::Exception&) {
    return {};
  }
}

}  // namespace MrvTools
