/*
 * Keeps a heap copy of one file name, replaced on each set and freed with the element, and gives
 * out the object's Crunch and IO sides by interface id.
 */
#include "scene/FileImp.h"

#include <cstdlib>
#include <cstring>

namespace MRV2 {

FileImp::~FileImp() { std::free(mFileName); }

void* FileImp::GetInterface(int id) {
  if (id == InterfaceId::Crunch) return static_cast<Crunch*>(this);
  if (id == InterfaceId::IO) return static_cast<IO*>(this);
  return nullptr;
}

bool FileImp::SetFileName(const char* text) {
  std::free(mFileName);
  mFileName = nullptr;
  if (!text) text = "";
  const size_t length = std::strlen(text);
  mFileName = static_cast<char*>(std::malloc(length + 1));
  if (!mFileName) return false;
  std::memcpy(mFileName, text, length + 1);
  return true;
}

}  // namespace MRV2
