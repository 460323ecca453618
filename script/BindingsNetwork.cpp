// Registration orders 429-434: Player, NetClient and network methods, with
// the function "NetClient" at 430.
#include "core/Core.h"
#include "scene/Node.h"
#include "script/SceneBindingRows.h"
#include "script/SceneScriptOps.h"
#include "viewer/NetClient.h"

namespace MRV2 {

namespace {

int SelectNetClient(ScriptSelection* selection, Arguments*) {
  SelectElement(selection, true, InstanceMadeWhenMissing(Kind::NetClient));
  return 0;
}

/// The node becomes the local player's node the multi-user client reports;
/// nothing without the client.
int LinkToNetClient(Element* element, Arguments*) {
  Core* core = CurrentCore();
  auto* client = core ? KindCastAs<NetClient>(core->GetInstance(Kind::NetClient)) : nullptr;
  auto* node = KindCastAs<Node>(element);
  if (client && node) client->SetPlayerNode(node);
  return 0;
}

}  // namespace

void RegisterNetworkMethods(ScriptEngine* engine) {
  RegisterRows(engine, {
                           // 429: Player method.
                           FunctionRow("NetClient", "", &SelectNetClient),
                           // 431: the NetClient method "SetPlayerName".
                           MethodRow("LinkToNetClient", "", Kind::Node, &LinkToNetClient),
                           // 433-434: "ConnectToServer" and the next NetClient
                           // method.
                       });
}

}  // namespace MRV2
