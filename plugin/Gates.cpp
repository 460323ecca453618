/*
 * Turns the browser's C-style plug-in calls into method calls on the Plugin object stored in each
 * instance's pdata, and the plug-in's own NPN_ calls into calls through the browser's function
 * table. The browser hands that table to NP_Initialize, which checks and copies it into gBrowser;
 * NP_GetEntryPoints gives back the Gate functions. GateNew makes the Plugin, the first
 * GateSetWindow with a real window starts it, and GateDestroy shuts and deletes it. An instance
 * can be left without a Plugin when its start failed, so the gates test for null and give a
 * neutral answer. The NPN_ wrappers likewise test their table entry before using it.
 */
#include <cstring>
#include <mutex>

#include "control/EngineKinds.h"

#include "plugin/Plugin.h"
#include "plugin/PluginBase.h"

namespace MRV2::Npapi {

namespace {

/// The browser's table as NP_Initialize copied it; the page thread reads
/// it after that.
NPNetscapeFuncs gBrowser{};

// MIME type, file extension and description, separated by colons as browsers expect from
// NP_GetMIMEDescription.
constexpr const char* kMimeDescription = "application/x-mv2011:mrv:Marevo Content File";
constexpr const char* kPluginName = "Marevo2011";
constexpr const char* kPluginDescription = "Marevo2011 1.0.1.6";

/// The instance's plug-in object, or null.
Plugin* PluginOf(NPP instance) { return instance ? static_cast<Plugin*>(instance->pdata) : nullptr; }

// The record only borrows the browser's pointers, which need to last just for this call: Make
// copies the texts before it returns. The engine is not started here, since there is no window
// yet; GateSetWindow does that.
NPError GateNew(NPMIMEType mimeType, NPP instance, uint16_t mode, int16_t argc, char* argn[], char* argv[],
                NPSavedData* saved) {
  if (!instance) return NPERR_INVALID_INSTANCE_ERROR;
  const Plugin::Record record{instance, mimeType, mode, argc, argn, argv, saved};
  Plugin* plugin = Plugin::Make(&record);
  if (!plugin) return NPERR_OUT_OF_MEMORY_ERROR;
  instance->pdata = plugin;
  return NPERR_NO_ERROR;
}

// Shut must come before delete: it stops the engine thread and takes the window procedure back,
// which the destructor does not do. Clearing pdata makes later calls for this instance find no
// plug-in.
NPError GateDestroy(NPP instance, NPSavedData**) {
  if (!instance) return NPERR_INVALID_INSTANCE_ERROR;
  if (Plugin* plugin = PluginOf(instance)) {
    plugin->Shut();
    delete plugin;
    instance->pdata = nullptr;
  }
  return NPERR_NO_ERROR;
}

NPError GateSetWindow(NPP instance, NPWindow* window) {
  if (!instance) return NPERR_INVALID_INSTANCE_ERROR;
  if (!window) return NPERR_GENERIC_ERROR;
  Plugin* plugin = PluginOf(instance);
  if (!plugin) return NPERR_GENERIC_ERROR;
  // The first call that brings a window handle starts the plug-in; later calls only pass on the
  // new size. A call without a handle before that goes to SetWindow, which does nothing while
  // there is no window.
  if (!plugin->IsInitialized() && window->window) {
    if (!plugin->Init(window)) {
      // Init undid what it started.
      delete plugin;
      // The instance itself stays alive in the browser after a failed start, so pdata must not
      // keep pointing at the deleted object. Further SetWindow calls then answer with a generic
      // error.
      instance->pdata = nullptr;
      return NPERR_MODULE_LOAD_FAILED_ERROR;
    }
    return NPERR_NO_ERROR;
  }
  return plugin->SetWindow(window);
}

NPError GateNewStream(NPP instance, NPMIMEType type, NPStream* stream, NPBool seekable, uint16_t* stype) {
  if (!instance) return NPERR_INVALID_INSTANCE_ERROR;
  Plugin* plugin = PluginOf(instance);
  return plugin ? plugin->NewStream(type, stream, seekable, stype) : NPERR_GENERIC_ERROR;
}

NPError GateDestroyStream(NPP instance, NPStream* stream, NPReason reason) {
  if (!instance) return NPERR_INVALID_INSTANCE_ERROR;
  Plugin* plugin = PluginOf(instance);
  return plugin ? plugin->DestroyStream(stream, reason) : NPERR_GENERIC_ERROR;
}

void GateStreamAsFile(NPP instance, NPStream* stream, const char* fileName) {
  if (Plugin* plugin = PluginOf(instance)) plugin->StreamAsFile(stream, fileName);
}

int32_t GateWriteReady(NPP instance, NPStream* stream) {
  Plugin* plugin = PluginOf(instance);
  // Without a plug-in the stream is drained rather than held up: a large count is offered here,
  // and GateWrite reports the full length as taken.
  return plugin ? plugin->WriteReady(stream) : 0x0FFFFFFF;
}

int32_t GateWrite(NPP instance, NPStream* stream, int32_t offset, int32_t length, void* buffer) {
  Plugin* plugin = PluginOf(instance);
  return plugin ? plugin->Write(stream, offset, length, buffer) : length;
}

void GatePrint(NPP instance, NPPrint* print) {
  if (Plugin* plugin = PluginOf(instance)) plugin->Print(print);
}

int16_t GateHandleEvent(NPP instance, void* event) {
  Plugin* plugin = PluginOf(instance);
  return plugin ? plugin->HandleEvent(event) : 0;
}

void GateURLNotify(NPP instance, const char* url, NPReason reason, void* notifyData) {
  if (Plugin* plugin = PluginOf(instance)) plugin->URLNotify(url, reason, notifyData);
}

NPError GateGetValue(NPP instance, NPPVariable variable, void* value) {
  // Only these two variables reach the plug-in. Others return success and leave value untouched,
  // and this test comes before the instance check, so they do so for a null instance too.
  if (variable != NPPVpluginScriptableNPObject && variable != NPPVmrvShownImage) return NPERR_NO_ERROR;
  if (!instance) return NPERR_INVALID_INSTANCE_ERROR;
  Plugin* plugin = PluginOf(instance);
  if (!plugin) return NPERR_GENERIC_ERROR;
  return plugin->GetValue(variable, value);
}

NPError GateSetValue(NPP instance, NPNVariable variable, void* value) {
  if (!instance) return NPERR_INVALID_INSTANCE_ERROR;
  Plugin* plugin = PluginOf(instance);
  return plugin ? plugin->SetValue(variable, value) : NPERR_GENERIC_ERROR;
}

}  // namespace

// The address of an exported function serves as the module's handle, as it lies inside this
// library. Plugin passes it to its host at start.
ModuleHandle PluginModule() { return reinterpret_cast<ModuleHandle>(&NP_Initialize); }

// The low byte of the version is the minor number: version 27 gives 27. Before NP_Initialize the
// table is zero, so this gives 0 and the calls that need a minimum version refuse.
int BrowserMinorVersion() { return gBrowser.version & 0xFF; }

NPError NPN_GetURL(NPP instance, const char* url, const char* target) {
  return gBrowser.geturl ? gBrowser.geturl(instance, url, target) : NPERR_GENERIC_ERROR;
}

NPError NPN_PostURLNotify(NPP instance, const char* url, const char* target, uint32_t length, const char* buffer,
                          NPBool file, void* notifyData) {
  // The version is tested before the table entry: a browser older than minor version 9 does not
  // know this call, and the caller gets an error of its own for that case.
  if (BrowserMinorVersion() < 9) return NPERR_INCOMPATIBLE_VERSION_ERROR;
  return gBrowser.posturlnotify ? gBrowser.posturlnotify(instance, url, target, length, buffer, file, notifyData)
                                : NPERR_GENERIC_ERROR;
}

NPError NPN_DestroyStream(NPP instance, NPStream* stream, NPReason reason) {
  if (BrowserMinorVersion() < 8) return NPERR_INCOMPATIBLE_VERSION_ERROR;
  return gBrowser.destroystream ? gBrowser.destroystream(instance, stream, reason) : NPERR_GENERIC_ERROR;
}

void* NPN_MemAlloc(uint32_t size) { return gBrowser.memalloc ? gBrowser.memalloc(size) : nullptr; }

NPError NPN_GetValue(NPP instance, NPNVariable variable, void* value) {
  return gBrowser.getvalue ? gBrowser.getvalue(instance, variable, value) : NPERR_GENERIC_ERROR;
}

NPIdentifier NPN_GetStringIdentifier(const NPUTF8* name) {
  return gBrowser.getstringidentifier ? gBrowser.getstringidentifier(name) : nullptr;
}

NPObject* NPN_CreateObject(NPP instance, NPClass* objectClass) {
  return gBrowser.createobject ? gBrowser.createobject(instance, objectClass) : nullptr;
}

// Without the browser's entry the object comes back with its count unchanged.
NPObject* NPN_RetainObject(NPObject* object) {
  return gBrowser.retainobject ? gBrowser.retainobject(object) : object;
}

void NPN_ReleaseObject(NPObject* object) {
  if (gBrowser.releaseobject) gBrowser.releaseobject(object);
}

bool NPN_Evaluate(NPP instance, NPObject* object, NPString* script, NPVariant* result) {
  return gBrowser.evaluate ? gBrowser.evaluate(instance, object, script, result) : false;
}

void NPN_ReleaseVariantValue(NPVariant* variant) {
  if (gBrowser.releasevariantvalue) gBrowser.releasevariantvalue(variant);
}

}  // namespace MRV2::Npapi

