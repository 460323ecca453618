// The event interface of the XML reader: a content handler receives the
// document's events in order; start tags come with their attributes.
#pragma once

namespace MRV2 {

/// The attributes of one start tag, over the parser's zero-ended list of
/// name and value pairs. Made on the stack for the duration of the event.
class SAXAttributeArray {
public:
  explicit SAXAttributeArray(const char** pairs);
  virtual ~SAXAttributeArray() = default;
  /// The number of name-value pairs.
  virtual int GetCount();
  /// The name or value at index; null at or past the count.
  virtual const char* GetName(int index);
  virtual const char* GetValue(int index);
  /// The value of the first attribute whose name equals name ignoring ASCII
  /// case, or null.
  virtual const char* GetValueByName(const char* name);

private:
  const char** mPairs;
  int mCount = 0;
};

/// Receives the events of SAXXMLReader::Parse. Every event returns 0 to go
/// on; any other value stops the parser for good. Texts are UTF-8.
class SAXContentHandler {
public:
  virtual ~SAXContentHandler() = default;
  virtual int StartDocument() = 0;
  virtual int EndDocument() = 0;
  virtual int StartElement(const char* name, SAXAttributeArray* attributes) = 0;
  virtual int EndElement(const char* name) = 0;
  virtual int ProcessingInstruction(const char* target, const char* data) = 0;
  /// text is not zero-terminated.
  virtual int Characters(const char* text, int length) = 0;
};

}  // namespace MRV2
