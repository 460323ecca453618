// Writing a file for the user whole or not at all (mrvview's --out, the
// hosts' ":snapshot FILE"): the bytes go to a hidden file beside the
// target, which replaces it only once everything was written, so a full
// disk or a stop leaves the user's old file as it was.
#pragma once

#include <cstddef>
#include <string>

namespace MrvTools {

/// Puts the size bytes at data in place of path as a whole, through
/// Platform::FileReplacement: a hidden file beside path is written, synced
/// and renamed over it, taking its mode bits (and its owner and group where
/// this process may give them). Empty when done; else why
/// not, in the system's own words where it gave a reason ("No space left
/// on device"), with path as it was and no hidden file left. Any thread.
/// stopRequested, when given, is asked once the bytes are written and
/// before they replace path: true gives them up ("stopped"), path as it was.
std::string WriteWholeFile(const std::string& path, const void* data, size_t size,
                           bool (*stopRequested)() = nullptr);

/// As WriteWholeFile with the content of the file source, read piece by
/// piece. stopRequested, when given, is asked once the copy is written and
/// before it replaces path: true gives it up ("stopped"), path as it was.
std::string CopyWholeFile(const std::string& path, const std::string& source, bool (*stopRequested)() = nullptr);

/// Why a file written for the user cannot replace path, to follow "cannot
/// write PATH: " ("a work file cannot be made in FOLDER: Permission
/// denied", "it is a pipe, not a file"); empty when it can. Nothing is
/// made: the folder is judged by its permissions, and path is not touched.
/// For checking a save's target before the work that fills it.
std::string ReplaceRefusal(const std::string& path);

/// Why this thread's last write failed, in the system's own words ("No
/// space left on device"); empty when no write failed since
/// Platform::ClearLastWriteError. For naming why an engine save failed.
std::string LastWriteReason();

}  // namespace MrvTools
