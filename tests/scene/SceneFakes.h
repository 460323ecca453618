// Small stand-ins for the scene elements and run-time services the scene
// graph reaches, so its tests can watch what it calls. Each fake keeps only
// what the tests look at and writes its calls to CallLog().
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "core/Core.h"
#include "core/ElementContainer.h"
#include "core/ModuleContainer.h"
#include "core/PageMemory.h"
#include "core/Name.h"
#include "core/String.h"
#include "core/SystemTime.h"
#include "interfaces/DownloadModule.h"
#include "interfaces/GroupCache.h"
#include "interfaces/InputManager.h"
#include "interfaces/MessageModule.h"
#include "interfaces/NetClient.h"
#include "interfaces/Physics.h"
#include "interfaces/Selection.h"
#include "tests/scene/FakePhysicsParameters.h"
#include "scene/Animatable.h"
#include "scene/Animation.h"
#include "scene/Camera.h"
#include "scene/DiscreteLOD.h"
#include "scene/InterpolationManager.h"
#include "scene/LevelOfDetail.h"
#include "scene/Node.h"
#include "scene/ResourceIO.h"
#include "scene/SceneUpdatePhase.h"
#include "scene/Viewport.h"

namespace MRV2Test {

/// The calls the fakes saw, in order.
inline std::vector<std::string>& CallLog() {
  // A function-local static in an inline function, so every test file that includes this header
  // shares one log. Note only appends, so entries from an earlier test stay until the log is
  // cleared.
  static std::vector<std::string> log;
  return log;
}

// Entries follow the pattern "who.Method argument", for example "physics.Step 16". Tests compare
// the whole text, so a changed spelling here breaks them.
inline void Note(const std::string& text) { CallLog().push_back(text); }

/// A container made through the Core and held by the fake.
inline MRV2::ElementContainer* NewContainer(MRV2::Core* core) {
  // The count added below belongs to the caller, who gives it up with ReleaseAndClear. If the Core
  // makes no container the answer is null, which the Init methods turn into 1.
  auto* c = static_cast<MRV2::ElementContainer*>(core->Create(MRV2::Kind::ElementContainer, 0));
  if (c) c->AddRef();
  return c;
}

/// Moves self from the old node's attached elements to the new node's and
/// keeps a counted reference on the node, as scene elements do.
inline void MoveToNode(MRV2::Element* self, MRV2::Node*& slot, MRV2::Node* node) {
  using namespace MRV2;
  // The new node is taken before the old one is let go. When both are the same node its count
  // rises by one and falls by one, so it never reaches zero in between, and self is listed twice
  // and then once. A null node skips this step and only detaches.
  if (node) {
    node->AddRef();
    if (Iterator* it = node->GetElements(IteratorType::Edit)) {
      it->Append(self);
      node->ReleaseElements(&it);
    }
  }
  if (Node* old = slot) {
    if (Iterator* it = old->GetElements(IteratorType::Edit)) {
      // Removes the first entry for self and leaves the loop at once, so the iterator is not
      // advanced after the removal, and an entry appended a moment ago to the same node survives.
      for (it->First(); !it->IsEnd(); it->Next())
        if (it->GetCurrent() == self) {
          it->RemoveCurrent();
          break;
        }
      old->ReleaseElements(&it);
    }
    old->Release();
  }
  // Written last, since the code above still needs the old node from the slot.
  slot = node;
}

/// The Animatable and Name sides most scene elements share: a frame list,
/// flags and an own name that falls back to the node's.
template <class I>
class FakeCarried : public MRV2::ElementBase<I>, public MRV2::Animatable, public MRV2::Name {
public:
  explicit FakeCarried(MRV2::Core* core) : MRV2::ElementBase<I>(core) {}
  // Must succeed before frames can be used. Without a container GetFrames answers null and
  // ReleaseFrames does nothing.
  int Init() override {
    mFrames = NewContainer(this->mCore);
    return mFrames ? 0 : 1;
  }
  // Leaves the node's element list before the object goes, or the node would keep a pointer to
  // freed memory. Since this ends in delete this, a derived Destroy must release its own
  // references first and touch nothing after calling it.
  int Destroy() override {
    MRV2::ReleaseAndClear(mFrames);
    MRV2::ReleaseAndClear(mName);
    MoveToNode(this, mNode, nullptr);
    delete this;
    return 0;
  }
  void* GetInterface(int id) override {
    // The cast matters: with several base classes the Animatable part lies at another address than
    // the object, and a void pointer carries no type to correct that. Each id must be cast to
    // exactly the type its caller will read.
    if (id == MRV2::InterfaceId::Animatable) return static_cast<MRV2::Animatable*>(this);
    if (id == MRV2::InterfaceId::Name) {
      // Without an own name the node's Name interface is handed out, so an unnamed camera on a
      // node called "eye" answers "eye". A name set through that interface lands on the node, not
      // here. GetName called directly on this object has no such fallback and answers null.
      if (!mName && mNode) return mNode->GetInterface(id);
      return static_cast<MRV2::Name*>(this);
    }
    return nullptr;
  }
  MRV2::Node* NodeOf() { return mNode; }
  // Passing null detaches: the node's list entry and the counted reference both go.
  void AttachTo(MRV2::Node* node) { MoveToNode(this, mNode, node); }

