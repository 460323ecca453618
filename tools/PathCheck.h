// The tools' checks of paths named on their command lines, and the one
// wording every program uses for what it found there: "is a pipe, not a
// file", "is a socket, not a file", "is a device, not a file", "is a
// folder, not a file", "is a link out of its folder", "is read-only" and
// "the name is too long". What a path names is judged by the platform
// layer (Platform::JudgeReadPath, Platform::JudgeReplaceTarget), which the
// engine's own writes judge by as well.
#pragma once

#include <string>

namespace MrvTools {

/// Empty when path names a file to read (links followed); else why not, to
/// follow the path in a message: "does not exist", "is a pipe, not a file"
/// (a socket, a device, a folder: nothing a program reads whole),
/// "cannot be read: the name is too long" or "cannot be reached: REASON"
/// (the system's reason). Never opens the path: a pipe is not waited on.
std::string MissingReason(const std::string& path);

/// Why path may not be replaced by a file written for the user, judged by
/// what stands there, to follow "cannot write PATH: ": subject and "is a
/// pipe, not a file" (a socket, a device, a folder), "is a link out of its
/// folder", "is a link in a loop" or "is read-only" (by its mode bits, for
/// root too), or "the name is too long", or the system's reason when it
/// cannot be looked at ("Permission denied"). Empty for a missing name or
/// a plain file this process may write (the folder may still refuse the
/// work file: ReplaceRefusal tells that).
std::string TargetRefusal(const std::string& path, const std::string& subject = "it");

/// path made absolute against the working folder; path as it is when that
/// cannot be done (an empty path, a working folder that is gone).
std::string AbsolutePath(const std::string& path);

}  // namespace MrvTools
