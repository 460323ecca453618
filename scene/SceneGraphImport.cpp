// SceneGraphImp: sub-scenes, importing and merging scenes.
#include "scene/SceneGraphImp.h"

#include <new>

#include "core/ElementContainerImp.h"
#include "scene/SceneGraphHelpers.h"

namespace MRV2 {

using namespace SceneGraphParts;

// ---- Sub-scenes, import and merge -------------------------------------------

int SceneGraphImp::AddSubScene(SceneGraph* graph) {
  // Null and a graph already listed are both ignored, so repeated calls leave one entry, and the
  // result is 0 in every case.
  if (graph && !ListHolds(Kind::SceneGraph, graph)) AppendToList(Kind::SceneGraph, graph);
  return 0;
}

// Loads the file into a graph of its own, then merges that graph with copy 0, so its elements are
// adopted rather than cloned. Returns 1 when the graph cannot be created and Load's own code when
// loading fails; in both cases rootOut is not written, because only MergeScene touches it.
int SceneGraphImp::ImportScene(const char* path, Node** rootOut) {
  Ref<SceneGraph> imported(static_cast<SceneGraph*>(mCore->Create(Kind::SceneGraph, 0)));
  if (!imported) return 1;
  // Load takes no arguments, so the request handler and the file name have to be in place before
  // it is called.
  imported->SetBitmapRequestHandler(mRequestHandler, mRequestData);
  imported->SetFileName(path);
  int result = imported->Load();
  if (result != 0) {
    // The import is a load into this graph: one past its limits leaves
    // this graph's load past them too.
    if (SceneGraphImp* load = SceneGraphImpOf(imported.get()); load && load->LoadOverLimit()) mLoadBudget.Refuse();
    return result;
  }
  MergeScene(imported.get(), 0, rootOut);
  AddSubScene(imported.get());
  mSceneChanged = 1;
  return 0;
}

// A nonzero copy clones the source's tree; zero lists the source's own elements here as well. A
// null source or this graph itself merges nothing and still returns 0 with a null root. Running
// out of memory returns 1, and rootOut then keeps the null written at the start.
int SceneGraphImp::MergeScene(SceneGraph* source, int copy, Node** rootOut) {
  if (rootOut) *rootOut = nullptr;
  Node* root = nullptr;
  // Only the meshes this merge adds can make a walking body current.
  const int64_t meshesBefore = ListCount(Kind::Mesh);
  // Has to be taken before anything is appended, since the marks are list lengths. With 10 nodes
  // before the merge and 14 after it, TakeOutCopy treats indices 10 to 13 as the copy's.
  const CopyMarks marks = MarkCopy();
  // Elements that cannot be made (made without throwing) refuse this
  // budget: a copy that misses a piece is taken out again.
  LoadBudget memory;
  LoadBudget::Scope memoryScope(&memory);
  try {
    std::vector<Mesh*> added;
    if (source && source != this) root = copy ? CloneSceneTree(source, &added) : AdoptSceneLists(source, &added);
    // A refusal only sets a state on the budget while the copying runs on, so it is turned into an
    // exception here; both kinds of shortage then go through the one handler below.
    if (memory.Refused()) throw std::bad_alloc();
    mSceneChanged = 1;
    if (auto* cache = KindCastAs<GroupCache>(mCore->GetInstance(Kind::GroupCache))) cache->Invalidate(4);
    // Comes after the refusal check, so a copy already known to miss a piece is not searched for a
    // body.
    ChoosePhysicsAmong(added, meshesBefore);
  } catch (const std::bad_alloc&) {
    // Only clones are taken out. Adopted elements belong to the source graph too, and those
    // already appended stay listed.
    if (copy) TakeOutCopy(marks);
    RequestRedraw(2, 0);
    return 1;
  }
  if (rootOut) *rootOut = root;
  RequestRedraw(2, 0);
  return 0;
}

// The counts are stored in the order of kCopiedKinds, and TakeOutCopy reads them back by the same
// index.
SceneGraphImp::CopyMarks SceneGraphImp::MarkCopy() {
  CopyMarks marks;
  for (size_t i = 0; i < std::size(kCopiedKinds); ++i) marks.count[i] = ListCount(kCopiedKinds[i]);
  return marks;
}

// Works in two stages: it first gathers references to everything past the marks, then removes it.
// Running out of memory while gathering therefore leaves the lists as they were, and the marks are
// not read against lists that are already shrinking.
void SceneGraphImp::TakeOutCopy(const CopyMarks& marks) noexcept {
  try {
    // Only a merge appends to these lists while it runs: what stands past
    // the marks is the copy's, whether or not it came to hang in its tree.
    std::vector<ElementRefs> copied(std::size(kCopiedKinds));
    for (size_t i = 0; i < std::size(kCopiedKinds); ++i) {
      // Kinds that have not grown are skipped before the snapshot, which spares memory at a moment
      // when it is short.
      if (ListCount(kCopiedKinds[i]) <= marks.count[i]) continue;
      ElementRefs all = Snapshot(kCopiedKinds[i]);
      // Checked against the snapshot's own size, because the iterator sum below must not go past
      // its end.
      if (static_cast<int64_t>(all.size()) > marks.count[i])
        copied[i].assign(all.begin() + static_cast<std::ptrdiff_t>(marks.count[i]), all.end());
    }
    RemovalRound round(this);
    // Entry 0 is cast to Node, so kCopiedKinds must begin with the node kind. The references in
    // copied keep the other elements alive while the trees go, so the second loop still has valid
    // pointers.
    for (const Ref<Element>& node : copied[0]) RemoveNodeTree(static_cast<Node*>(node.get()));
    for (size_t i = 1; i < std::size(kCopiedKinds); ++i)
      for (const Ref<Element>& element : copied[i]) DestroyElement(element.get());
  } catch (const std::bad_alloc&) {
    // What could not be taken out stays, apart from the scene's tree, until
    // the scene is emptied.
  }
}

// Appends the source's elements to this graph's lists without changing the source's lists, so both
// graphs name the same objects. The returned root is the source's own root, not a new node.
Node* SceneGraphImp::AdoptSceneLists(SceneGraph* source, std::vector<Mesh*>* added) {
  for (int kind : {Kind::Node, Kind::Mesh, Kind::Light, Kind::Camera, Kind::DiscreteLOD}) {
    // The elements are collected first and the source's iterator is released before anything is
    // appended here.
    ElementRefs elements;
    if (Iterator* it = source->GetList(kind, IteratorType::Read)) {
      for (it->First(); !it->IsEnd(); it->Next())
        if (Element* element = Current(it)) elements.emplace_back(element);
      source->ReleaseList(kind, &it);
    }
    // A mesh goes into added only when its append returned 0, so the later search for a body looks
    // at newly listed meshes alone.
    for (const Ref<Element>& element : elements)
      if (AppendToList(kind, element.get()) == 0 && kind == Kind::Mesh)
        added->push_back(static_cast<Mesh*>(element.get()));
  }
  return source->GetSceneRoot();
}

// Runs in two passes: the first clones the nodes, the second makes new instances of what hangs on
// them. Camera targets and vertex segments may refer to a node anywhere in the tree, so all the
// clones must exist before such a reference is resolved. Returns null when the source has no root
// or the root cannot be cloned.
Node* SceneGraphImp::CloneSceneTree(SceneGraph* source, std::vector<Mesh*>* added) {
  Node* sourceRoot = source->GetSceneRoot();
  if (!sourceRoot) return nullptr;

  // Clone the tree depth first in child order; remember which clone stands
  // for which source node, so references are resolved within this merge
  // only.
  std::vector<std::pair<Ref<Node>, Ref<Node>>> pairs;  // source, clone
  std::unordered_map<Node*, Node*> cloneOf;
  std::vector<std::pair<Node*, Node*>> pending{{sourceRoot, nullptr}};  // source, clone parent
  while (!pending.empty()) {
    Node* const from = pending.back().first;
    Node* const parent = pending.back().second;
    pending.pop_back();
    // A node reached through two parents is cloned once, under the parent visited first. The check
    // also ends the walk if the links form a circle.
    if (cloneOf.count(from)) continue;
    Ref<Node> clone(from->Clone(parent));
    // Children are pushed only further down, so a node without a clone is left out together with
    // whatever is reached through it alone.
    if (!clone) continue;
    AppendToList(Kind::Node, clone.get());
    cloneOf[from] = clone.get();
    // The pairs hold references to both nodes until the function returns, which keeps the bare
    // pointers in cloneOf valid during the second pass.
    pairs.emplace_back(Ref<Node>(from), clone);
    const ElementRefs children = HeldElements(from->GetChildNodes(IteratorType::Read),
                                              [&](Iterator** it) { from->ReleaseChildNodes(it); });
    // The stack hands back the last entry first, so children are pushed in reverse: A, B, C go on
    // as C, B, A, and A is cloned first.
    for (auto child = children.rbegin(); child != children.rend(); ++child)
      if (auto* node = KindCastAs<Node>(child->get())) pending.emplace_back(node, clone.get());
  }
  if (pairs.empty()) return nullptr;
  // Gives null for a null node and for one outside the cloned tree, so a copy never refers back to
  // a node of the source.
  auto cloneFor = [&cloneOf](Node* node) -> Node* {
    auto found = cloneOf.find(node);
    return found == cloneOf.end() ? nullptr : found->second;
  };

  for (const auto& [from, clone] : pairs) {
    Node* source = from.get();
    const ElementRefs attached =
        HeldElements(source->GetElements(IteratorType::Read), [&](Iterator** it) { source->ReleaseElements(it); });
    for (const Ref<Element>& element : attached) {
      const int kind = element->GetKind();
      // Elements of other kinds are not carried over. An element attached to two nodes gets one
      // instance for each of them.
      if (kind != Kind::Mesh && kind != Kind::Camera && kind != Kind::Light && kind != Kind::DiscreteLOD) continue;
      Ref<Element> instance(mCore->Create(kind, 0));
      if (!instance || AppendToList(kind, instance.get()) != 0) continue;
      CopyNameAndFlags(element.get(), instance.get());
      if (kind == Kind::Mesh) {
        auto* mesh = static_cast<Mesh*>(instance.get());
        added->push_back(mesh);
        mesh->SetArgument(element->GetArgument());
        auto* source = static_cast<Mesh*>(element.get());
        InstanceMeshFrames(source, mesh, cloneFor);
        // The copy keeps the source's radius: the bounding sphere is shared.
        mesh->SetBoundingSphere(source->GetBoundingSphere());
        mesh->SetNode(clone.get());
        ClonePhysics(source, mesh, clone.get());
      } else if (kind == Kind::Camera) {
        auto* from = static_cast<Camera*>(element.get());
        auto* camera = static_cast<Camera*>(instance.get());
        ShareFrames(from, camera);
        for (int which = 0; which <= 9; ++which) {
          // A parameter the source camera does not report is skipped, leaving the new camera's own
          // value in place.
          float value = 0;
          if (from->GetCameraParameter(which, &value)) camera->SetCameraParameter(which, value);
        }
        camera->SetCameraMovableValue(from->GetCameraMovableValue());
        camera->SetCameraTarget(cloneFor(from->GetCameraTarget()));
        camera->SetNode(clone.get());
      } else if (kind == Kind::Light) {
        ShareFrames(element.get(), instance.get());
        static_cast<Light*>(instance.get())->SetNode(clone.get());
      } else {
        auto* from = static_cast<DiscreteLOD*>(element.get());
        auto* lod = static_cast<DiscreteLOD*>(instance.get());
        // The ranges are appended in their stored order. The read iterator is released even when
        // no edit iterator could be had.
        Iterator* read = from->GetRanges(IteratorType::Read);
        if (read) {
          Iterator* write = lod->GetRanges(IteratorType::Edit);
          if (write) {
            for (read->First(); !read->IsEnd(); read->Next()) write->Append(read->GetCurrent());
            lod->ReleaseRanges(&write);
          }
          from->ReleaseRanges(&read);
        }
        lod->SetNode(clone.get());
      }
    }
  }
  // The root was the only entry when the walk began, so its clone is the first pair.
  return pairs.front().second.get();
}

namespace {

/// Copies the 25 walking parameters of from into to through the setters.
void CopyPhysicsParameters(Physics* from, Physics* to) {
  using Get = float (Physics::*)();
  using Set = void (Physics::*)(float);
  // Ten rows here, thirteen in kSecond and the separate MoveFree and JumpDelay calls make up the
  // 25. The pointer types accept float getters and setters only, so a parameter of another type
  // needs a call of its own below.
  static const std::pair<Get, Set> kFirst[] = {
      {&Physics::GetGravityForce, &Physics::SetGravityForce},   {&Physics::GetMoveSpeed, &Physics::SetMoveSpeed},
      {&Physics::GetFriction, &Physics::SetFriction},           {&Physics::GetMass, &Physics::SetMass},
      {&Physics::GetBounce, &Physics::SetBounce},               {&Physics::GetAirResistance, &Physics::SetAirResistance},
      {&Physics::GetGripThreshold, &Physics::SetGripThreshold}, {&Physics::GetGripFaceAngle, &Physics::SetGripFaceAngle},
      {&Physics::GetAngleToFace, &Physics::SetAngleToFace},     {&Physics::GetAngleToGrip, &Physics::SetAngleToGrip}};
  static const std::pair<Get, Set> kSecond[] = {
      {&Physics::GetJumpUpForce, &Physics::SetJumpUpForce},
      {&Physics::GetJumpScalar, &Physics::SetJumpScalar},
      {&Physics::GetAirControlFactor, &Physics::SetAirControlFactor},
      {&Physics::GetJumpEnableAngle, &Physics::SetJumpEnableAngle},
      {&Physics::GetMoveEnableAngle, &Physics::SetMoveEnableAngle},
      {&Physics::GetBorderSize, &Physics::SetBorderSize},
      {&Physics::GetCacheFactor, &Physics::SetCacheFactor},
      {&Physics::GetRotateMaxSpeed, &Physics::SetRotateMaxSpeed},
      {&Physics::GetRotateQuadratic, &Physics::SetRotateQuadratic},
      {&Physics::GetRotateLinear, &Physics::SetRotateLinear},
      {&Physics::GetRotateDamping, &Physics::SetRotateDamping},
      {&Physics::GetRotXDeltaMouse, &Physics::SetRotXDeltaMouse},
      {&Physics::GetRotYDeltaMouse, &Physics::SetRotYDeltaMouse}};
  for (const auto& [get, set] : kFirst) (to->*set)((from->*get)());
  to->SetMoveFree(from->GetMoveFree());
  for (const auto& [get, set] : kSecond) (to->*set)((from->*get)());
  to->SetJumpDelay(from->GetJumpDelay());
}

}  // namespace

// The body sits in attachment slot 1, the same slot MakeBodyCurrent reads. The target gets a new
// body with the same parameters, bound to the cloned node; a source without a body leaves the
// target without one.
void SceneGraphImp::ClonePhysics(Mesh* source, Mesh* target, Node* node) {
  auto* from = KindCastAs<Physics>(source->GetAttachment(1));
  if (!from) return;
  Ref<Physics> physics(KindCastAs<Physics>(mCore->Create(Kind::Physics, 0)));
  if (!physics) return;
  CopyPhysicsParameters(from, physics.get());
  target->SetAttachment(1, physics.get());
  physics->SetNode(node);
}

// The first pass only looks for a world-space segment. One is enough to rebuild the whole mesh: if
// the second of three frames has such a segment, all three frames are made anew.
template <class CloneFor>
void SceneGraphImp::InstanceMeshFrames(Mesh* source, Mesh* target, const CloneFor& cloneFor) {
  // A mesh whose segments are baked in world space needs segments of its
  // own, placed by the cloned nodes; every other mesh shares its frames.
  bool worldSpace = false;
  ElementRefs frames;
  if (auto* animatable = InterfaceOf<Animatable>(source))
    frames = HeldElements(animatable->GetFrames(IteratorType::Read),
                          [&](Iterator** it) { animatable->ReleaseFrames(it); });
  for (const Ref<Element>& element : frames) {
    auto* frame = KindCastAs<MeshFrame>(element.get());
    if (!frame || worldSpace) continue;
    if (Iterator* it = frame->GetFaceSegments(IteratorType::Read)) {
      for (it->First(); !it->IsEnd(); it->Next())
        if (auto* segment = KindCastAs<FaceSegment>(Current(it)); segment && segment->GetWorldSpace()) worldSpace = true;
      frame->ReleaseFaceSegments(&it);
    }
  }
  if (!worldSpace) {
    // Source and target hold the same frame objects from here on, so a change to a frame shows in
    // both meshes.
    for (const Ref<Element>& frame : frames) AppendFrame(target, frame.get());
    return;
  }
  for (const Ref<Element>& element : frames) {
    auto* frame = KindCastAs<MeshFrame>(element.get());
    if (!frame) continue;
    Ref<MeshFrame> newFrame(static_cast<MeshFrame*>(mCore->Create(Kind::MeshFrame, 0)));
    if (!newFrame) continue;
    const ElementRefs segments =
        HeldElements(frame->GetFaceSegments(IteratorType::Read), [&](Iterator** it) { frame->ReleaseFaceSegments(it); });
    Iterator* newSegments = newFrame->GetFaceSegments(IteratorType::Edit);
    for (const Ref<Element>& segmentElement : segments) {
      auto* segment = KindCastAs<FaceSegment>(segmentElement.get());
      if (!segment) continue;
      Ref<FaceSegment> copy(static_cast<FaceSegment*>(mCore->Create(Kind::FaceSegment, 0)));
      if (!copy) continue;
      // The segment object is new, but it is given the source's arrays and material; only the node
      // references further down have to differ.
      copy->SetFaceArray(segment->GetFaceArray());
      copy->SetColorArray(segment->GetColorArray());
      copy->SetMaterial(segment->GetMaterial());
      copy->SetSrcBlend(segment->GetSrcBlend());
      copy->SetDestBlend(segment->GetDestBlend());
      copy->SetColorOperation(segment->GetColorOperation());
      // Keeping the flag makes a later clone of this copy take the same path again.
      copy->SetWorldSpace(segment->GetWorldSpace());
      if (Iterator* read = segment->GetTextureFragments(IteratorType::Read)) {
        if (Iterator* write = copy->GetTextureFragments(IteratorType::Edit)) {
          for (read->First(); !read->IsEnd(); read->Next()) write->Append(read->GetCurrent());
          copy->ReleaseTextureFragments(&write);
        }
        segment->ReleaseTextureFragments(&read);
      }
      const ElementRefs vertexSegments = HeldElements(segment->GetVertexSegments(IteratorType::Read),
                                                      [&](Iterator** it) { segment->ReleaseVertexSegments(it); });
      if (Iterator* write = copy->GetVertexSegments(IteratorType::Edit)) {
        for (const Ref<Element>& vertexElement : vertexSegments) {
          auto* vertices = KindCastAs<VertexSegment>(vertexElement.get());
          if (!vertices) continue;
          // A vertex segment names the node that places it, so one object could not serve both the
          // source node and its clone.
          Ref<VertexSegment> newVertices(static_cast<VertexSegment*>(mCore->Create(Kind::VertexSegment, 0)));
          if (!newVertices) continue;
          newVertices->SetPositionArray(vertices->GetPositionArray());
          newVertices->SetNormalArray(vertices->GetNormalArray());
          newVertices->SetNode(cloneFor(vertices->GetNode()));
          write->Append(static_cast<Element*>(newVertices.get()));
        }
        copy->ReleaseVertexSegments(&write);
      }
      if (newSegments) newSegments->Append(static_cast<Element*>(copy.get()));
    }
    // The edit is closed before the frame is handed to the target mesh.
    if (newSegments) newFrame->ReleaseFaceSegments(&newSegments);
    AppendFrame(target, newFrame.get());
  }
}

namespace {

/// Makes mesh's walking body current when it has one and a node. True when
/// it did.
bool MakeBodyCurrent(SceneGraph* scene, Mesh* mesh) {
  // A null mesh is accepted because the caller passes on the result of a cast that may fail.
  auto* physics = mesh ? KindCastAs<Physics>(mesh->GetAttachment(1)) : nullptr;
  Node* node = physics ? mesh->GetNode() : nullptr;
  if (!node) return false;
  // Binds the body to the mesh's present node before it becomes current.
  physics->SetNode(node);
  scene->SetCurrentPhysics(physics);
  return true;
}

}  // namespace

// A body that is already current is kept. Otherwise the first mesh in list order that has both a
// body and a node wins. mMeshesWithoutBody counts the leading meshes already searched in vain: at
// 40 with 50 meshes, only indices 40 to 49 are looked at. A negative count, or one beyond the
// list's length, starts again from 0.
void SceneGraphImp::ChoosePhysicsFromMeshes() {
  if (mCurrentPhysics) return;
  ElementRefs meshes = Snapshot(Kind::Mesh);
  // The leading meshes were searched already, and none can have got a body
  // since (see the declaration).
  const size_t searched = mMeshesWithoutBody >= 0 && static_cast<size_t>(mMeshesWithoutBody) <= meshes.size()
                              ? static_cast<size_t>(mMeshesWithoutBody)
                              : 0;
  for (size_t at = searched; at < meshes.size(); ++at)
    if (MakeBodyCurrent(this, KindCastAs<Mesh>(meshes[at].get()))) return;
  // Reached only when no mesh had a usable body, so the count never covers a mesh whose body was
  // chosen.
  mMeshesWithoutBody = static_cast<int64_t>(meshes.size());
}

// Spares a search of the whole list after a merge. If all 40 earlier meshes were searched and the
// merge added 3, only those 3 are tried, and the count then moves to 43.
void SceneGraphImp::ChoosePhysicsAmong(const std::vector<Mesh*>& added, int64_t meshesBefore) {
  if (mCurrentPhysics) return;
  // Unless the meshes before the merge were all searched, the whole list
  // is.
  const int64_t meshesAfter = meshesBefore + static_cast<int64_t>(added.size());
  // The second test makes sure that added accounts for everything past the mark; a list of any
  // other length falls back to the full search.
  if (mMeshesWithoutBody != meshesBefore || ListCount(Kind::Mesh) != meshesAfter) {
    ChoosePhysicsFromMeshes();
    return;
  }
  for (Mesh* mesh : added)
    if (MakeBodyCurrent(this, mesh)) return;
  mMeshesWithoutBody = meshesAfter;
}

// Lists not yet made, a kind out of range and a container that is not an ElementContainerImp all
// count as 0, so callers need no checks of their own.
int64_t SceneGraphImp::ListCount(int kind) {
  ElementContainer* list = (mKindLists && kind >= 0 && kind < kKindListCount) ? mKindLists[kind] : nullptr;
  ElementContainerImp* imp = ElementContainerImpOf(list);
  return imp ? imp->Count() : 0;
}

// ---- The page's total of merged content ---------------------------------------

int64_t SceneGraphImp::CopyPieces() {
  // Adds up the five kinds CloneSceneTree can append. Each element counts as one piece whatever
  // its size, and the sum covers the whole lists, not one merge.
  int64_t pieces = 0;
  for (int kind : {Kind::Node, Kind::Mesh, Kind::Camera, Kind::Light, Kind::DiscreteLOD}) pieces += ListCount(kind);
  return pieces;
}

bool SceneGraphImp::MergedPiecesFit(int64_t pieces, int64_t freed) const {
  // The same as merged total plus pieces less freed staying within the cap, but with pieces alone
  // on its side, so a huge count cannot overflow a sum. With a cap of 1000, 900 merged and 50
  // freed, up to 150 pieces fit.
  return pieces <= mMergedPiecesCap - mMergedPieces + freed;
}

// Repeated charges to one root add up. The total is raised only after the map entry is written, so
// a false return leaves it unchanged. A null root or a count of zero or less charges nothing and
// returns true.
bool SceneGraphImp::ChargeMergedRoot(Node* root, int64_t pieces) noexcept {
  if (!root || pieces <= 0) return true;
  try {
    auto& charge = mMergedCharges[root];
    // The reference keeps the node alive while it is charged, so its address, which is the map's
    // key, cannot pass to another node.
    if (!charge.first) charge.first = Ref<Element>(root);
    charge.second += pieces;
  } catch (const std::bad_alloc&) {
    return false;
  }
  mMergedPieces += pieces;
  return true;
}

// Accepts any node: one without a charge changes nothing, and a second call for the same node
// finds no entry, so a charge is given back only once.
void SceneGraphImp::CreditMergedRoot(Node* node) {
  auto found = mMergedCharges.find(node);
  if (found == mMergedCharges.end()) return;
  // The amount is read before the erase, which would leave found invalid.
  mMergedPieces -= found->second.second;
  // The node is held by its remover while it goes.
  mMergedCharges.erase(found);
}

int64_t SceneGraphImp::MergedChargeOf(Node* node) const {
  auto found = mMergedCharges.find(node);
  return found == mMergedCharges.end() ? 0 : found->second.second;
}

// Sums the charges of the node's descendants and leaves out its own. A node charged 10 with
// descendants charged 5 and 7 gives 12. With no charges at all the walk is skipped.
int64_t SceneGraphImp::MergedPiecesBelow(Node* node) {
  if (!node || mMergedCharges.empty()) return 0;
  int64_t pieces = 0;
  std::vector<Node*> pending{node};
  // Without this set a node with two parents would be counted twice, and a circle of links would
  // never end.
  std::unordered_set<Node*> seen{node};
  while (!pending.empty()) {
    Node* at = pending.back();
    pending.pop_back();
    if (at != node) pieces += MergedChargeOf(at);
    if (Iterator* it = at->GetChildNodes(IteratorType::Read)) {
      for (it->First(); !it->IsEnd(); it->Next())
        if (auto* child = KindCastAs<Node>(Current(it)); child && seen.insert(child).second) pending.push_back(child);
      at->ReleaseChildNodes(&it);
    }
  }
  return pieces;
}

}  // namespace MRV2
