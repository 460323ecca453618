/*
 * Sets the integer's optional name by handing its slot to AssignString.
 */
#include "core/IntegerImp.h"

#include "core/Core.h"

namespace MRV2 {

int IntegerImp::SetName(const char* name) { return AssignString(mCore, &mName, name); }

}  // namespace MRV2
