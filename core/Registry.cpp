/*
 * Reads, writes and deletes registry texts through one key handle, and keeps a single named text
 * in memory between such calls. RegistryKey works on the open key, or on its root while none is
 * open; RegistryValue passes its name and text to whichever key it is given. A leading '^' in a
 * name selects a value of the key instead of the default text of a subkey.
 */
#include "core/Registry.h"

#include <cstdlib>
#include <cstring>

#include "core/TextFunctions.h"

namespace MRV2 {

using namespace Platform;

namespace {
constexpr uint32_t kEnumBufferSize = 100;
}

bool RegistryKey::SetRoot(HKEY root) {
  if (IsOpen()) return false;
  mRoot = root;
  return true;
}

int RegistryKey::Open(const char* subKey) {
  Reset();
  long result = RegOpenKey(mRoot, subKey, &mKey);
  if (result == ERROR_SUCCESS) return 0;
  // Whatever the failed call left in the handle must not count as an open key, since IsOpen only
  // compares it with the empty one.
  mKey = HKEY{};
  return result == ERROR_FILE_NOT_FOUND ? 1 : -1;
}

int RegistryKey::Close() {
  if (!IsOpen()) return 0;
  return RegCloseKey(mKey) == ERROR_SUCCESS ? 0 : -1;
}

void RegistryKey::Reset() {
  Close();
  // The handle is dropped whatever Close answers, so Base falls back to the root afterwards.
  mKey = HKEY{};
}

int RegistryKey::CreateKey(const char* subKey) {
  HKEY created{};
  if (RegCreateKey(Base(), subKey, &created) != ERROR_SUCCESS) return -1;
  RegCloseKey(created);
  return 0;
}

int RegistryKey::ReadValue(const char* name, char** text) {
  if (!name || !text) return -1;
  if (name[0] == '^') {
    for (uint32_t index = 0;; ++index) {
      char valueName[kEnumBufferSize];
      unsigned char data[kEnumBufferSize];
      // Both sizes go in as capacity and come back as actual length, so they are set anew for each
      // value.
      uint32_t nameSize = kEnumBufferSize;
      uint32_t dataSize = kEnumBufferSize;
      long result = RegEnumValue(Base(), index, valueName, &nameSize, nullptr, data, &dataSize);
      if (result == ERROR_MORE_DATA) continue;  // does not fit: passed over
      if (result != ERROR_SUCCESS) return -1;   // the end of the values, or an error
      if (CompareLooseText(valueName, name + 1) != 0) continue;
      // The copy always ends with a zero, also for data stored without one.
      char* copy = static_cast<char*>(std::malloc(dataSize + 1));
      if (!copy) return -1;
      std::memcpy(copy, data, dataSize);
      copy[dataSize] = 0;
      *text = copy;
      return 0;
    }
  }
  int32_t size = 0;
  // The size counts the terminating zero, so 1 means an empty text, reported as -1. For "abc" it
  // is 4: five bytes are allocated, four filled, and copy[4] is set to zero.
  if (RegQueryValue(Base(), name, nullptr, &size) != ERROR_SUCCESS || size <= 1) return -1;
  char* copy = static_cast<char*>(std::malloc(static_cast<size_t>(size) + 1));
  if (!copy) return -1;
  // Checked again because the stored text may have changed since its size was asked.
  if (RegQueryValue(Base(), name, copy, &size) != ERROR_SUCCESS || size <= 1) {
    std::free(copy);
    return -1;
  }
  copy[size] = 0;
  *text = copy;
  return 0;
}

int RegistryKey::WriteValue(const char* name, const char* text) {
  if (!name) return -1;
  long result;
  if (name[0] == '^') {
    if (text)
      result = RegSetValueEx(Base(), name + 1, REG_SZ, reinterpret_cast<const unsigned char*>(text),
                             static_cast<uint32_t>(std::strlen(text)));
    else
      result = RegDeleteValue(Base(), name + 1);
  } else if (text) {
    result = RegSetValue(Base(), name, REG_SZ, text, static_cast<uint32_t>(std::strlen(text) + 1));
  } else {
    result = RegDeleteKey(Base(), name);
  }
  return result == ERROR_SUCCESS ? 0 : -1;
}

int RegistryValue::ReadFrom(RegistryKey& key) {
  char* text = nullptr;
  if (key.ReadValue(mName, &text) != 0) {
    mValid = false;
    return -1;
  }
  std::free(mText);
  mText = text;
  mValid = true;
  return 0;
}

// A valid value without text, as SetText(nullptr) leaves it, passes null to WriteValue and so
// deletes the entry.
int RegistryValue::WriteTo(RegistryKey& key) { return mValid ? key.WriteValue(mName, mText) : 0; }

const char* RegistryValue::SetText(const char* text) {
  // Copied before the old text is freed, so text may be this value's own current text.
  char* copy = text ? strdup(text) : nullptr;
  std::free(mText);
  mText = copy;
  mValid = true;
  return mText;
}

void RegistryValue::Free() {
  std::free(mText);
  mText = nullptr;
}

}  // namespace MRV2
