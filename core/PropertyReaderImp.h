#pragma once

#include "core/PropertyReader.h"

namespace MRV2 {

class PropertyReaderImp final : public ElementBase<PropertyReader> {
public:
  /// XML files are read and parsed in pieces of this size.
  static constexpr int kXmlChunk = 20000;

  explicit PropertyReaderImp(Core* core) : ElementBase(core) {}

  int GetKind() override { return Kind::PropertyReader; }
  int ReadXml(const char* path, PropertySet** set) override;
  int ReadCsv(const char* path, PropertySet** set) override;

private:
  ~PropertyReaderImp() override = default;
};

/// Builds the tree of a comma-separated text (see ReadCsv); null when an
/// element cannot be made. The result has one reference for the caller.
PropertySet* ParseCsv(Core* core, const char* text, int length);

/// True when the start of an XML document says it is UTF-8 (no UTF-16 byte
/// order or layout, and no declared encoding other than UTF-8).
bool IsUtf8Document(const char* start, int length);

}  // namespace MRV2
