// Registration orders 429-434: Player, NetClient and network methods, with
// the function "NetClient" at 430 and the Node method "LinkToNetClient" at
// 432. A failed connection or name is no script error.
#include "core/Core.h"
#include "interfaces/NetClient.h"
#include "interfaces/Player.h"
#include "scene/Node.h"
#include "script/Arguments.h"
#include "script/SceneBindingRows.h"
#include "script/SceneScriptOps.h"
#include "script/Variant.h"

namespace MRV2 {

namespace {

/// The port a connection takes when the page names none.
constexpr int kDefaultServerPort = 9911;

/// Places and turns the player's node (degrees); redraw.
int MovePlayerTo(Element* element, Arguments* arguments) {
  if (auto* player = KindCastAs<Player>(element)) {
    float v[6];
    for (unsigned i = 0; i < 6; ++i) v[i] = arguments->GetArgument(i)->GetFloat(0.0f);
    player->MovePlayerTo(v[0], v[1], v[2], v[3], v[4], v[5]);
  }
  RequestSceneRedraw();
  return 0;
}

int SelectNetClient(ScriptSelection* selection, Arguments*) {
  SelectElement(selection, true, InstanceMadeWhenMissing(Kind::NetClient));
  return 0;
}

/// A missing name clears the player's name.
int SetPlayerName(Element* element, Arguments* arguments) {
  if (auto* client = KindCastAs<NetClient>(element)) client->SetPlayerName(arguments->GetArgument(0)->GetString(nullptr));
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

int ConnectToServer(Element* element, Arguments* arguments) {
  if (auto* client = KindCastAs<NetClient>(element))
    client->ConnectToServer(arguments->GetArgument(0)->GetString(nullptr),
                            arguments->GetArgument(1)->GetInteger(kDefaultServerPort));
  return 0;
}

int DisconnectFromServer(Element* element, Arguments*) {
  if (auto* client = KindCastAs<NetClient>(element)) client->DisconnectFromServer();
  return 0;
}

}  // namespace

void RegisterNetworkMethods(ScriptEngine* engine) {
  constexpr int K = Kind::NetClient;
  RegisterRows(engine, {
                           MethodRow("MovePlayerTo", "ffffff", Kind::Player, &MovePlayerTo),
                           FunctionRow("NetClient", "", &SelectNetClient),
                           MethodRow("SetPlayerName", "s", K, &SetPlayerName),
                           MethodRow("LinkToNetClient", "", Kind::Node, &LinkToNetClient),
                           MethodRow("ConnectToServer", "sn", K, &ConnectToServer),
                           MethodRow("DisconnectFromServer", "", K, &DisconnectFromServer),
                       });
}

}  // namespace MRV2
