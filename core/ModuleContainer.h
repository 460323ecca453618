#pragma once

#include <string>

#include "core/Element.h"

namespace MRV2 {

class Host;

/// The modules of one application in insertion order, the embedding host,
/// and interfaces published by id (kind 146, a per-Core singleton). Lives on
/// the engine thread. GetInterface(id) answers the interface a module
/// published under that id (RegisterInterface), null for others.
class ModuleContainer : public Element {
public:
  static constexpr int kKind = Kind::ModuleContainer;
  /// Stores the host pointer (not counted).
  virtual void SetHost(Host* host) = 0;
  /// The embedding page host, or null.
  virtual Host* GetHost() = 0;
  /// Appends a module, taking over the caller's reference (only on
  /// success), and makes the container its owner. 30 when null or not a
  /// module, 1 when already started (or out of memory), 31 when added
  /// before, else 0.
  virtual int AddModule(Element* module) = 0;
  /// The module at index, or null. No reference.
  virtual Element* GetModuleAt(int index) = 0;
  /// The first module of that kind, or null. No reference.
  virtual Element* FindModule(int kind) = 0;
  /// Publishes module's interface of that id through the container,
  /// replacing an earlier one. 0, or 1 when the container is started, the
  /// module is null, not a module of this container, or lacks the
  /// interface.
  virtual int RegisterInterface(Element* module, int interfaceId) = 0;
  /// Starts the modules in insertion order, stopping at the first failure
  /// (the container counts as started all the same). 0, or 1 on a failure
  /// or when already started.
  virtual int StartModules() = 0;
  /// Stops and joins the core's download worker first (it does not start
  /// again), then stops every module in insertion order (results ignored).
  /// 0, or 1 when not started.
  virtual int StopModules() = 0;
};

/// The host's "baseurl" (the page's address) as the core's module
/// container's host holds it now; empty without one. Engine thread (the
/// host belongs to it).
std::string PageBaseUrl(Core* core);

}  // namespace MRV2
