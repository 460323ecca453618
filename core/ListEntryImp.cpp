/*
 * Fills or empties an entry's single content; the mode isn't stored, so the caller must clear with
 * the one it filled with.
 */
#include "core/ListEntryImp.h"

#include <cstdlib>
#include <cstring>

#include "core/LoadBudget.h"

namespace MRV2 {

int ListEntryImp::SetElement(void* content, int mode) {
  if (!content) {
    void* old = mContent;
    if (!old) return 0;
    // Cleared before the release, so code that Release runs finds the entry already empty.
    mContent = nullptr;
    if (mode == EntryMode::Counted)
      static_cast<Element*>(old)->Release();
    else if (mode > 0)
      std::free(old);
    return 0;
  }
  if (mode == EntryMode::Counted) {
    static_cast<Element*>(content)->AddRef();
    mContent = content;
  } else if (mode < 0) {
    mContent = content;
  } else {
    void* copy = std::malloc(static_cast<size_t>(mode));
    mContent = copy;
    if (!copy) {
      LoadBudget::NoteOutOfMemory();
      return 1;
    }
    std::memcpy(copy, content, static_cast<size_t>(mode));
  }
  return 0;
}

}  // namespace MRV2
