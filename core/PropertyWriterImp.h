#pragma once

#include <string>

#include "core/PropertyWriter.h"

namespace MRV2 {

class PropertyWriterImp final : public ElementBase<PropertyWriter> {
public:
  explicit PropertyWriterImp(Core* core) : ElementBase(core) {}

  int GetKind() override { return Kind::PropertyWriter; }
  int WriteXml(const char* path, PropertySet* set) override;
  int WriteCsv(const char* path, PropertySet* set) override;

private:
  ~PropertyWriterImp() override = default;
  /// Replaces the file at path with text; 0 or 1.
  int Save(const char* path, const std::string& text);
};

/// Appends text as the content of an XML attribute value (see
/// PropertyWriter).
void AppendXmlAttributeText(std::string* out, const char* text);

}  // namespace MRV2
