#pragma once

namespace MRV2 {

class Core;

/// True when path may be written for a page: its last part is a safe name
/// and it lies in the desktop, the per-run temporary or the cache folder
/// once ".." parts and folder links are resolved. Engine thread.
bool IsEngineWritablePath(Core* core, const char* path);

}  // namespace MRV2
