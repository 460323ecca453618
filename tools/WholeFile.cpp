#include "tools/WholeFile.h"

#include <functional>
#include <system_error>
#include <vector>

#include "platform/File.h"

namespace MrvTools {

namespace {

/// The system's text of this thread's last write error, else fallback.
std::string WriteErrorText(const char* fallback) {
  std::string why = LastWriteReason();
  return why.empty() ? fallback : why;
}

/// Fills a hidden work file beside path with write and puts it in place;
/// the reason of a failure, empty when done.
std::string ReplaceWith(const std::string& path, const std::function<std::string(Platform::File&)>& write,
                        bool (*stopRequested)()) {
  Platform::ClearLastWriteError();
  Platform::FileReplacement replacement;
  Platform::File work;
  switch (replacement.Begin(path.c_str(), &work)) {
    case Platform::FileReplacement::Result::Ok: break;
    case Platform::FileReplacement::Result::InUse: return "another program has it open for writing";
    case Platform::FileReplacement::Result::Refused:
      return WriteErrorText("it is not a plain file this program may replace");
    case Platform::FileReplacement::Result::Failed: return WriteErrorText("no file can be made beside it");
  }
  std::string why = write(work);
  if (why.empty() && !work.Sync()) why = WriteErrorText("it could not be written whole");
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

std::string WriteWholeFile(const std::string& path, const void* data, size_t size) {
  return ReplaceWith(path, [&](Platform::File& work) { return WriteBytes(work, data, size); }, nullptr);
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
