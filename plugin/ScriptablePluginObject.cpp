/*
 * Lets page script drive the plug-in: the browser calls the function table gClass, whose gates
 * cast the object and forward to its methods. These compare the requested identifier with those
 * fetched at construction, then read or change the plug-in. The page's text and numbers are
 * checked on the way in, and text going back is copied into browser memory. Each named operation
 * binds the plug-in's Core first and copes with a missing plug-in.
 */
#include "plugin/ScriptablePluginObject.h"

#include <cmath>
#include <cstring>
#include <new>

#include "core/Core.h"
#include "core/String.h"
#include "plugin/Plugin.h"
#include "plugin/PluginBase.h"

namespace MRV2::Npapi {

namespace {

// Command numbers for PostEngineCommand, posted after the matching property has been stored.
constexpr int kVideoSettingsChanged = 11;
constexpr int kBackColorChanged = 12;

// The cast is unchecked: it holds only for objects created through gClass. Use Of for an object of
// unknown origin.
ScriptablePluginObject* Self(NPObject* object) { return static_cast<ScriptablePluginObject*>(object); }

// The nothrow form turns a failed allocation into null, as no exception may cross into the
// browser.
NPObject* Allocate(NPP instance, NPClass*) {
  ScriptablePluginObject* object = new (std::nothrow) ScriptablePluginObjectImp(instance);
  return object;
}
void Deallocate(NPObject* object) { delete Self(object); }
void InvalidateGate(NPObject* object) { Self(object)->Invalidate(); }
bool HasMethodGate(NPObject* object, NPIdentifier name) { return Self(object)->HasMethod(name); }
bool InvokeGate(NPObject* object, NPIdentifier name, const NPVariant* args, uint32_t count, NPVariant* result) {
  return Self(object)->Invoke(name, args, count, result);
}
bool InvokeDefaultGate(NPObject* object, const NPVariant* args, uint32_t count, NPVariant* result) {
  return Self(object)->InvokeDefault(args, count, result);
}
bool HasPropertyGate(NPObject* object, NPIdentifier name) { return Self(object)->HasProperty(name); }
bool GetPropertyGate(NPObject* object, NPIdentifier name, NPVariant* result) {
  return Self(object)->GetProperty(name, result);
}
bool SetPropertyGate(NPObject* object, NPIdentifier name, const NPVariant* value) {
  return Self(object)->SetProperty(name, value);
}
bool RemovePropertyGate(NPObject* object, NPIdentifier name) { return Self(object)->RemoveProperty(name); }

// The entries must keep the order NPClass declares. The two nulls at the end are enumerate and
// construct, which are not offered. The table's address also serves as the type mark that Of
// tests.
NPClass gClass = {NP_CLASS_STRUCT_VERSION, &Allocate,        &Deallocate,      &InvalidateGate,
                  &HasMethodGate,          &InvokeGate,      &InvokeDefaultGate, &HasPropertyGate,
                  &GetPropertyGate,        &SetPropertyGate, &RemovePropertyGate, nullptr,
                  nullptr};

// Run before the real work, so that each early return leaves the page an undefined value instead
// of stale memory.
void SetVoid(NPVariant* result) {
  if (!result) return;
  result->type = NPVariantType_Void;
  result->value.objectValue = nullptr;
}

/// Copies text into browser memory as a string variant; the result stays
/// void when the browser has no memory.
void SetBrowserString(NPVariant* result, const char* text) {
  if (!result || !text) return;
  const size_t length = std::strlen(text);
  // The limit also keeps length + 1 within the allocator's 32-bit size.
  if (length > kMaxPageText) return;
  // The browser frees a returned string with its own allocator, so memory from malloc or new must
  // not be used here. "abc" takes 4 bytes with its terminator, but is reported with length 3.
  char* copy = static_cast<char*>(NPN_MemAlloc(static_cast<uint32_t>(length + 1)));
  if (!copy) return;
  std::memcpy(copy, text, length + 1);
  result->type = NPVariantType_String;
  result->value.stringValue = {copy, static_cast<uint32_t>(length)};
}

/// An integer property value: Int32 as is, a finite Double in the int32
/// range truncated toward zero. False for anything else.
bool VariantInt(const NPVariant* value, int32_t* out) {
  if (!value) return false;
  if (value->type == NPVariantType_Int32) {
    *out = value->value.intValue;
    return true;
  }
  if (value->type == NPVariantType_Double) {
    const double d = value->value.doubleValue;
    // The bounds are those of the truncated value: -2147483648.9 passes and gives -2147483648,
    // while 2147483648.0 is refused. Converting a double outside the range would be undefined, and
    // NaN would slip through the comparisons without isfinite.
    if (!std::isfinite(d) || d <= -2147483649.0 || d >= 2147483648.0) return false;
    *out = static_cast<int32_t>(std::trunc(d));
    return true;
  }
  return false;
}

/// The low 16 bits, sign-extended.
int Low16(int value) { return static_cast<int16_t>(static_cast<uint16_t>(static_cast<uint32_t>(value) & 0xFFFF)); }

}  // namespace

// On false, out keeps its old content. A null pointer with length 0 is a valid empty string; with
// any other length it is refused.
bool VariantText(const NPVariant* value, std::string* out) {
  if (!value || value->type != NPVariantType_String) return false;
  const NPString& text = value->value.stringValue;
  if (!text.UTF8Characters && text.UTF8Length != 0) return false;
  if (text.UTF8Length > kMaxPageText) return false;
  // Browser strings need not be terminated, so the scan is bounded by the given length. It stops
  // at an embedded NUL: five bytes "ab\0cd" give "ab".
  const size_t length = text.UTF8Characters ? strnlen(text.UTF8Characters, text.UTF8Length) : 0;
  out->assign(text.UTF8Characters ? text.UTF8Characters : "", length);
  return true;
}

bool ScriptablePluginObject::GetProperty(NPIdentifier, NPVariant* result) {
  SetVoid(result);
  return false;
}

NPClass* ScriptablePluginObject::Class() { return &gClass; }

// Compares the class pointer before casting, so null or an object of another class gives null.
ScriptablePluginObject* ScriptablePluginObject::Of(NPObject* object) {
  return object && object->_class == &gClass ? Self(object) : nullptr;
}

// The browser returns the same identifier for the same name, so later lookups compare identifiers
// and not text. Names match only in the exact case written here.
ScriptablePluginObjectImp::ScriptablePluginObjectImp(NPP instance)
    : ScriptablePluginObject(instance),
      mDoCommand(NPN_GetStringIdentifier("doCommand")),
      mSetFocus(NPN_GetStringIdentifier("SetFocus")),
      mReady(NPN_GetStringIdentifier("ready")),
      mBackColor(NPN_GetStringIdentifier("backColor")),
      mVideoDevice(NPN_GetStringIdentifier("videoDevice")),
      mRealtimeAntialias(NPN_GetStringIdentifier("realtimeAntialias")),
      mAntialiasPasses(NPN_GetStringIdentifier("antialiasPasses")),
      mSrc(NPN_GetStringIdentifier("src")) {}

// Several instances can share the page thread, each with its own Core, so every entry point binds
// again before it touches the engine's objects.
void ScriptablePluginObjectImp::BindCore() {
  if (mPlugin) mPlugin->BindCore();
}

bool ScriptablePluginObjectImp::HasMethod(NPIdentifier name) {
  BindCore();
  return Is(name, mDoCommand) || Is(name, mSetFocus);
}

bool ScriptablePluginObjectImp::Invoke(NPIdentifier name, const NPVariant* args, uint32_t argCount,
                                       NPVariant* result) {
  BindCore();
  if (Is(name, mDoCommand)) {
    SetVoid(result);
    std::string command;
    // Returning true with a void result makes a command that cannot run yield undefined in the
    // page; false would raise a script error. Arguments after the first are ignored.
    if (!mPlugin || !mPlugin->IsRunning() || argCount < 1 || !args || !VariantText(&args[0], &command)) return true;
    Ref<String> text(KindCastAs<String>(mPlugin->GetCore()->Create(Kind::String, 0)));
    if (!text) return true;
    // A command that did not run and one with an empty result look the same to the page: both give
    // undefined.
    if (mPlugin->RunCommand(command.c_str(), text.get()) && result && text->GetText() && *text->GetText())
      SetBrowserString(result, text->GetText());
    return true;
  }
  if (Is(name, mSetFocus)) {
    if (mPlugin && mPlugin->IsRunning()) mPlugin->FocusEngineWindow();
    return true;
  }
  // False tells the browser that the object has no such method.
  return false;
}

bool ScriptablePluginObjectImp::HasProperty(NPIdentifier name) {
  BindCore();
  return Is(name, mReady) || Is(name, mBackColor) || Is(name, mVideoDevice) || Is(name, mRealtimeAntialias) ||
         Is(name, mAntialiasPasses) || Is(name, mSrc);
}

bool ScriptablePluginObjectImp::GetProperty(NPIdentifier name, NPVariant* result) {
  BindCore();
  SetVoid(result);
  if (!result) return false;
  if (Is(name, mReady)) {
    result->type = NPVariantType_Bool;
    result->value.boolValue = mPlugin && mPlugin->IsRunning();
    return true;
  }
  // The chosen text is both the test for an integer property and the name used for the host
  // property.
  const char* intName = Is(name, mVideoDevice)         ? "videoDevice"
                        : Is(name, mRealtimeAntialias) ? "realtimeAntialias"
                        : Is(name, mAntialiasPasses)   ? "antialiasPasses"
                                                       : nullptr;
  if (intName) {
    int value = 0;
    if (mPlugin) mPlugin->GetIntProperty(intName, &value);
    result->type = NPVariantType_Int32;
    // Only the low 16 bits count, read as signed: 65537 gives 1 and 40000 gives -25536.
    // SetProperty narrows the same way before storing.
    result->value.intValue = Low16(value);
    return true;
  }
  const char* textName = Is(name, mBackColor) ? "backColor" : Is(name, mSrc) ? "src" : nullptr;
  if (!textName) return false;
  if (mPlugin && mPlugin->GetCore()) {
    Ref<String> text(KindCastAs<String>(mPlugin->GetCore()->Create(Kind::String, 0)));
    if (text) {
      mPlugin->GetStringProperty(textName, text.get());
      // Missing or empty text leaves the result void, so the page reads undefined and not "".
      if (text->GetText() && *text->GetText()) SetBrowserString(result, text->GetText());
    }
  }
  return true;
}

bool ScriptablePluginObjectImp::SetProperty(NPIdentifier name, const NPVariant* value) {
  BindCore();
  const char* intName = Is(name, mVideoDevice)         ? "videoDevice"
                        : Is(name, mRealtimeAntialias) ? "realtimeAntialias"
                        : Is(name, mAntialiasPasses)   ? "antialiasPasses"
                                                       : nullptr;
  if (intName) {
    int32_t number = 0;
    // A value of the wrong type or range is refused before anything is stored or posted.
    if (!VariantInt(value, &number)) return false;
    if (mPlugin) {
      // Store first, then post: the engine handles the message later and must find the new value
      // by then.
      mPlugin->SetIntProperty(intName, Low16(number));
      mPlugin->PostEngineCommand(kVideoSettingsChanged);
    }
    return true;
  }
  const bool backColor = Is(name, mBackColor);
  // "ready" ends here as well, which makes it read-only although HasProperty reports it.
  if (!backColor && !Is(name, mSrc)) return false;
  if (!value || value->type != NPVariantType_String) return false;
  std::string text;
  // A string that VariantText refuses, such as one above kMaxPageText, is dropped without a script
  // error and the old value stays. A value that is no string has already failed above.
  if (!VariantText(value, &text)) return true;
  if (!mPlugin) return true;
  mPlugin->SetStringProperty(backColor ? "backColor" : "src", text.c_str());
  // Only the colour is announced to the engine; a new "src" is just stored.
  if (backColor) mPlugin->PostEngineCommand(kBackColorChanged);
  return true;
}

}  // namespace MRV2::Npapi
