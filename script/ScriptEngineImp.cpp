/*
 * Keeps the tables that script names, kinds and casts are looked up in, and compiles texts against
 * them. The Register methods fill the tables; Compile parses a text, binds the tree with this
 * engine as its Lookup, and hands the bound tree to a ScriptImp that runs it later. The same
 * object also stores named selections, as copies in both directions, under a running element
 * count.
 */
#include "script/ScriptEngineImp.h"

#include <cstring>
#include <limits>
#include <new>

#include "core/Core.h"
#include "core/ElementContainer.h"
#include "scene/ElementHelpers.h"
#include "script/ParseTree.h"
#include "script/ScriptContext.h"
#include "script/ScriptImp.h"
#include "script/ScriptParser.h"
#include "script/ScriptSelectionImp.h"

namespace MRV2 {

namespace {

char FoldCase(char ch) { return ch >= 'A' && ch <= 'Z' ? static_cast<char>(ch - 'A' + 'a') : ch; }

std::string Folded(const char* name) {
  std::string folded(name);
  for (char& ch : folded) ch = FoldCase(ch);
  return folded;
}

}  // namespace

ScriptEngineImp::ScriptEngineImp(Core* core) : mCore(core) { detail::NoteElementBorn(); }

ScriptEngineImp::~ScriptEngineImp() { detail::NoteElementDied(); }

int ScriptEngineImp::Destroy() {
  ForgetStored();
  // The Core's slot is emptied only if it still names this engine, so destroying another instance
  // does not unregister the current one.
  if (mCore && mCore->GetInstance(Kind::ScriptEngine) == this) mCore->SetInstance(Kind::ScriptEngine, nullptr);
  delete this;
  return 0;
}

int ScriptEngineImp::GetRefCount() { return mRefCount.Get(); }

int ScriptEngineImp::AddRef() { return mRefCount.Add(); }

int ScriptEngineImp::Release() {
  int remaining = 0;
  return mRefCount.Drop(&remaining) ? Destroy() : remaining;
}

void* ScriptEngineImp::GetInterface(int id) {
  // The cast picks the Variables base within the object; a plain this would reach the caller as a
  // void pointer to a different base.
  if (id == InterfaceId::Variables) return static_cast<Variables*>(this);
  return nullptr;
}

int ScriptEngineImp::Compile(Script** out, const char* text, ScriptError* sink) {
  if (out) *out = nullptr;
  ScriptNode* root = nullptr;
  if (ParseScript(text, &root, sink, mCore) != 0) return 1;
  try {
    // The null result marks a binding pass: no chain value exists until ScriptImp::Run supplies
    // one.
    ScriptContext context(mCore, nullptr, this, sink);
    if (root->Bind(&context, nullptr) != 0) {
      delete root;
      return 1;
    }
  } catch (const std::bad_alloc&) {
    delete root;
    return 1;
  }
  // Without out the call only checks that the text compiles, and the bound tree is dropped.
  if (!out) {
    delete root;
    return 0;
  }
  // From here the script owns root; every earlier exit after a successful parse has to delete it.
  auto* script = new (std::nothrow) ScriptImp(this, root);
  if (!script) {
    delete root;
    return 1;
  }
  *out = script;
  return 0;
}

int ScriptEngineImp::Register(const char* name, const FunctionRecord& record) {
  if (!name) return 1;
  try {
    // Assigning over an existing name reuses its map node, so a record pointer given out by
    // FindFunction stays valid and shows the new registration.
    mFunctions.insert_or_assign(Folded(name), record);
  } catch (const std::bad_alloc&) {
    return 1;
  }
  return 0;
}

int ScriptEngineImp::RegisterFunction(ScriptFunction callback, const char* name, const char* signature) {
  FunctionRecord record;
  record.kind = FunctionRecord::kFunction;
  record.function = callback;
  record.signature = signature ? signature : "";
  return Register(name, record);
}

int ScriptEngineImp::RegisterMethod(ScriptMethod callback, const char* name, const char* signature,
                                    int receiverKind) {
  FunctionRecord record;
  record.kind = FunctionRecord::kMethod;
  record.method = callback;
  record.receiverKind = receiverKind;
  record.signature = signature ? signature : "";
  return Register(name, record);
}

int ScriptEngineImp::RegisterMethodWithResult(ScriptResultMethod callback, const char* name, const char* signature,
                                              int receiverKind) {
  FunctionRecord record;
  record.kind = FunctionRecord::kMethodWithResult;
  record.resultMethod = callback;
  record.receiverKind = receiverKind;
  record.signature = signature ? signature : "";
  return Register(name, record);
}

int ScriptEngineImp::RegisterCast(ScriptCast callback, int fromKind, int toKind) {
  try {
    mCasts.insert_or_assign(std::make_pair(fromKind, toKind), callback);
  } catch (const std::bad_alloc&) {
    return 1;
  }
  return 0;
}

int ScriptEngineImp::RegisterChildEnumerator(ScriptChildEnumerator callback, int parentKind, int childKind) {
  try {
    // The parent may not be registered yet; its entry is then created here, with no parent or
    // enumerator of its own until it is registered as a child.
    KindEntry& parent = mKinds[parentKind];
    parent.kind = parentKind;
    KindEntry& child = mKinds[childKind];
    // Storing this address is sound because std::map never moves its nodes, even when the child's
    // insertion or later ones grow the tree.
    child.parent = &parent;
    child.enumerator = callback;
    child.kind = childKind;
  } catch (const std::bad_alloc&) {
    return 1;
  }
  return 0;
}

const FunctionRecord* ScriptEngineImp::FindFunction(const char* name) {
  if (!name) return nullptr;
  // Fold into a local buffer: compiling looks up every call of a text.
  char buffer[64];
  size_t length = std::strlen(name);
  std::string_view key;
  std::string longName;
  // Names up to 63 bytes are folded on the stack, longer ones in longName, which must outlive key.
  // The map's transparent comparison takes the view without building a string.
  if (length < sizeof(buffer)) {
    for (size_t i = 0; i < length; ++i) buffer[i] = FoldCase(name[i]);
    key = std::string_view(buffer, length);
  } else {
    longName = Folded(name);
    key = longName;
  }
  auto found = mFunctions.find(key);
  return found == mFunctions.end() ? nullptr : &found->second;
}

const KindEntry* ScriptEngineImp::FindKind(int kind) {
  auto found = mKinds.find(kind);
  return found == mKinds.end() ? nullptr : &found->second;
}

ScriptCast ScriptEngineImp::FindCast(int fromKind, int toKind) {
  if (toKind < 0) {
    // Pairs are ordered by from kind, then to kind: the first pair at or
    // after (fromKind, smallest int) is the cast with the smallest target.
    auto first = mCasts.lower_bound(std::make_pair(fromKind, std::numeric_limits<int>::min()));
    // The pair found may belong to a later kind, hence the check. With casts (5, 9) and (5, 12), a
    // search from 5 gives the one to 9; a search from 4 also lands on (5, 9) and gives null.
    return first != mCasts.end() && first->first.first == fromKind ? first->second : nullptr;
  }
  auto found = mCasts.find(std::make_pair(fromKind, toKind));
  return found == mCasts.end() ? nullptr : found->second;
}

void ScriptEngineImp::ForgetStored() {
  for (auto& [name, container] : mVariables) ReleaseAndClear(container);
  mVariables.clear();
  mStoredElements = 0;
}

ElementContainer* ScriptEngineImp::Load(const char* name) {
  if (!name) return nullptr;
  auto found = mVariables.find(std::string_view(name));
  if (found == mVariables.end() || !found->second) return nullptr;
  return CopySelection(mCore, found->second);
}

int ScriptEngineImp::Store(const char* name, ElementContainer* selection) {
  if (!name) return 0;
  if (std::strlen(name) > kMaxStoredNameLength) return 1;
  auto found = mVariables.find(std::string_view(name));
  // The limit on names applies only to new ones; a full store still accepts a replacement.
  if (found == mVariables.end() && mVariables.size() >= kMaxStoredSelections) return 1;
  // Read now, because the old container is released before the total is updated.
  const long long replaced = found == mVariables.end() ? 0 : EntryCount(found->second);
  const long long added = EntryCount(selection);
  // The replaced elements are credited first. With 1048570 held, replacing 10 elements by 16 gives
  // exactly 1048576 and passes; 17 would be refused.
  if (mStoredElements - replaced + added > kMaxStoredElements) return 1;
  // Copying before the old entry is released keeps the input intact even if selection is the very
  // container stored under this name.
  ElementContainer* copy = CopySelection(mCore, selection);
  try {
    // A new name gets a null slot, and a failed insertion throws before the old contents or the
    // total are touched.
    ElementContainer*& slot = found == mVariables.end() ? mVariables[std::string(name)] : found->second;
    ReleaseAndClear(slot);
    slot = copy;
    mStoredElements += EntryCount(copy) - replaced;
  } catch (const std::bad_alloc&) {
    ReleaseAndClear(copy);
    return 1;
  }
  return 0;
}

}  // namespace MRV2
