/*
 * Both setters pass the Core and a String slot to AssignString, returning its result.
 */
#include "core/CaseImp.h"

#include "core/Core.h"

namespace MRV2 {

int CaseImp::SetName(const char* text) { return AssignString(mCore, &mName, text); }
int CaseImp::SetValue(const char* text) { return AssignString(mCore, &mValue, text); }

}  // namespace MRV2