  MRV2::Iterator* GetFrames(int mode) override { return mFrames ? mFrames->GetIterator(mode) : nullptr; }
  int ReleaseFrames(MRV2::Iterator** it) override {
    if (mFrames) mFrames->ReleaseIterator(it);
    return 0;
  }
  int GetCurrentFrame() override { return 0; }
  int SetCurrentFrame(int) override { return 0; }
  bool GetVisible() override { return mVisible; }
  int SetVisible(int flag) override {
    // Any nonzero flag is stored as true, so SetVisible(2) reads back as true.
    mVisible = flag != 0;
    return 0;
  }
  bool GetEnabled() override { return mEnabled; }
  int SetEnabled(int flag) override {
    mEnabled = flag != 0;
    return 0;
  }
  bool GetLocked() override { return false; }
  int SetLocked(int) override { return 0; }
  bool GetFrameOverride() override { return false; }
  int SetFrameOverride(int) override { return 0; }
  const char* GetName() override { return mName ? mName->GetText() : nullptr; }
  int SetName(const char* name) override { return MRV2::AssignString(this->mCore, &mName, name); }

protected:
  // Counted; made in Init and released in Destroy.
  MRV2::ElementContainer* mFrames = nullptr;
  // Null until SetName is first used, which is the state GetInterface takes as having no own name.
  MRV2::String* mName = nullptr;
  // Counted, and paired with an entry in that node's element list. Change it only through
  // MoveToNode, or the two fall out of step.
  MRV2::Node* mNode = nullptr;
  bool mVisible = true;
  bool mEnabled = true;
};

class FakeCamera final : public FakeCarried<MRV2::Camera> {
public:
  explicit FakeCamera(MRV2::Core* core) : FakeCarried(core) {}
  // The target is released first because the base call deletes the object.
  int Destroy() override {
    MRV2::ReleaseAndClear(mTarget);
    return FakeCarried::Destroy();
  }
  int GetKind() override { return MRV2::Kind::Camera; }
  MRV2::Node* GetNode() override { return mNode; }
  int SetNode(MRV2::Node* node) override {
    AttachTo(node);
    return 0;
  }
  MRV2::Node* GetCameraTarget() override { return mTarget; }
  int SetCameraTarget(MRV2::Node* node) override {
    // Unlike SetNode, this only counts the target; the camera is not entered in the target's
    // element list.
    MRV2::AssignCounted(mTarget, node);
    return 0;
  }
  bool GetCameraValue(int, int*) override { return false; }
  bool SetCameraValue(int, int) override { return false; }
  bool GetCameraParameter(int which, float* out) override {
    // Valid numbers are 1 to 9. For 0 or 10 the answer is false and the caller's variable keeps
    // its old value.
    if (which < 1 || which > 9) return false;
    *out = mParameters[which];
    return true;
  }
  bool SetCameraParameter(int which, float value) override {
    // The same limits as in the getter keep the write inside the array; a number outside them
    // changes nothing.
    if (which < 1 || which > 9) return false;
    mParameters[which] = value;
    return true;
  }
  bool Reserved18(int, int) override { return false; }
  bool Reserved19(int, int) override { return false; }
  bool GetCameraFlagA() override { return false; }
  int SetCameraFlagA(int) override { return 0; }
  bool GetCameraFlagB() override { return false; }
  int SetCameraFlagB(int) override { return 0; }
  int SetCameraMovableValue(int mode) override {
    mMovable = mode;
    return 0;
  }
  int GetCameraMovableValue() override { return mMovable; }
  int Navigate(int elapsedMs) override {
    Note("camera.Navigate " + std::to_string(elapsedMs));
    return 0;
  }

private:
  MRV2::Node* mTarget = nullptr;
  // Ten places so that numbers 1 to 9 index it directly; place 0 is never reached through the
  // accessors. All start at zero.
  float mParameters[10] = {};
  int mMovable = 1;
};

class FakeViewport final : public FakeCarried<MRV2::Viewport> {
public:
  explicit FakeViewport(MRV2::Core* core) : FakeCarried(core) {}
  int Destroy() override {
    // This is a second node reference besides the base's mNode, so it needs its own release before
    // the base deletes the object.
    MRV2::ReleaseAndClear(mPlacedBy);
    return FakeCarried::Destroy();
  }
  int GetKind() override { return MRV2::Kind::Viewport; }
  MRV2::Node* GetNode() override { return mPlacedBy; }
  int SetNode(MRV2::Node* node) override {
    // The viewport counts its node but does not join the node's element list. Because mNode is
    // untouched by this, the name lookup in GetInterface does not fall back to the placing node
    // either.
    MRV2::AssignCounted(mPlacedBy, node);
    return 0;
  }
  bool Reserved12() override { return false; }
  void Reserved13(int) override {}

private:
  MRV2::Node* mPlacedBy = nullptr;
};

class FakeLOD final : public FakeCarried<MRV2::DiscreteLOD>, public MRV2::LevelOfDetail, public MRV2::ResourceIO {
public:
  explicit FakeLOD(MRV2::Core* core) : FakeCarried(core) {}
  int GetKind() override { return MRV2::Kind::DiscreteLOD; }
  // Adds two interfaces and passes every other id to the base, which still answers for Animatable
  // and Name.
  void* GetInterface(int id) override {
    if (id == MRV2::InterfaceId::LevelOfDetail) return static_cast<MRV2::LevelOfDetail*>(this);
    if (id == MRV2::InterfaceId::ResourceIO) return static_cast<MRV2::ResourceIO*>(this);
    return FakeCarried::GetInterface(id);
  }
  MRV2::Node* GetNode() override { return mNode; }
  int SetNode(MRV2::Node* node) override {
    // Goes through AttachTo, so the node lists this element and a walk over the node's elements
    // can find it.
    AttachTo(node);
    return 0;
  }
  MRV2::Node* GetLevelRoot() override { return nullptr; }
  int SetLevelRoot(MRV2::Node*) override { return 0; }
  // Ranges and frames are one and the same container: an element appended through GetRanges also
  // appears through GetFrames.
  MRV2::Iterator* GetRanges(int mode) override { return mFrames ? mFrames->GetIterator(mode) : nullptr; }
  int ReleaseRanges(MRV2::Iterator** it) override { return ReleaseFrames(it); }
  // Only records that it was asked; the camera is ignored and no level changes.
  int SelectLevel(MRV2::Camera*) override {
    Note("lod.SelectLevel");
    return 0;
  }
  const char* GetResourcePath() override { return nullptr; }
  int SetResourcePath(const char*) override { return 0; }
  int LoadResource() override { return 0; }
  int UnloadResource() override {
    Note("lod.UnloadResource");
    return 0;
  }
};

class FakePhysics final : public FakePhysicsParameters {
public:
  explicit FakePhysics(MRV2::Core* core) : FakePhysicsParameters(core) {}
  int Destroy() override {
    // Only the counted node is held, so releasing it is all that is needed before the object
    // deletes itself.
    MRV2::ReleaseAndClear(mNode);
    delete this;
    return 0;
  }
  int GetKind() override { return MRV2::Kind::Physics; }
  MRV2::Node* GetNode() override { return mNode; }
  int SetNode(MRV2::Node* node) override {
    // Counted without an entry in the node's element list. Passing null drops the link.
    MRV2::AssignCounted(mNode, node);
    return 0;
  }
  int Step(unsigned elapsedMs) override {
    // The elapsed time goes into the log entry, so a test can check how much time was passed on as
    // well as the order of calls.
    Note("physics.Step " + std::to_string(elapsedMs));
    return 0;
  }
  int SyncFromNode() override {
    Note("physics.SyncFromNode");
    return 0;
  }

private:
  MRV2::Node* mNode = nullptr;
};

/// A per-Core service that clears its instance entry when it goes, as the
/// real services do.
template <class I>
class FakeService : public MRV2::ElementBase<I> {
public:
  explicit FakeService(MRV2::Core* core) : MRV2::ElementBase<I>(core) {}
  // The kind comes from the interface type and is also the key of the instance entry, so the two
  // cannot differ.
  int GetKind() override { return I::kKind; }
  int Destroy() override {
    // Clears the entry only if it points at this object. A second service of the same kind that
    // was never installed may go without wiping the installed one. It has to happen before the
    // delete, or the Core would hand out a freed pointer.
    if (this->mCore->GetInstance(I::kKind) == this) this->mCore->SetInstance(I::kKind, nullptr);
    Cleanup();
    delete this;
    return 0;
  }
  // Hook for derived services to release what they hold. Destroy calls it while the object is
  // still whole, so the override is reached; a call from the base destructor would not get there.
  virtual void Cleanup() {}
};

class FakeGroupCache final : public FakeService<MRV2::GroupCache> {
public:
  explicit FakeGroupCache(MRV2::Core* core) : FakeService(core) {}
  int Invalidate(int group) override {
    Note("groupcache.Invalidate " + std::to_string(group));
    // Hands back the number it was given, so the caller's use of the result can be checked too.
    return group;
  }
  int Rebuild(int, MRV2::SceneGraph*) override { return 0; }
  // No group ever exists here, so a caller has to cope with a null iterator.
  MRV2::Iterator* GetGroup(int, int, MRV2::SceneGraph*) override { return nullptr; }
  int ReleaseGroup(int, MRV2::Iterator**) override { return 0; }
  int Update(int step, MRV2::SceneGraph*) override {
    Note("groupcache.Update " + std::to_string(step));
    return 0;
  }
};

class FakeInterpolation final : public FakeService<MRV2::InterpolationManager> {
public:
  explicit FakeInterpolation(MRV2::Core* core) : FakeService(core) {}
  MRV2::Iterator* GetEntries(int) override { return nullptr; }
  int ReleaseEntries(MRV2::Iterator**) override { return 0; }
  int Update(int step) override {
    // Records the step only. GetEntries answers null, so there is nothing to advance.
    Note("interpolation.Update " + std::to_string(step));
    return 0;
  }
};

class FakeNetClient final : public FakeService<MRV2::NetClient> {
public:
  explicit FakeNetClient(MRV2::Core* core) : FakeService(core) {}
  int Update() override {
    Note("netclient.Update");
    return 0;
  }
  const char* GetPlayerName() override { return nullptr; }
  int SetPlayerName(const char*) override { return 0; }
  MRV2::Node* GetPlayerNode() override { return nullptr; }
  int SetPlayerNode(MRV2::Node*) override { return 0; }
  MRV2::Element* GetLinkedElement() override { return nullptr; }
  int SetLinkedElement(MRV2::Element*) override { return 0; }
  int ConnectToServer(const char*, int) override { return 1; }
  int DisconnectFromServer() override { return 0; }
};

/// A selection whose settings are all fixed at zero; its entries and
/// update are the test's.
class InertSelection : public FakeService<MRV2::Selection> {
public:
  // Setters discard their values and getters stay at zero, so a setting written here cannot be
  // read back. AddEntry and RemoveEntry work on whatever list a derived class returns from
  // GetEntries.
  explicit InertSelection(MRV2::Core* core) : FakeService(core) {}
  void SetRotationFactorX(float) override {}
  float GetRotationFactorX() override { return 0; }
  void SetRotationFactorY(float) override {}
  float GetRotationFactorY() override { return 0; }
  void SetRotationFactorZ(float) override {}
  float GetRotationFactorZ() override { return 0; }
  void SetSelectionMinX(float) override {}
  float GetSelectionMinX() override { return 0; }
  void SetSelectionMaxX(float) override {}
  float GetSelectionMaxX() override { return 0; }
  void SetSelectionMinY(float) override {}
  float GetSelectionMinY() override { return 0; }
  void SetSelectionMaxY(float) override {}
  float GetSelectionMaxY() override { return 0; }
  void SetSelectionMinZ(float) override {}
  float GetSelectionMinZ() override { return 0; }
  void SetSelectionMaxZ(float) override {}
  float GetSelectionMaxZ() override { return 0; }
  void SetSelectionMoveDirectionX(int) override {}
  int GetSelectionMoveDirectionX() override { return 0; }
  void SetSelectionMoveDirectionY(int) override {}
  int GetSelectionMoveDirectionY() override { return 0; }
  void SetSelectionMoveDirectionZ(int) override {}
  int GetSelectionMoveDirectionZ() override { return 0; }
  void SetSelectionMouseKeyMode(int, int) override {}
  int GetSelectionMouseKeyMode(int) override { return 0; }
  /// Walks the test's entries: appends element unless one holds it.
  int AddEntry(MRV2::Element* element) override {
    // A null element never opens the list. A null iterator ends the call with 1 and needs no
    // release.
    MRV2::Iterator* it = element ? GetEntries(MRV2::IteratorType::Edit) : nullptr;
    if (!it) return 1;
    bool present = false;
    for (it->First(); !it->IsEnd() && !present; it->Next()) present = it->GetCurrent() == element;
    // A duplicate answers 1 and leaves the list as it was; otherwise the answer is that of Append.
    // With entries A and B, adding B changes nothing, while adding C appends it.
    const int result = present ? 1 : it->Append(element);
    ReleaseEntries(&it);
    return result;
  }
  /// Walks the test's entries: removes the first holding element.
  int RemoveEntry(MRV2::Element* element) override {
    MRV2::Iterator* it = element ? GetEntries(MRV2::IteratorType::Edit) : nullptr;
    if (!it) return 1;
    // Stays 1 when the element is not found. The loop ends once a removal answers 0, so a later
    // duplicate stays in the list.
    int result = 1;
    for (it->First(); !it->IsEnd() && result != 0; it->Next())
      if (it->GetCurrent() == element) result = it->RemoveCurrent();
    // Reached on both outcomes, so each edit iterator that was opened is given back.
    ReleaseEntries(&it);
    return result;
  }
};

class FakeSelection final : public InertSelection {
public:
  explicit FakeSelection(MRV2::Core* core) : InertSelection(core) {}
  int Update() override {
    Note("selection.Update");
    return 0;
  }
  // With no entry list, the inherited AddEntry and RemoveEntry both answer 1 and change nothing.
  MRV2::Iterator* GetEntries(int) override { return nullptr; }
  int ReleaseEntries(MRV2::Iterator**) override { return 0; }
};

class FakeInputManager final : public FakeService<MRV2::InputManager> {
public:
  explicit FakeInputManager(MRV2::Core* core) : FakeService(core) {}
  int Init() override {
    // Made in Init and not in the constructor so that a failure can be reported as 1.
    mListeners = NewContainer(mCore);
    return mListeners ? 0 : 1;
  }
  // Runs from the service's Destroy, just before the object is deleted.
  void Cleanup() override { MRV2::ReleaseAndClear(mListeners); }
  void SetMouse(MRV2::Mouse*) override {}
  MRV2::Mouse* GetMouse() override { return nullptr; }
  void SetKeyboard(MRV2::Keyboard*) override {}
  MRV2::Keyboard* GetKeyboard() override { return nullptr; }
  // Uses the container unchecked, so it may be called only after a successful Init and before
  // Cleanup.
  MRV2::Iterator* GetListeners(int mode) override { return mListeners->GetIterator(mode); }
  int ReleaseListeners(MRV2::Iterator** it) override { return mListeners->ReleaseIterator(it); }

private:
  MRV2::ElementContainer* mListeners = nullptr;
};

/// A clock that moves on by a fixed step each time it is updated.
class FakeClock final : public FakeService<MRV2::SystemTime> {
public:
  explicit FakeClock(MRV2::Core* core) : FakeService(core) {}
  // Zero until a test sets it, so by default the clock stands still however often it is updated.
  int stepMs = 0;
  // Milliseconds since the fake day began. A test may set it directly to jump to a given time.
  int now = 0;
  void Update() override { now += stepMs; }
  int GetYear() override { return 2024; }
  void SetYear(int) override {}
  int GetMonth() override { return 1; }
  void SetMonth(int) override {}
  int GetDay() override { return 1; }
  void SetDay(int) override {}
  // The time getters split the one millisecond count: 3723004 gives hour 1, minute 62 % 60 = 2,
  // second 3723 % 60 = 3 and 4 milliseconds. Hours do not wrap and the date is fixed, so 86400000
  // reads as hour 24 of the same day.
  int GetHour() override { return now / 3600000; }
  void SetHour(int) override {}
  int GetMinute() override { return now / 60000 % 60; }
  void SetMinute(int) override {}
  int GetSecond() override { return now / 1000 % 60; }
  void SetSecond(int) override {}
  int GetMilliseconds() override { return now % 1000; }
  void SetMilliseconds(int) override {}
};

/// An element of an update-phase list.
class FakePhaseHook final : public MRV2::ElementBase<MRV2::Element>, public MRV2::SceneUpdatePhase {
public:
  // The name starts each log entry, so several hooks in one list can be told apart and their order
  // checked.
  FakePhaseHook(MRV2::Core* core, std::string name) : ElementBase(core), mName(std::move(name)) {}
  // The kind says nothing about the purpose; a caller recognises the hook by asking for the
  // SceneUpdatePhase interface.
  int GetKind() override { return MRV2::Kind::Void; }
  void* GetInterface(int id) override {
    return id == MRV2::InterfaceId::SceneUpdatePhase ? static_cast<MRV2::SceneUpdatePhase*>(this) : nullptr;
  }
  // The step is logged here but not in OnUpdateDone, so the two calls leave different entries,
  // such as "a.OnUpdate 3" and "a.OnUpdateDone".
  void OnUpdate(int step) override { Note(mName + ".OnUpdate " + std::to_string(step)); }
  void OnUpdateDone() override { Note(mName + ".OnUpdateDone"); }

private:
  std::string mName;
};

/// An Animation that only reports its updates.
class FakeAnimation final : public MRV2::ElementBase<MRV2::Animation> {
public:
  explicit FakeAnimation(MRV2::Core* core) : ElementBase(core) {}
  int GetKind() override { return MRV2::Kind::Animation; }
  bool Play() override { return false; }
  bool Stop() override { return true; }
  int Reset() override { return 0; }
  // Reports playing at all times; Play, Stop and Reset do not change it.
  bool IsPlaying() override { return true; }
  int SetLoopStartFrame(int) override { return 0; }
  int GetLoopStartFrame() override { return 0; }
  int SetLoopStopFrame(int) override { return 0; }
  int GetLoopStopFrame() override { return 0; }
  int SetLoopCount(int) override { return 0; }
  int GetLoopCount() override { return -1; }
  // Answers the rate it was given but does not keep it; GetFrameRate stays at 30.
  int SetFrameRate(int rate) override { return rate; }
  int GetFrameRate() override { return 30; }
  int SetFrame(int) override { return 0; }
  int GetFrame() override { return 0; }
  // Logs the milliseconds it receives and moves no frame, so GetFrame still answers 0 afterwards.
  int Update(int ms) override {
    Note("animation.Update " + std::to_string(ms));
    return 0;
  }
};

class FakeDownloadModule final : public FakeService<MRV2::DownloadModule> {
public:
  explicit FakeDownloadModule(MRV2::Core* core) : FakeService(core) {}
  // Set by the test and returned by RequestContent, to steer what the caller does next.
  int answer = 0;
  bool Enqueue(MRV2::DownloadItem*) override { return false; }
  int Cancel() override { return 0; }
  int ShowProgressBar(int) override { return 0; }
  int SetDownloadText(const char*) override { return 0; }
  int AttachScene(MRV2::SceneGraph*) override { return 0; }
  int RequestContent(MRV2::Node* node) override {
    // The path is appended as a C string, so the node must have an external resource path; null is
    // not allowed here.
    Note(std::string("download.RequestContent ") + node->GetExternalResourcePath());
    return answer;
  }
};

class FakeMessageModule final : public FakeService<MRV2::MessageModule> {
public:
  explicit FakeMessageModule(MRV2::Core* core) : FakeService(core) {}
  intptr_t SendMessage(unsigned msg, uintptr_t wParam, intptr_t) override {
    Note("message.Send " + std::to_string(msg));
    // The log holds only the message number. This keeps the first parameter of the latest
    // SendMessage, so read it before another message is sent. PostMessage leaves both alone.
    lastWParam = wParam;
    return 0;
  }
  intptr_t PostMessage(unsigned, uintptr_t, intptr_t) override { return 0; }
  int RunMessageLoop() override { return 0; }
  int PostCommand(int) override { return 0; }
  // Returns a copy of the shared pointer, so the caller shares ownership. It is empty until the
  // test sets page.
  std::shared_ptr<MRV2::PageMemory> GetPageMemory() override { return page; }
  uintptr_t lastWParam = 0;
  /// The page's memory total it answers (none unless set).
  std::shared_ptr<MRV2::PageMemory> page;
};

/// A module container that holds modules by kind (counted).
class FakeModuleContainer final : public FakeService<MRV2::ModuleContainer> {
public:
  explicit FakeModuleContainer(MRV2::Core* core) : FakeService(core) {}
  // Gives back the one count AddModule took for each entry. The vector is not emptied, as Destroy
  // deletes the object right afterwards.
  void Cleanup() override {
    for (MRV2::Element* module : mModules) module->Release();
  }
  void SetHost(MRV2::Host*) override {}
  MRV2::Host* GetHost() override { return nullptr; }
  int AddModule(MRV2::Element* module) override {
    // Counted so that the module outlives the caller's own reference. Null is not accepted, and a
    // module added twice is held and later released twice.
    module->AddRef();
    mModules.push_back(module);
    return 0;
  }
  MRV2::Element* GetModuleAt(int index) override {
    // A negative index or one past the end gives null. The module is returned without an extra
    // count, so the caller must not release it.
    return index >= 0 && index < static_cast<int>(mModules.size()) ? mModules[index] : nullptr;
  }
  MRV2::Element* FindModule(int kind) override {
    // Searches in the order of adding, so of two modules with the same kind the earlier one wins.
    // Null means no module has that kind.
    for (MRV2::Element* module : mModules)
      if (module->GetKind() == kind) return module;
    return nullptr;
  }
  int RegisterInterface(MRV2::Element*, int) override { return 1; }
  int StartModules() override { return 0; }
  int StopModules() override { return 0; }

private:
  std::vector<MRV2::Element*> mModules;
};

/// Registers fakes for the scene element kinds the scene graph makes.
inline void RegisterFakeSceneElements(MRV2::CreatorTable& table) {
  // Once these are set, asking for one of the four kinds builds the fake. Nodes and containers are
  // not covered, so the table must get those elsewhere. The service fakes are not registered here
  // either; a test that wants one has to make and install it itself.
  table.Set(MRV2::Kind::Camera, &MRV2::MakeElement<FakeCamera>);
  table.Set(MRV2::Kind::Viewport, &MRV2::MakeElement<FakeViewport>);
  table.Set(MRV2::Kind::DiscreteLOD, &MRV2::MakeElement<FakeLOD>);
  table.Set(MRV2::Kind::Physics, &MRV2::MakeElement<FakePhysics>);
}

}  // namespace MRV2Test
