// Registration orders 429-434: Player, NetClient and network methods, with
// the function "NetClient" at 430.
#include "script/SceneBindingRows.h"
#include "script/SceneScriptOps.h"

namespace MRV2 {

namespace {

int NetClient(ScriptSelection* selection, Arguments*) {
  SelectElement(selection, true, InstanceMadeWhenMissing(Kind::NetClient));
  return 0;
}

}  // namespace

void RegisterNetworkMethods(ScriptEngine* engine) {
  RegisterRows(engine, {
                           // 429: Player method.
                           FunctionRow("NetClient", "", &NetClient),
                           // 431-434: NetClient methods and the Node method
                           // "LinkToNetClient" at 432.
                       });
}

}  // namespace MRV2
