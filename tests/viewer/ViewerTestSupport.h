// A page host and module stand-ins for the viewer runtime's tests.
#pragma once

#include <gtest/gtest.h>

#include <cctype>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "core/CoreImp.h"
#include "core/ElementContainer.h"
#include "core/Host.h"
#include "core/Iterator.h"
#include "core/String.h"
#include "interfaces/InputManager.h"
#include "interfaces/Keyboard.h"
#include "interfaces/Mouse.h"
#include "tests/support/TestEnvironment.h"
#include "viewer/FileDownloader.h"
#include "viewer/Paintable.h"
#include "viewer/AppRunner.h"
#include "viewer/PlugableModule.h"
#include "viewer/ViewerKinds.h"

namespace ViewerTest {

using namespace MRV2;

/// A Core bound to the test thread that can make the viewer's kinds.
struct ViewerCore : MRV2Test::ScopedCore {
  ViewerCore() { RegisterViewerKinds(Imp(get())->Creators()); }
  // The table is the core's own, returned by reference, so a test can swap a creator later or set
  // it to nullptr to make creating that kind fail.
  CreatorTable& Creators() { return Imp(get())->Creators(); }
};

/// Page parameters kept in a map (names without regard to case).
class FakeHost final : public Host {
public:
  int RunPageScript(const char*) override { return 0; }
  int OpenUrlInNewWindow(const char*) override { return 1; }
  int OpenUrl(const char*) override { return 1; }
  int PostDataToNewWindow(const char*, const void*, int) override { return 1; }
  int ResolveUrl(const char*, String*) override { return 0; }
  int SetIntProperty(const char* name, int value) override {
    ints[Lower(name)] = value;
    return 0;
  }
  // A name that was never set leaves *out as it was and still answers 0, so the caller has to fill
  // in its default before the call. A caller that preset 640 keeps 640.
  int GetIntProperty(const char* name, int* out) override {
    auto it = ints.find(Lower(name));
    if (it != ints.end()) *out = it->second;
    return 0;
  }
  int SetStringProperty(const char*, const char*) override { return 0; }
  int GetStringProperty(const char*, String*) override { return 0; }

  std::map<std::string, int> ints;

private:
  // Setter and getter both go through this, so "WIDTH" and "width" share one entry. Null becomes
  // the empty name. The cast to unsigned char is needed because tolower is undefined for the
  // negative values a plain char can hold.
  static std::string Lower(const char* text) {
    std::string s = text ? text : "";
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
  }
};

/// A host that keeps every page call it is handed.
class RecordingHost final : public Host {
public:
  // The lock lets script calls arrive from several threads. A reader of calls must take the same
  // mutex while such a thread may still run, and text must not be null, since it becomes a
  // std::string.
  int RunPageScript(const char* text) override {
    std::lock_guard<std::mutex> lock(mutex);
    calls.emplace_back(text);
    return 0;
  }
  int OpenUrlInNewWindow(const char*) override { return 1; }
  int OpenUrl(const char*) override { return 1; }
  int PostDataToNewWindow(const char*, const void*, int) override { return 1; }
  int ResolveUrl(const char*, String*) override { return 0; }
  int SetIntProperty(const char*, int) override { return 0; }
  int GetIntProperty(const char*, int*) override { return 0; }
  int SetStringProperty(const char*, const char*) override { return 0; }
  int GetStringProperty(const char*, String*) override { return 0; }

