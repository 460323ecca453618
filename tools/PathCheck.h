// The tools' checks of paths named on their command lines, through the
// std::filesystem calls that report errors instead of throwing them (a name
// too long for the system or a folder that may not be searched made the
// throwing ones end the program).
#pragma once

#include <filesystem>
#include <string>
#include <system_error>

namespace MrvTools {

/// Empty when path names an existing file or folder; else why not, to
/// follow the path in a message: "does not exist", "is a pipe, not a file"
/// (or a socket, or a device: nothing a program reads whole), or "cannot
/// be reached: REASON" (the system's reason).
inline std::string MissingReason(const std::string& path) {
  std::error_code error;
  const std::filesystem::file_status status = std::filesystem::status(path, error);
  switch (status.type()) {
    case std::filesystem::file_type::fifo: return "is a pipe, not a file";
    case std::filesystem::file_type::socket: return "is a socket, not a file";
    case std::filesystem::file_type::block:
    case std::filesystem::file_type::character: return "is a device, not a file";
    default: break;
  }
  if (std::filesystem::exists(status)) return {};
  if (!error || error == std::errc::no_such_file_or_directory || error == std::errc::not_a_directory)
    return "does not exist";
  return "cannot be reached: " + error.message();
}

/// path made absolute against the working folder; path as it is when that
/// cannot be done (an empty path, a working folder that is gone).
inline std::string AbsolutePath(const std::string& path) {
  std::error_code error;
  const std::filesystem::path absolute = std::filesystem::absolute(path, error);
  return error ? path : absolute.string();
}

}  // namespace MrvTools