using namespace MRV2::Npapi;

extern "C" NPError NP_Initialize(NPNetscapeFuncs* browserFuncs) {
  if (!browserFuncs) return NPERR_INVALID_FUNCTABLE_ERROR;
  // The high byte is the major version; anything above 0 is refused. The size test after it makes
  // sure that copying the whole structure does not read past the end of a shorter table.
  if ((browserFuncs->version >> 8) > 0) return NPERR_INCOMPATIBLE_VERSION_ERROR;
  if (browserFuncs->size < sizeof(NPNetscapeFuncs)) return NPERR_INVALID_FUNCTABLE_ERROR;
  // The instances' Cores make the engine's element kinds.
  static std::once_flag registered;
  // Registered once per process, even when the browser calls NP_Initialize again; the table below
  // is copied afresh each time.
  std::call_once(registered, [] { MRV2::RegisterEngineKinds(MRV2::DefaultCreators()); });
  // Edited as a local copy and stored in one go at the end, so the browser's own table is not
  // changed.
  NPNetscapeFuncs copy = *browserFuncs;
  // The two virtual-machine entries are never called; they are not kept.
  copy.getJavaEnv = nullptr;
  copy.getJavaPeer = nullptr;
  gBrowser = copy;
  return NPERR_NO_ERROR;
}

