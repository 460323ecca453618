// The browser plug-in's call gates: the browser's function table as the
// library keeps it, the gates through which the plug-in calls the browser,
// and the base of the per-instance object the browser's calls reach.
#pragma once

#include "core/Core.h"
#include "platform/npapi/NpApi.h"

namespace MRV2::Npapi {

/// The per-instance object behind a browser instance's data pointer.
/// Every operation runs on the browser's page thread.
class PluginBase {
public:
  virtual ~PluginBase() = default;
  /// Starts the instance for its first real window; false when it cannot.
  virtual bool Init(NPWindow* window) = 0;
  /// Stops what Init started; safe without Init.
  virtual void Shut() = 0;
  /// True between a successful Init and Shut.
  virtual bool IsInitialized() = 0;
  /// A later window change. NPERR_NO_ERROR.
  virtual NPError SetWindow(NPWindow*) { return NPERR_NO_ERROR; }
  /// A stream the browser opens for the instance. NPERR_NO_ERROR.
  virtual NPError NewStream(NPMIMEType, NPStream*, NPBool, uint16_t*) { return NPERR_NO_ERROR; }
  /// The end of a stream. NPERR_NO_ERROR.
  virtual NPError DestroyStream(NPStream*, NPError) { return NPERR_NO_ERROR; }
  virtual void StreamAsFile(NPStream*, const char*) {}
  /// How many bytes the next Write may bring.
  virtual int32_t WriteReady(NPStream*) { return 0x0FFFFFFF; }
  /// How many of the bytes were taken: all of them.
  virtual int32_t Write(NPStream*, int32_t, int32_t length, void*) { return length; }
  virtual void Print(NPPrint*) {}
  /// 1 when the event was handled.
  virtual int16_t HandleEvent(void*) { return 0; }
  virtual void URLNotify(const char*, NPReason, void*) {}
  virtual NPError GetValue(NPPVariable, void*) { return NPERR_NO_ERROR; }
  virtual NPError SetValue(NPNVariable, void*) { return NPERR_NO_ERROR; }
};

/// The library's module handle, handed to every instance's Core.
ModuleHandle PluginModule();

/// The minor version of the browser's table (its low byte), 0 before
/// NP_Initialize.
int BrowserMinorVersion();

// Browser gates: each forwards to the browser's entry and answers as the
// entry does; a missing entry answers as a failed call (0, null, false,
// NPERR_GENERIC_ERROR). Page thread unless the browser allows otherwise.
NPError NPN_GetURL(NPP instance, const char* url, const char* target);
/// NPERR_INCOMPATIBLE_VERSION_ERROR without a call below minor version 9.
NPError NPN_PostURLNotify(NPP instance, const char* url, const char* target, uint32_t length, const char* buffer,
                          NPBool file, void* notifyData);
/// NPERR_INCOMPATIBLE_VERSION_ERROR without a call below minor version 8.
NPError NPN_DestroyStream(NPP instance, NPStream* stream, NPReason reason);
void* NPN_MemAlloc(uint32_t size);
NPError NPN_GetValue(NPP instance, NPNVariable variable, void* value);
/// 0 (no identifier) when the browser has no such function.
NPIdentifier NPN_GetStringIdentifier(const NPUTF8* name);
NPObject* NPN_CreateObject(NPP instance, NPClass* objectClass);
NPObject* NPN_RetainObject(NPObject* object);
void NPN_ReleaseObject(NPObject* object);
bool NPN_Evaluate(NPP instance, NPObject* object, NPString* script, NPVariant* result);
void NPN_ReleaseVariantValue(NPVariant* variant);

}  // namespace MRV2::Npapi

extern "C" {
/// Copies the browser's table. NPERR_INVALID_FUNCTABLE_ERROR for a null or
/// too small table, NPERR_INCOMPATIBLE_VERSION_ERROR for a major version
/// above 0.
__attribute__((visibility("default"))) NPError NP_Initialize(NPNetscapeFuncs* browserFuncs);
/// Fills the plug-in's table with the gates. NPERR_INVALID_FUNCTABLE_ERROR
/// for null.
__attribute__((visibility("default"))) NPError NP_GetEntryPoints(NPPluginFuncs* pluginFuncs);
/// NPERR_NO_ERROR; nothing to free.
__attribute__((visibility("default"))) NPError NP_Shutdown();
/// The content type the library handles: "type:suffixes:description".
__attribute__((visibility("default"))) const char* NP_GetMIMEDescription();
/// The plug-in's name (NPPVpluginNameString) and description
/// (NPPVpluginDescriptionString) as constant texts in *value.
__attribute__((visibility("default"))) NPError NP_GetValue(void* future, NPPVariable variable, void* value);
}
