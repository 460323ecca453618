// Helpers shared by the script tests: an error sink that keeps what it was
// told, and a text form of a compiled tree.
#pragma once

#include <string>
#include <vector>

#include "script/ParseTree.h"
#include "script/ScriptError.h"

namespace MRV2Test {

/// Collects every reported message.
class CollectingSink final : public MRV2::ScriptError {
public:
  void ReportError(const char* text) override { messages.push_back(text ? text : "(null)"); }
  std::string Joined() const {
    std::string all;
    for (const auto& m : messages) all += (all.empty() ? "" : " | ") + m;
    return all;
  }
  std::vector<std::string> messages;
};

/// The chain as text: each call as name(arguments), arguments as type
/// letter ':' value text ("_" for the empty argument), nested chains
/// written out.
inline std::string ChainText(MRV2::CallNode* call) {
  std::string out;
  for (; call; call = call->NextCall()) {
    if (!out.empty()) out += '.';
    out += call->Name();
    out += '(';
    bool firstArgument = true;
    for (MRV2::ParamNode* p = call->FirstArgument(); p; p = p->NextParam()) {
      if (!firstArgument) out += ',';
      firstArgument = false;
      if (MRV2::CallNode* nested = p->NestedChain()) {
        out += ChainText(nested);
      } else if (p->GetValue()->IsEmpty()) {
        out += '_';
      } else {
        out += static_cast<char>(p->GetValue()->GetType());
        out += ':';
        out += p->GetValue()->GetString("");
      }
    }
    out += ')';
  }
  return out;
}

}  // namespace MRV2Test
