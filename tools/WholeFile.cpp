#include "tools/WholeFile.h"

#include <cerrno>
#include <functional>
#include <system_error>
#include <vector>

#include "platform/File.h"
#include "tools/PathCheck.h"

namespace MrvTools {

namespace {

/// The system's text of this thread's last write error, else fallback.
std::string WriteErrorText(const char* fallback) {
  std::string why = LastWriteReason();
  return why.empty() ? fallback : why;
}

/// The folder path lies in, as the user wrote it ("." for a bare name).
std::string FolderOf(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? std::string("/") : path.substr(0, slash);
}

/// Why a replacement of path could not begin, empty for Ok.
std::string BeginFailure(Platform::FileReplacement::Result begun, const std::string& path) {
  switch (begun) {
    case Platform::FileReplacement::Result::Ok: return std::string();
    case Platform::FileReplacement::Result::InUse: return "another program has it open for writing";
    case Platform::FileReplacement::Result::Refused:
    case Platform::FileReplacement::Result::Failed:
      // What stands at the name, in the words every program uses.
      if (std::string found = TargetRefusal(path); !found.empty()) return found;
      if (begun == Platform::FileReplacement::Result::Refused) return WriteErrorText("it may not be replaced");
      break;
    case Platform::FileReplacement::Result::NoWorkFile:
      // A missing folder is told as the system tells it; a folder that
      // refuses the work file is named, as the target may well be writable.
      if (Platform::LastWriteError() == ENOENT) break;
      return "a work file cannot be made in " + FolderOf(path) + ": " + WriteErrorText("it may not be written");
  }
  return WriteErrorText("no file can be made beside it");
}

/// Fills a hidden work file beside path with write and puts it in place;
/// the reason of a failure, empty when done.
std::string ReplaceWith(const std::string& path, const std::function<std::string(Platform::File&)>& write,
                        bool (*stopRequested)()) {
  Platform::ClearLastWriteError();
  Platform::FileReplacement replacement;
  Platform::File work;
  if (std::string why = BeginFailure(replacement.Begin(path.c_str(), &work), path); !why.empty()) return why;
  std::string why = write(work);
  work.Close();
  if (why.empty() && stopRequested && stopRequested()) why = "stopped";
  if (!why.empty()) {
    replacement.Abandon();
    return why;
  }
  if (!replacement.Commit()) return WriteErrorText("it changed while it was written");
  return std::string();
}

/// Writes size bytes at data into file; the reason of a failure, or empty.
std::string WriteBytes(Platform::File& file, const void* data, size_t size) {
  if (file.Write(data, static_cast<int64_t>(size)) == static_cast<int64_t>(size)) return std::string();
  return WriteErrorText("it could not be written whole");
}

}  // namespace

std::string LastWriteReason() {
  const int error = Platform::LastWriteError();
  return error != 0 ? std::generic_category().message(error) : std::string();
}

std::string ReplaceRefusal(const std::string& path) {
  Platform::ClearLastWriteError();
  const std::string why = BeginFailure(Platform::FileReplacement::Judge(path.c_str()), path);
  Platform::ClearLastWriteError();
  return why;
}

std::string WriteWholeFile(const std::string& path, const void* data, size_t size, bool (*stopRequested)()) {
  return ReplaceWith(path, [&](Platform::File& work) { return WriteBytes(work, data, size); }, stopRequested);
}

std::string CopyWholeFile(const std::string& path, const std::string& source, bool (*stopRequested)()) {
  Platform::File input;
  if (input.Open(source.c_str(), Platform::File::ReadOnly, false, Platform::File::SequentialScan) !=
      Platform::File::OpenResult::Ok)
    return "its content cannot be read from " + source;
  return ReplaceWith(
      path,
      [&](Platform::File& work) {
        std::vector<char> piece(64 * 1024);
        for (;;) {
          const int64_t read = input.Read(piece.data(), static_cast<int64_t>(piece.size()));
          if (read < 0) return "its content cannot be read from " + source;
          if (read == 0) return std::string();
          if (std::string why = WriteBytes(work, piece.data(), static_cast<size_t>(read)); !why.empty()) return why;
        }
      },
      stopRequested);
}

}  // namespace MrvTools
