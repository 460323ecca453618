#pragma once

#include <vector>

#include "core/SAXContentHandler.h"

namespace MRV2 {

class Core;
class PropertySet;
class SAXXMLReader;

/// Builds a property-set tree from the events of one XML document (one
/// reader per document). "propertyset" elements open sets (named by their
/// "name" attribute) and nest; "property" elements with the attributes
/// "name", "type" and "value" inside an open set become properties; element,
/// attribute and type names compare without regard to ASCII case; everything
/// else is ignored. A later top-level set replaces an earlier one.
class XMLReader final : public SAXContentHandler {
public:
  /// Sets nested deeper than this stop the document (a tree that deep could
  /// exhaust the stack of code that walks it).
  static constexpr int kMaxDepth = 256;

  explicit XMLReader(Core* core);
  ~XMLReader() override;
  XMLReader(const XMLReader&) = delete;
  XMLReader& operator=(const XMLReader&) = delete;

  /// False when the parser could not be made.
  bool IsReady() const { return mReader != nullptr; }
  /// Feeds the next piece of the document (SAXXMLReader::Parse).
  int Parse(const char* buffer, int length, bool isFinal);
  /// The finished tree with one reference for the caller, or null when the
  /// document held no "propertyset" element. Gives the tree away.
  PropertySet* TakeResult();

  int StartDocument() override { return 0; }
  int EndDocument() override { return 0; }
  int StartElement(const char* name, SAXAttributeArray* attributes) override;
  int EndElement(const char* name) override;
  int ProcessingInstruction(const char* target, const char* data) override { return 0; }
  int Characters(const char* text, int length) override { return 0; }

private:
  Core* mCore;
  SAXXMLReader* mReader = nullptr;
  // The open sets, innermost last; each is held by its parent or mResult.
  std::vector<PropertySet*> mOpen;
  PropertySet* mResult = nullptr;
};

}  // namespace MRV2
