/*
 * Gives a player a scene node and tells the page when that node comes and goes. CreateNode needs
 * the name set first and keeps the node it makes, which MovePlayerTo then places and turns.
 * DestroyNode fires its event, removes the node from the scene and lets go of it.
 */
#include "viewer/PlayerImp.h"

#include "core/Core.h"
#include "core/String.h"
#include "interfaces/EventManager.h"
#include "interfaces/SceneGraphUtil.h"
#include "scene/Node.h"
#include "scene/SceneGraph.h"

namespace MRV2 {

namespace {

constexpr int kOnPlayerCreate = 16;
constexpr int kOnPlayerDestroy = 17;

}  // namespace

int PlayerImp::Destroy() {
  // Runs while the name is still set, because the page event needs it. Without a scene graph it
  // returns early and keeps the node, which SetNode below then releases.
  DestroyNode();
  ReleaseAndClear(mName);
  SetNode(nullptr);
  delete this;
  return 0;
}

void* PlayerImp::GetInterface(int id) {
  if (id == Animatable::kInterfaceId) return static_cast<Animatable*>(this);
  if (id == Name::kInterfaceId) return static_cast<Name*>(this);
  return nullptr;
}

const char* PlayerImp::GetName() { return mName ? mName->GetText() : nullptr; }

int PlayerImp::SetName(const char* name) { return AssignString(mCore, &mName, name); }

int PlayerImp::SetNode(Node* node) {
  AssignCounted(mNode, node);
  return 0;
}

int PlayerImp::MovePlayerTo(float x, float y, float z, float rx, float ry, float rz) {
  if (!mNode) return 1;
  mNode->SetLocalPosition(-1, x, y, z);
  Ref<Element> util = Ref<Element>::Adopt(AcquireInstance(mCore, Kind::SceneGraphUtil, 0));
  if (auto* tools = KindCastAs<SceneGraphUtil>(util.get())) tools->SetRotation(mNode, rx, ry, rz);
  return 0;
}

int PlayerImp::CreateNode(String* nameOut) {
  // The caller's String is used as it is (its count is not touched); a
  // String of our own is made otherwise.
  Ref<String> made;
  if (!nameOut) made = Ref<String>(KindCastAs<String>(mCore->Create(Kind::String, 0)));
  String* scratch = nameOut ? nameOut : made.get();
  const char* playerName = GetName();
  if (!scratch || !playerName) return 1;
  Ref<Element> util = Ref<Element>::Adopt(AcquireInstance(mCore, Kind::SceneGraphUtil, 0));
  auto* tools = KindCastAs<SceneGraphUtil>(util.get());
  if (!tools) return 1;
  // For a player "Bob" the base name is "PlayerBob", which MakeUniqueName may alter; nameOut ends
  // up holding the name the node is created with.
  scratch->Set("Player");
  scratch->Append(playerName);
  tools->MakeUniqueName(scratch);
  Node* node = tools->CreateNode(mScene, scratch->GetText(), nullptr, 0, 0, 0, 0, 0, 0, 1);
  if (!node) return 1;
  SetNode(node);
  FirePageEvent(mCore, kOnPlayerCreate, {scratch->GetText(), playerName});
  return 0;
}

int PlayerImp::DestroyNode() {
  auto* scene = KindCastAs<SceneGraph>(mCore->GetInstance(Kind::SceneGraph));
  if (!scene) return 1;
  if (!mNode) return 0;
  // Holds the node through the event and the removal, even if mNode changes meanwhile.
  Ref<Node> node(mNode);
  Name* nodeName = InterfaceOf<Name>(node.get());
  if (nodeName && GetName()) FirePageEvent(mCore, kOnPlayerDestroy, {nodeName->GetName(), GetName()});
  const int result = scene->RemoveNode(node.get());
  // The player lets go of the node even when RemoveNode fails; its code is still returned.
  SetNode(nullptr);
  return result;
}

}  // namespace MRV2
