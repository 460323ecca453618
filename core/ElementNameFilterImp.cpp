/*
 * Tests elements against one stored text, either as a pattern for String elements or as a caseless
 * name. The text sits in a String made by the first non-null SetText, and both comparisons go
 * through the StringUtil made in Init, so Accept refuses everything until Init has succeeded and a
 * text is set.
 */
#include "core/ElementNameFilterImp.h"

#include "core/Core.h"
#include "core/Name.h"
#include "core/String.h"
#include "core/StringUtil.h"

namespace MRV2 {

ElementNameFilterImp::~ElementNameFilterImp() {
  ReleaseAndClear(mText);
  ReleaseAndClear(mStringUtil);
}

int ElementNameFilterImp::Init() {
  if (!mCore) return 1;
  mStringUtil = static_cast<StringUtil*>(mCore->Create(Kind::StringUtil, 0));
  if (!mStringUtil) return 1;
  mStringUtil->AddRef();
  return 0;
}

const char* ElementNameFilterImp::GetText() { return mText ? mText->GetText() : nullptr; }

int ElementNameFilterImp::SetText(const char* text) {
  if (!text) {
    ReleaseAndClear(mText);
    return 0;
  }
  if (!mText) {
    mText = static_cast<String*>(mCore ? mCore->Create(Kind::String, 0) : nullptr);
    if (!mText) return 1;
    mText->AddRef();
  }
  return mText->Set(text);
}

int ElementNameFilterImp::Accept(Element* element) {
  const char* filterText = GetText();
  if (!element || !filterText || !mStringUtil) return -1;
  // With the filter text "door*", a String holding "Door12" passes; an element that is not a
  // String fails, even if its name would match.
  if (mMode == 1) {
    auto* string = KindCastAs<String>(element);
    const char* text = string ? string->GetText() : nullptr;
    return text && mStringUtil->MatchWildcard(text, filterText) == 0 ? 0 : -1;
  }
  auto* name = InterfaceOf<Name>(element);
  const char* elementName = name ? name->GetName() : nullptr;
  return elementName && mStringUtil->CompareNoCase(filterText, elementName) == 0 ? 0 : -1;
}

}  // namespace MRV2
