/*
 * Declares the Expat-based reader, which holds one parser, a borrowed handler and the progress of
 * a single document.
 */
#pragma once

#include "core/SAXXMLReader.h"

// Expat's XML_Parser is a pointer to this struct, so declaring it here spares users of this header
// from including expat.h.
struct XML_ParserStruct;

namespace MRV2 {

class SAXXMLReaderImp final : public ElementBase<SAXXMLReader> {
public:
  explicit SAXXMLReaderImp(Core* core) : ElementBase(core) {}

  /// Makes the Expat parser; 1 without it.
  int Init() override;
  /// Frees the parser.
  int Destroy() override;
  int GetKind() override { return Kind::SAXXMLReader; }

  int SetContentHandler(SAXContentHandler* handler) override;
  int Parse(const char* buffer, int length, bool isFinal) override;
  int GetState() override { return mState; }

private:
  ~SAXXMLReaderImp() override = default;
  static void OnStartElement(void* self, const char* name, const char** attributes);
  static void OnEndElement(void* self, const char* name);
  static void OnCharacters(void* self, const char* text, int length);
  static void OnProcessingInstruction(void* self, const char* target, const char* data);
  /// Stops the parser when a handler answered nonzero.
  void Check(int handlerResult);

  XML_ParserStruct* mParser = nullptr;
  // Not owned: it must outlive parsing. While null, events are dropped but the document is still
  // parsed.
  SAXContentHandler* mHandler = nullptr;
  int mState = NotStarted;
};

}  // namespace MRV2
