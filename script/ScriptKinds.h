#pragma once

namespace MRV2 {

struct CreatorTable;

/// Adds the script library's kinds (the script engine, the scene
/// construction service and the scene scripting service) to a table.
void RegisterScriptKinds(CreatorTable& table);

}  // namespace MRV2