extern "C" NPError NP_GetEntryPoints(NPPluginFuncs* pluginFuncs) {
  // The browser owns this table and the function only fills it in. A new Gate function has to be
  // entered here, or the browser never calls it.
  if (!pluginFuncs) return NPERR_INVALID_FUNCTABLE_ERROR;
  pluginFuncs->version = 22;
  pluginFuncs->newp = &GateNew;
  pluginFuncs->destroy = &GateDestroy;
  pluginFuncs->setwindow = &GateSetWindow;
  pluginFuncs->newstream = &GateNewStream;
  pluginFuncs->destroystream = &GateDestroyStream;
  pluginFuncs->asfile = &GateStreamAsFile;
  pluginFuncs->writeready = &GateWriteReady;
  pluginFuncs->write = &GateWrite;
  pluginFuncs->print = &GatePrint;
  pluginFuncs->event = &GateHandleEvent;
  pluginFuncs->urlnotify = &GateURLNotify;
  pluginFuncs->getvalue = &GateGetValue;
  pluginFuncs->setvalue = &GateSetValue;
  return NPERR_NO_ERROR;
}

// Nothing is torn down here: the instances end in GateDestroy, while gBrowser and the registered
// element kinds stay as they are.
extern "C" NPError NP_Shutdown() { return NPERR_NO_ERROR; }

extern "C" const char* NP_GetMIMEDescription() { return kMimeDescription; }

// Answers questions about the library as a whole, without an instance. The strings handed out are
// constants of this library, so the caller must not free them.
extern "C" NPError NP_GetValue(void*, NPPVariable variable, void* value) {
  if (!value) return NPERR_GENERIC_ERROR;
  switch (variable) {
    case NPPVpluginNameString:
      *static_cast<const char**>(value) = kPluginName;
      return NPERR_NO_ERROR;
    case NPPVpluginDescriptionString:
      *static_cast<const char**>(value) = kPluginDescription;
      return NPERR_NO_ERROR;
    default:
      return NPERR_GENERIC_ERROR;
  }
}
