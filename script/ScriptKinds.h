#pragma once

namespace MRV2 {

struct CreatorTable;

/// Adds the script library's kinds (the script engine) to a table.
void RegisterScriptKinds(CreatorTable& table);

}  // namespace MRV2
