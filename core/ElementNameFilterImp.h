#pragma once

#include "core/ElementNameFilter.h"

namespace MRV2 {

class String;
class StringUtil;

class ElementNameFilterImp final : public ElementBase<ElementNameFilter> {
public:
  explicit ElementNameFilterImp(Core* core) : ElementBase(core) {}

  /// Makes the filter's private StringUtil; 1 when it cannot be made.
  int Init() override;
  int GetKind() override { return Kind::ElementNameFilter; }
  /// The matching mode.
  int GetArgument() override { return mMode; }
  int SetArgument(int mode) override {
    mMode = mode;
    return 0;
  }

  int Accept(Element* element) override;
  const char* GetText() override;
  int SetText(const char* text) override;

private:
  ~ElementNameFilterImp() override;

  String* mText = nullptr;
  StringUtil* mStringUtil = nullptr;
  int mMode = 0;
};

}  // namespace MRV2
