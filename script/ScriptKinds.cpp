// The script library's entries of a creator table.
#include "script/ScriptKinds.h"

#include "core/Core.h"
#include "script/ScriptEngineImp.h"
#include "script/SceneGraphScriptImp.h"
#include "script/SceneGraphUtilImp.h"

namespace MRV2 {

void RegisterScriptKinds(CreatorTable& table) {
  table.Set(Kind::ScriptEngine, &MakeElement<ScriptEngineImp>);
  table.Set(Kind::SceneGraphUtil, &MakeElement<SceneGraphUtilImp>);
  table.Set(Kind::SceneGraphScript, &MakeElement<SceneGraphScriptImp>);
}

}  // namespace MRV2
