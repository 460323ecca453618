#pragma once

#include "core/Element.h"

namespace MRV2 {

class SAXContentHandler;

/// An event-driven XML reader over Expat (kind 121): text fed to Parse in
/// pieces reaches the content handler as document, element, character and
/// processing-instruction events. The document's own encoding declaration is
/// honoured (UTF-8, UTF-16, ISO-8859-1, US-ASCII); events carry UTF-8.
/// External entities are never loaded. One document per reader; used by one
/// thread.
class SAXXMLReader : public Element {
public:
  static constexpr int kKind = Kind::SAXXMLReader;
  /// States (GetState).
  enum State : int { NotStarted = 0, Parsing = 1, Finished = 2 };

  /// The handler that receives the events (not referenced). 0.
  virtual int SetContentHandler(SAXContentHandler* handler) = 0;
  /// Feeds the next piece of the document; isFinal marks the last one. 0;
  /// 1 when the document is malformed or the handler stopped it; 2 once the
  /// reader has finished or stopped (nothing is done).
  virtual int Parse(const char* buffer, int length, bool isFinal) = 0;
  virtual int GetState() = 0;
};

}  // namespace MRV2
