#pragma once

#include "core/Element.h"

namespace MRV2 {

/// A remote resource read as a sequential, read-only Stream (kind 22; its
/// Stream is GetInterface(12)). Used by one thread at a time.
class InetFile : public Element {
public:
  static constexpr int kKind = Kind::InetFile;
  /// The URL text, or null when unset.
  virtual const char* GetUrl() = 0;
  /// Keeps a copy of the URL for the next Open. 0; 1 when it cannot be kept.
  virtual int SetUrl(const char* url) = 0;
  /// Form fields of a request; no part of the viewer uses them.
  virtual int SetFormField(const char* name, const char* value) = 0;
  virtual int ClearFormFields() = 0;
};

}  // namespace MRV2
