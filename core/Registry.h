// Plain registry helpers (not elements): one key and one named text value.
// Results: 0 success, -1 error (RegistryKey::Open: 1 for a missing key).
#pragma once

#include "platform/Registry.h"

namespace MRV2 {

/// One open registry key below a root (HKEY_LOCAL_MACHINE by default).
/// Closes its key when it goes.
class RegistryKey {
public:
  RegistryKey() = default;
  ~RegistryKey() { Reset(); }
  RegistryKey(const RegistryKey&) = delete;
  RegistryKey& operator=(const RegistryKey&) = delete;

  /// Only while no key is open: true when set.
  bool SetRoot(Platform::HKEY root);
  /// Opens subKey below the root (closing a key opened before): 0 opened,
  /// 1 not found, -1 any other error.
  int Open(const char* subKey);
  bool IsOpen() const { return mKey != Platform::HKEY{}; }
  /// 0, also when none is open; -1 when closing fails.
  int Close();
  /// Closes and forgets the key.
  void Reset();
  /// Creates subKey below the open key (the root when none is open) and
  /// closes it again. 0 or -1.
  int CreateKey(const char* subKey);
  /// A name '^' followed by X: the data of the first value of the open key
  /// (the root when none is open) whose name matches X ignoring case, blanks
  /// and double quotes (values whose name or data exceed 100 bytes are
  /// passed over), any type, always followed by a terminating zero. Other
  /// names: the default text of subkey name (below the open key, or the
  /// root), when longer than one byte. *text receives a new buffer the
  /// caller frees with free(). 0 or -1.
  int ReadValue(const char* name, char** text);
  /// '^X' with a text: the string value X of the open key (or the root);
  /// '^X' with null: deletes value X. Other names with a text: the default
  /// text of subkey name (made when missing); with null: deletes subkey
  /// name. 0 or -1.
  int WriteValue(const char* name, const char* text);

private:
  Platform::HKEY Base() const { return IsOpen() ? mKey : mRoot; }

  Platform::HKEY mKey{};
  Platform::HKEY mRoot = Platform::HKEY_LOCAL_MACHINE;
};

/// One named text value read from or written to a RegistryKey. The name is
/// not copied: the caller keeps it alive.
class RegistryValue {
public:
  explicit RegistryValue(const char* name) : mName(name) {}
  ~RegistryValue() { Free(); }
  RegistryValue(const RegistryValue&) = delete;
  RegistryValue& operator=(const RegistryValue&) = delete;

  /// The key's ReadValue of the name: on success replaces the text and
  /// marks the value valid (0); otherwise clears valid and returns -1.
  int ReadFrom(RegistryKey& key);
  /// When valid, the key's WriteValue of name and text; else 0.
  int WriteTo(RegistryKey& key);
  /// The text while valid, else null.
  const char* GetText() const { return mValid ? mText : nullptr; }
  /// Marks the value valid with a copy of text (null leaves no text).
  /// Returns the new text.
  const char* SetText(const char* text);
  /// Frees the text.
  void Free();

private:
  const char* mName;
  char* mText = nullptr;
  bool mValid = false;
};

}  // namespace MRV2
