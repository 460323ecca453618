/*
 * Feeds XML to Expat piece by piece and passes the resulting events to a content handler. Parse
 * drives everything: it raises the document events itself, while Expat calls the static callbacks
 * for tags, text and processing instructions during XML_Parse. The callbacks and Parse share
 * mState, which only moves forward from NotStarted through Parsing to Finished; a nonzero answer
 * from the handler ends the run through Check.
 */
#include "core/SAXXMLReaderImp.h"

#include <expat.h>

#include "core/SAXContentHandler.h"

namespace MRV2 {

namespace {

char UpperAscii(char ch) { return ch >= 'a' && ch <= 'z' ? static_cast<char>(ch - 'a' + 'A') : ch; }

bool EqualNoCase(const char* a, const char* b) {
  for (; *a && *b; ++a, ++b) {
    if (UpperAscii(*a) != UpperAscii(*b)) return false;
  }
  return *a == *b;
}

}  // namespace

SAXAttributeArray::SAXAttributeArray(const char** pairs) : mPairs(pairs) {
  // Names sit at even positions and a null name ends the list: {"a", "1", "b", "2", null} gives a
  // count of 2.
  if (mPairs) {
    while (mPairs[2 * mCount]) ++mCount;
  }
}

int SAXAttributeArray::GetCount() { return mCount; }

const char* SAXAttributeArray::GetName(int index) {
  return index >= 0 && index < mCount ? mPairs[2 * index] : nullptr;
}

const char* SAXAttributeArray::GetValue(int index) {
  return index >= 0 && index < mCount ? mPairs[2 * index + 1] : nullptr;
}

const char* SAXAttributeArray::GetValueByName(const char* name) {
  if (!name) return nullptr;
  for (int i = 0; i < mCount; ++i) {
    if (EqualNoCase(mPairs[2 * i], name)) return mPairs[2 * i + 1];
  }
  return nullptr;
}

int SAXXMLReaderImp::Init() {
  mParser = XML_ParserCreate(nullptr);
  if (!mParser) return 1;
  // Expat hands this pointer back as the first argument of each callback, which is how the static
  // functions find their reader.
  XML_SetUserData(mParser, this);
  XML_SetElementHandler(mParser, &OnStartElement, &OnEndElement);
  XML_SetCharacterDataHandler(mParser, &OnCharacters);
  XML_SetProcessingInstructionHandler(mParser, &OnProcessingInstruction);
  return 0;
}

int SAXXMLReaderImp::Destroy() {
  if (mParser) XML_ParserFree(mParser);
  mParser = nullptr;
  return ElementBase::Destroy();
}

int SAXXMLReaderImp::SetContentHandler(SAXContentHandler* handler) {
  mHandler = handler;
  return 0;
}

void SAXXMLReaderImp::Check(int handlerResult) {
  if (handlerResult != 0 && mState == Parsing) {
    // Expat may still deliver a few events after a stop; with the state changed first, the
    // callbacks drop them. XML_FALSE makes the stop final rather than a pause.
    mState = Finished;
    XML_StopParser(mParser, XML_FALSE);
  }
}

void SAXXMLReaderImp::OnStartElement(void* self, const char* name, const char** attributes) {
  auto* reader = static_cast<SAXXMLReaderImp*>(self);
  if (!reader->mHandler || reader->mState != Parsing) return;
  // Lives only for this call and points into Expat's own list, so a handler must copy what it
  // wants to keep.
  SAXAttributeArray array(attributes);
  reader->Check(reader->mHandler->StartElement(name, &array));
}

void SAXXMLReaderImp::OnEndElement(void* self, const char* name) {
  auto* reader = static_cast<SAXXMLReaderImp*>(self);
  if (!reader->mHandler || reader->mState != Parsing) return;
  reader->Check(reader->mHandler->EndElement(name));
}

// Expat may split one run of text over several calls, so a handler has to join the pieces itself.
void SAXXMLReaderImp::OnCharacters(void* self, const char* text, int length) {
  auto* reader = static_cast<SAXXMLReaderImp*>(self);
  if (!reader->mHandler || reader->mState != Parsing) return;
  reader->Check(reader->mHandler->Characters(text, length));
}

void SAXXMLReaderImp::OnProcessingInstruction(void* self, const char* target, const char* data) {
  auto* reader = static_cast<SAXXMLReaderImp*>(self);
  if (!reader->mHandler || reader->mState != Parsing) return;
  reader->Check(reader->mHandler->ProcessingInstruction(target, data));
}

int SAXXMLReaderImp::Parse(const char* buffer, int length, bool isFinal) {
  if (mState == Finished || !mParser) return 2;
  // Bad arguments are turned down before the state changes, so the reader can still be used.
  if (length < 0 || (!buffer && length > 0)) return 1;
  if (mState == NotStarted) {
    mState = Parsing;
    if (mHandler && mHandler->StartDocument() != 0) {
      mState = Finished;
      return 1;
    }
  }
  if (!buffer) buffer = "";
  if (XML_Parse(mParser, buffer, length, isFinal ? XML_TRUE : XML_FALSE) != XML_STATUS_OK) {
    mState = Finished;
    return 1;
  }
  // Catches a stop that XML_Parse did not report as an error, so that EndDocument does not follow
  // it.
  if (mState != Parsing) return 1;
  if (isFinal) {
    // Set before the last event, so the handler already sees Finished, and a further Parse returns
    // 2.
    mState = Finished;
    if (mHandler && mHandler->EndDocument() != 0) return 1;
  }
  return 0;
}

}  // namespace MRV2
