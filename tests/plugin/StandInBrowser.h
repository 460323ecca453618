// A stand-in browser for the plug-in tests: its function table with memory,
// identifiers, objects, script evaluation and the URL calls, recording what
// the plug-in asked for.
#pragma once

#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/npapi/NpApi.h"

namespace PluginTest {

// Works through one shared instance: ResetBrowser empties the records and fills the function
// table, calls made through that table land in the free functions below, and these record into the
// vectors the tests read afterwards. Objects are counted by hand, from 1 at creation until
// ReleaseObject brings them to 0 and hands them to their class's deallocate.
struct Browser {
  NPNetscapeFuncs table{};
  std::map<std::string, std::unique_ptr<std::string>> identifiers;
  std::vector<std::string> evaluated;
  std::vector<std::string> fetched;  // "URL TARGET"
  std::vector<std::string> posted;   // "URL TARGET encoded"
  std::vector<int> destroyedStreams;
  std::string pageUrl = "http://example.test/pages/index.html";
  int calls = 0;
  NPObject pageWindow{};
  NPClass windowClass{};
};

inline Browser& TheBrowser() {
  static Browser browser;
  return browser;
}

inline NPError GetUrl(NPP, const char* url, const char* target) {
  ++TheBrowser().calls;
  // A null argument is recorded as text, so a call without a target gives "URL (null)".
  TheBrowser().fetched.push_back(std::string(url ? url : "(null)") + " " + (target ? target : "(null)"));
  return NPERR_NO_ERROR;
}
inline NPError PostUrlNotify(NPP, const char* url, const char* target, uint32_t length, const char* buffer, NPBool,
                             void*) {
  ++TheBrowser().calls;
  // The body is taken by its length, so it needs no terminator and may hold zero bytes.
  TheBrowser().posted.push_back(std::string(url) + " " + target + " " + std::string(buffer, length));
  return NPERR_NO_ERROR;
}
inline NPError DestroyStream(NPP, NPStream*, NPReason reason) {
  ++TheBrowser().calls;
  TheBrowser().destroyedStreams.push_back(reason);
  return NPERR_NO_ERROR;
}
inline void* MemAlloc(uint32_t size) { return std::malloc(size); }
inline void MemFree(void* p) { std::free(p); }
inline NPError GetValue(NPP, NPNVariable variable, void* value) {
  if (variable != NPNVWindowNPObject) return NPERR_GENERIC_ERROR;
  // The caller receives a reference of its own, to be given back through ReleaseObject.
  ++TheBrowser().pageWindow.referenceCount;
  *static_cast<NPObject**>(value) = &TheBrowser().pageWindow;
  return NPERR_NO_ERROR;
}
inline NPIdentifier GetStringIdentifier(const NPUTF8* name) {
  // The first use of a name creates an empty slot that the next line fills; an equal name later
  // finds the same string, so identifiers can be compared by address.
  auto& slot = TheBrowser().identifiers[name];
  if (!slot) slot = std::make_unique<std::string>(name);
  return slot.get();
}
inline NPObject* CreateObject(NPP npp, NPClass* c) {
  NPObject* object = c->allocate ? c->allocate(npp, c) : nullptr;
  if (!object) return nullptr;
  // Set after allocate returns, so the class's allocate need not fill in the header, and a count
  // it did set is overwritten.
  object->_class = c;
  object->referenceCount = 1;
  return object;
}
inline NPObject* RetainObject(NPObject* object) {
  if (object) ++object->referenceCount;
  return object;
}
inline void ReleaseObject(NPObject* object) {
  if (!object || --object->referenceCount != 0) return;
  if (object->_class && object->_class->deallocate) object->_class->deallocate(object);
}
inline bool Evaluate(NPP, NPObject*, NPString* script, NPVariant* result) {
  std::string text(script->UTF8Characters, script->UTF8Length);
  TheBrowser().evaluated.push_back(text);
  result->type = NPVariantType_Void;
  // Only this exact text yields a value; any other script is recorded and succeeds with a void
  // result.
  if (text == "document.URL") {
    const std::string& url = TheBrowser().pageUrl;
    // Allocated with malloc because ReleaseVariantValue ends it with free; the terminator is
    // copied but not counted in the length.
    char* copy = static_cast<char*>(std::malloc(url.size() + 1));
    std::memcpy(copy, url.c_str(), url.size() + 1);
    result->type = NPVariantType_String;
    result->value.stringValue = {copy, static_cast<uint32_t>(url.size())};
  }
  return true;
}
inline void ReleaseVariantValue(NPVariant* v) {
  if (v->type == NPVariantType_String) std::free(const_cast<char*>(v->value.stringValue.UTF8Characters));
  if (v->type == NPVariantType_Object) ReleaseObject(v->value.objectValue);
  // Marked void so that a second release of the same variant frees nothing.
  v->type = NPVariantType_Void;
}

/// A fresh browser of that minor version with every entry the plug-in uses.
inline NPNetscapeFuncs* ResetBrowser(int minor = 22) {
  // The identifiers are not cleared, so pointers handed out before a reset stay valid.
  Browser& b = TheBrowser();
  b.evaluated.clear();
  b.fetched.clear();
  b.posted.clear();
  b.destroyedStreams.clear();
  b.calls = 0;
  b.pageUrl = "http://example.test/pages/index.html";
  // The count of 1 is the browser's own reference, so balanced gets and releases never reach 0.
  b.pageWindow = NPObject{&b.windowClass, 1};
  NPNetscapeFuncs& t = b.table;
  // Entries not assigned below stay null.
  t = NPNetscapeFuncs{};
  t.size = sizeof(NPNetscapeFuncs);
  t.version = static_cast<uint16_t>(minor);
  t.geturl = &GetUrl;
  t.posturlnotify = &PostUrlNotify;
  t.destroystream = &DestroyStream;
  t.memalloc = &MemAlloc;
  t.memfree = &MemFree;
  t.getvalue = &GetValue;
  t.getstringidentifier = &GetStringIdentifier;
  t.createobject = &CreateObject;
  t.retainobject = &RetainObject;
  t.releaseobject = &ReleaseObject;
  t.evaluate = &Evaluate;
  t.releasevariantvalue = &ReleaseVariantValue;
  return &t;
}

}  // namespace PluginTest
