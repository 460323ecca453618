/*
 * Checks the last part of the path first, then looks for the path under each folder the Core's
 * SystemApp reports; a missing Core, path or SystemApp means false.
 */
#include "core/EngineFolders.h"

#include <string>

#include "core/Core.h"
#include "core/SafePath.h"
#include "core/SystemApp.h"

namespace MRV2 {

bool IsEngineWritablePath(Core* core, const char* path) {
  if (!core || !path || !*path) return false;
  const std::string text(path);
  const size_t slash = text.find_last_of("/\\");
  const std::string name = slash == std::string::npos ? text : text.substr(slash + 1);
  if (!IsSafeName(name.c_str())) return false;
  auto* app = KindCastAs<SystemApp>(core->GetInstance(Kind::SystemApp));
  if (!app) return false;
  // A folder that is null or empty is skipped, so it can never match.
  for (const char* base : {app->GetDesktopFolder(), app->GetTempFolder(), app->GetCacheFolder()})
    if (base && *base && IsPathUnder(path, base)) return true;
  return false;
}

}  // namespace MRV2
