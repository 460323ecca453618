#pragma once

#include "core/Element.h"

namespace MRV2 {

class Host;

/// The modules of one application in insertion order, the embedding host,
/// and interfaces published by id (kind 146, a per-Core singleton). Lives on
/// the engine thread.
class ModuleContainer : public Element {
public:
  static constexpr int kKind = Kind::ModuleContainer;
  /// Stores the host pointer (not counted).
  virtual void SetHost(Host* host) = 0;
  /// The embedding page host, or null.
  virtual Host* GetHost() = 0;
  /// Appends a module, taking over the caller's reference. 30 when null or
  /// not a module, 1 when already started, 31 when added before, else 0.
  virtual int AddModule(Element* module) = 0;
  /// The module at index, or null. No reference.
  virtual Element* GetModuleAt(int index) = 0;
  /// The first module of that kind, or null. No reference.
  virtual Element* FindModule(int kind) = 0;
  /// Publishes module's interface of that id through the container. 0, or 1
  /// when refused.
  virtual int RegisterInterface(Element* module, int interfaceId) = 0;
  virtual int StartModules() = 0;
  virtual int StopModules() = 0;
};

}  // namespace MRV2
