#pragma once

namespace MRV2 {

struct CreatorTable;

/// Adds the script library's kinds (the script engine and the scene
/// construction service) to a table.
void RegisterScriptKinds(CreatorTable& table);

}  // namespace MRV2
