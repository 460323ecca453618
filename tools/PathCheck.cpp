/*
 * Words the outcome of path checks for messages, with an empty string meaning no objection.
 * MissingReason judges a path to be read and TargetRefusal one to be replaced; both take the
 * platform's verdict, try the shared phrases of FoundText first and then word the remaining kinds
 * themselves. AbsolutePath stands apart and only completes a path.
 */
#include "tools/PathCheck.h"

#include <filesystem>
#include <system_error>

#include "platform/File.h"

namespace MrvTools {

namespace {

/// What was found, to follow its subject ("is a pipe, not a file"); null
/// for a plain file, a missing name and what has words of its own.
const char* FoundText(Platform::PathKind kind) {
  switch (kind) {
    case Platform::PathKind::Pipe: return "is a pipe, not a file";
    case Platform::PathKind::Socket: return "is a socket, not a file";
    case Platform::PathKind::Device: return "is a device, not a file";
    case Platform::PathKind::Folder: return "is a folder, not a file";
    case Platform::PathKind::LinkOutOfFolder: return "is a link out of its folder";
    case Platform::PathKind::LinkLoop: return "is a link in a loop";
    case Platform::PathKind::ReadOnly: return "is read-only";
    default: return nullptr;
  }
}

const char kNameTooLong[] = "the name is too long";

}  // namespace

std::string MissingReason(const std::string& path) {
  int error = 0;
  const Platform::PathKind kind = Platform::JudgeReadPath(path.c_str(), &error);
  // Must come before the switch, whose default would report a pipe or folder as unreachable.
  if (const char* found = FoundText(kind)) return found;
  switch (kind) {
    case Platform::PathKind::PlainFile: return std::string();
    case Platform::PathKind::Missing: return "does not exist";
    case Platform::PathKind::NameTooLong: return std::string("cannot be read: ") + kNameTooLong;
    default: return "cannot be reached: " + std::generic_category().message(error);
  }
}

std::string TargetRefusal(const std::string& path, const std::string& subject) {
  int error = 0;
  const Platform::PathKind kind = Platform::JudgeReplaceTarget(path.c_str(), &error);
  // Only these phrases need the subject; the reasons below stand on their own.
  if (const char* found = FoundText(kind)) return subject + " " + found;
  switch (kind) {
    case Platform::PathKind::PlainFile:
    // A missing name is fine here, unlike in MissingReason, since the write creates it.
    case Platform::PathKind::Missing: return std::string();
    case Platform::PathKind::NameTooLong: return kNameTooLong;
    default: return error != 0 ? std::generic_category().message(error) : std::string();
  }
}

std::string AbsolutePath(const std::string& path) {
  std::error_code error;
  // The error_code overload reports failure through error rather than a filesystem_error, which
  // allows the fallback to path as given.
  const std::filesystem::path absolute = std::filesystem::absolute(path, error);
  return error ? path : absolute.string();
}

}  // namespace MrvTools
