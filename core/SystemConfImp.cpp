/*
 * Reads and writes string values of one registry key at a time. The path given to SetKeyPath is
 * kept across calls; OpenKey or CreateKey combines it with a root into the handle that ReadString
 * and WriteString then use. Opening again or destroying the object closes the previous handle.
 * Registry errors come back as the small codes of TranslateRegistryError or as plain 1.
 */
#include "core/SystemConfImp.h"

#include <vector>

#include "core/Core.h"
#include "core/String.h"
#include "core/TextFunctions.h"

namespace MRV2 {

using namespace Platform;

SystemConfImp::~SystemConfImp() {
  Close();
  ReleaseAndClear(mPath);
}

HKEY SystemConfImp::RootKey(int root) {
  switch (root) {
    case 0: return HKEY_CLASSES_ROOT;
    case 1: return HKEY_CURRENT_USER;
    case 2: return HKEY_LOCAL_MACHINE;
    case 3: return HKEY_USERS;
    case 4: return HKEY_PERFORMANCE_DATA;
    case 5: return HKEY_CURRENT_CONFIG;
    case 6: return HKEY_DYN_DATA;
    default: return HKEY_CURRENT_USER;
  }
}

int SystemConfImp::TranslateRegistryError(long error) {
  switch (error) {
    case ERROR_SUCCESS: return 0;
    case ERROR_FILE_NOT_FOUND: return 15;
    case ERROR_ACCESS_DENIED: return 27;
    default: return 1;
  }
}

int SystemConfImp::Close() {
  if (mKey == HKEY{}) return 0;
  long result = RegCloseKey(mKey);
  // Cleared even when closing failed, so that the destructor or the next open never closes the
  // same handle twice.
  mKey = HKEY{};
  return result == ERROR_SUCCESS ? 0 : 1;
}

int SystemConfImp::SetKeyPath(const char* path) {
  AssignString(mCore, &mPath, path);
  return 0;
}

int SystemConfImp::OpenKey(int root, bool forRead, bool view64) {
  Close();
  if (!mPath || !mPath->GetText()) return 1;
  uint32_t access = (forRead ? KEY_READ : KEY_WRITE) | (view64 ? KEY_WOW64_64KEY : 0);
  return TranslateRegistryError(RegOpenKeyEx(RootKey(root), mPath->GetText(), 0, access, &mKey));
}

int SystemConfImp::CreateKey(int root) {
  Close();
  if (!mPath || !mPath->GetText()) return 1;
  return TranslateRegistryError(
      RegCreateKeyEx(RootKey(root), mPath->GetText(), REG_OPTION_NON_VOLATILE, KEY_WRITE, &mKey, nullptr));
}

int SystemConfImp::ReadString(const char* valueName, String** text) {
  if (!text) return 1;
  // A String made here stays in *text with the caller's reference even when the read then fails,
  // so the caller has to release it in either case.
  if (!*text) {
    *text = KindCastAs<String>(mCore ? mCore->Create(Kind::String, 0) : nullptr);
    if (!*text) return 1;
    (*text)->AddRef();
  }
  if (valueName && valueName[0] == '^') {
    uint32_t count = 0, longestName = 0, longestData = 0;
    long info = RegQueryInfoKey(mKey, &count, &longestName, &longestData);
    if (info == ERROR_ACCESS_DENIED) return 27;
    if (info == ERROR_SUCCESS) {
      std::vector<char> name(longestName + 1);
      std::vector<unsigned char> data(longestData + 1);
      for (uint32_t index = 0; index < count; ++index) {
        uint32_t nameSize = static_cast<uint32_t>(name.size());
        // One byte less than the buffer is offered: with longestData = 10 the buffer has 11 bytes,
        // 10 can be filled, and data[dataSize] stays inside it.
        uint32_t dataSize = static_cast<uint32_t>(data.size()) - 1;
        uint32_t type = 0;
        if (RegEnumValue(mKey, index, name.data(), &nameSize, &type, data.data(), &dataSize) != ERROR_SUCCESS)
          continue;
        // A lone '^' matches no value here, since CompareLooseText refuses an empty text.
        if (type != REG_SZ || CompareLooseText(name.data(), valueName + 1) != 0) continue;
        data[dataSize] = 0;  // always terminated, whatever was stored
        if (data[0] == 0) continue;  // an empty text counts as missing
        (*text)->Set(reinterpret_cast<const char*>(data.data()));
        return 0;
      }
    }
  }
  uint32_t type = 0, size = 0;
  long query = RegQueryValueEx(mKey, valueName, &type, nullptr, &size);
  if (query == ERROR_ACCESS_DENIED) return 27;
  if (query != ERROR_SUCCESS || type != REG_SZ || size <= 1) return 1;
  std::vector<unsigned char> data(size + 1);
  query = RegQueryValueEx(mKey, valueName, &type, data.data(), &size);
  if (query == ERROR_ACCESS_DENIED) return 27;
  if (query != ERROR_SUCCESS || type != REG_SZ || size <= 1) return 1;
  // The value may have changed between the two queries, so its size was checked again and the
  // index is held within the buffer. Registry text need not be stored with a terminator.
  data[size < data.size() ? size : data.size() - 1] = 0;
  (*text)->Set(reinterpret_cast<const char*>(data.data()));
  return 0;
}

int SystemConfImp::WriteString(const char* valueName, String* text) {
  if (!text) return 1;
  const char* value = text->GetText() ? text->GetText() : "";
  return TranslateRegistryError(RegSetValueEx(mKey, valueName, REG_SZ, reinterpret_cast<const unsigned char*>(value),
                                              static_cast<uint32_t>(text->GetLength())));
}

}  // namespace MRV2