  std::mutex mutex;
  std::vector<std::string> calls;
};

/// What the stand-ins did, in order: "start 148", "stop 150", "made 170",
/// "end 114", "downloader start", ...
inline std::vector<std::string>& Journal() {
  // One journal serves the whole process and outlives each test, so earlier entries stay until
  // someone clears it. It has no lock and must be used by one thread at a time.
  static std::vector<std::string> journal;
  return journal;
}
inline void Note(const std::string& text) { Journal().push_back(text); }
// Compares whole entries, so "start 14" does not match "start 148", and tells nothing about order
// or how often an entry occurs.
inline bool Noted(const std::string& text) {
  for (const std::string& s : Journal())
    if (s == text) return true;
  return false;
}

/// Start results by kind (0 when not listed).
inline std::map<int, int>& StartResults() {
  static std::map<int, int> results;
  return results;
}

/// A stand-in element of any kind; a singleton's end clears its instance.
template <class Interface>
class Fake : public ElementBase<Interface> {
public:
  Fake(Core* core, int kind) : ElementBase<Interface>(core), mKind(kind) { Note("made " + std::to_string(kind)); }
  int GetKind() override { return mKind; }
  // The entry comes first and the base's Destroy last, so no member is read once the base has
  // ended the object.
  int Destroy() override {
    Note("end " + std::to_string(mKind));
    if (this->mCore->GetInstance(mKind) == this) this->mCore->SetInstance(mKind, nullptr);
    return ElementBase<Interface>::Destroy();
  }

private:
  int mKind;
};

/// A stand-in module; answers PlugableModule and, for the viewer module's
/// kind, Paintable and AppRunner, for the input manager's InputEvents (24).
template <class Interface = Element>
class FakeModule : public Fake<Interface>, public PlugableModule, public Paintable, public AppRunner {
public:
  FakeModule(Core* core, int kind) : Fake<Interface>(core, kind) {}
  // Each cast moves the pointer to the matching base, whose address can differ under multiple
  // inheritance, and void* then loses the type. The caller must cast back to exactly the interface
  // it asked for. An unknown id, or a known one on the wrong kind, gives nullptr.
  void* GetInterface(int id) override {
    int kind = this->GetKind();
    if (id == PlugableModule::kInterfaceId) return static_cast<PlugableModule*>(this);
    if (kind == Kind::ViewerModule && id == Paintable::kInterfaceId) return static_cast<Paintable*>(this);
    if (kind == Kind::ViewerModule && id == AppRunner::kInterfaceId) return static_cast<AppRunner*>(this);
    if (kind == Kind::InputManager && id == InterfaceId::InputEvents) return &mInputEvents;
    return nullptr;
  }
  void SetOwner(ModuleContainer* owner) override { mOwner = owner; }
  ModuleContainer* GetOwner() override { return mOwner; }
  int Start() override {
    Note("start " + std::to_string(this->GetKind()));
    // The lookup inserts 0 for a kind that is not listed. The journal entry is written before it,
    // so a start that fails is noted too.
    return StartResults()[this->GetKind()];
  }
  int Stop() override {
    Note("stop " + std::to_string(this->GetKind()));
    return 0;
  }
  int Paint(int, int) override { return 0; }
  int Run() override { return 0; }

