// The two rules for names and paths that come from outside the engine (a
// page, a script, the content of a file): which single names may become
// part of a local path, and whether a composed path stays inside the folder
// it was meant for. Every place that turns such a name into a local path
// uses these two and no check of its own.
#pragma once

namespace MRV2 {

/// True when name may be one part of a local path: not null or empty, not
/// "." or "..", and without '/', '\', ':' or a control character (bytes
/// below 32 and 127). Any thread may call.
bool IsSafeName(const char* name);

/// True when path lies inside base or is base itself, once ".." parts and
/// the symbolic links of its folders are resolved (a link as its last part
/// is judged as it is; base is resolved whole). Paths may use '\' or '/';
/// relative ones count from the working folder. False when either cannot
/// be resolved. Any thread may call.
bool IsPathUnder(const char* path, const char* base);

}  // namespace MRV2