  int mInputEvents = 0;  // stands for the input interface

private:
  ModuleContainer* mOwner = nullptr;
};

class FakeMouse final : public FakeModule<Mouse> {
public:
  FakeMouse(Core* core, int kind) : FakeModule(core, kind) {}
  int Update() override { return 0; }
  bool IsOverWindow() override { return false; }
  bool IsButtonDown(int) override { return false; }
  bool GetButtonEventFlag() override { return false; }
  void SetButtonEventFlag(bool) override {}
  float GetX() override { return 0; }
  float GetY() override { return 0; }
  float GetStoredValue() override { return 0; }
  void SetX(float) override {}
  void SetY(float) override {}
  void SetStoredValue(float) override {}
};

class FakeKeyboard final : public FakeModule<Keyboard> {
public:
  FakeKeyboard(Core* core, int kind) : FakeModule(core, kind) {}
  int Update() override { return 0; }
  bool HasFocus() override { return false; }
  bool IsKeyDown(int) override { return false; }
  const char* GetKeyName(int) override { return nullptr; }
  int GetKeyIndex(const char*) override { return 0; }
  int GetVirtualKey(uint32_t, int) override { return 0; }
  int GetKeyIndexFromVirtualKey(uint32_t, int) override { return 0; }
};

class FakeInputManager final : public FakeModule<InputManager> {
public:
  explicit FakeInputManager(Core* core) : FakeModule(core, Kind::InputManager) {
    // The listener list is a real container made by the core, so its kind must be registered
    // before this object is made. AddRef takes the reference that the destructor gives back.
    mListeners = static_cast<ElementContainer*>(core->Create(Kind::ElementContainer, 0));
    if (mListeners) mListeners->AddRef();
  }
  ~FakeInputManager() override { ReleaseAndClear(mListeners); }
  void SetMouse(Mouse* m) override { mouse = m; }
  Mouse* GetMouse() override { return mouse; }
  void SetKeyboard(Keyboard* k) override { keyboard = k; }
  Keyboard* GetKeyboard() override { return keyboard; }
  Iterator* GetListeners(int mode) override { return mListeners ? mListeners->GetIterator(mode) : nullptr; }
  int ReleaseListeners(Iterator** iterator) override { return mListeners->ReleaseIterator(iterator); }
  // The count is copied out before the iterator goes back through ReleaseListeners, so nothing
  // reads the iterator after that.
  int ListenerCount() {
    Iterator* it = GetListeners(1);
    int count = it ? it->GetCount() : 0;
    ReleaseListeners(&it);
    return count;
  }
  Mouse* mouse = nullptr;
  Keyboard* keyboard = nullptr;

private:
  ElementContainer* mListeners = nullptr;
};

class FakeDownloader final : public Fake<FileDownloader> {
public:
  explicit FakeDownloader(Core* core) : Fake(core, Kind::FileDownloader) {}
  int Start() override {
    Note("downloader start");
    return 0;
  }
  int Stop() override {
    Note("downloader stop");
    return 0;
  }
  // Answers 1 at once, keeps no item and never runs the callback, so no test can wait here for a
  // download to finish.
  int Request(DownloadItem*, Callback, void*, bool) override { return 1; }
  int Cancel() override { return 0; }
  bool IsCancelled() override { return false; }
  std::string GetLastErrorText() override { return std::string(); }
  bool IsBusy() override { return false; }
  void SetBusy(bool) override {}
  DownloadItem* GetItem() override { return nullptr; }
  // Gives up one reference for the caller, who must not rely on it afterwards; null is ignored.
  void HandBack(Element* element) override {
    if (element) element->Release();
  }
};

// A creator is a plain function that gets only the core, so the kind is fixed as a template
// argument. Each kind gets its own function even where two share a class, and T must be
// constructible from a core and a kind.
template <class T, int kKindNumber>
Element* MakeFake(Core* core) {
  return new T(core, kKindNumber);
}
inline Element* MakeInputManager(Core* core) { return new FakeInputManager(core); }
inline Element* MakeDownloader(Core* core) { return new FakeDownloader(core); }

/// Registers stand-ins for every kind the viewer factory needs that this
/// library does not build.
inline void RegisterFakeKinds(CreatorTable& table) {
  table.Set(Kind::InputManager, &MakeInputManager);
  table.Set(Kind::Mouse, &MakeFake<FakeMouse, Kind::Mouse>);
  table.Set(Kind::Keyboard, &MakeFake<FakeKeyboard, Kind::Keyboard>);
  table.Set(Kind::CursorIconHandler, &MakeFake<Fake<Element>, Kind::CursorIconHandler>);
  // The five module kinds share one class; the kind passed in decides which interfaces it answers,
  // so only this one gives Paintable and AppRunner.
  table.Set(Kind::ViewerModule, &MakeFake<FakeModule<>, Kind::ViewerModule>);
  table.Set(Kind::MessageModule, &MakeFake<FakeModule<>, Kind::MessageModule>);
  table.Set(Kind::DownloadModule, &MakeFake<FakeModule<>, Kind::DownloadModule>);
  table.Set(Kind::UploadModule, &MakeFake<FakeModule<>, Kind::UploadModule>);
  table.Set(Kind::ScriptModule, &MakeFake<FakeModule<>, Kind::ScriptModule>);
  table.Set(Kind::FileDownloadQueue, &MakeFake<Fake<Element>, Kind::FileDownloadQueue>);
  table.Set(Kind::FileDownloader, &MakeDownloader);
  table.Set(Kind::FileManager, &MakeFake<Fake<Element>, Kind::FileManager>);
  table.Set(Kind::EventManager, &MakeFake<Fake<Element>, Kind::EventManager>);
  table.Set(Kind::EventHandler, &MakeFake<Fake<Element>, Kind::EventHandler>);
}

}  // namespace ViewerTest
