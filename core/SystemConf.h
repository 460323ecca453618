#pragma once

#include "core/Element.h"

namespace MRV2 {

class String;

/// One registry key opened by root index and key path, with string values
/// and the base library's result codes: 0 success, 15 not found, 27 access
/// denied, 1 any other failure (kind 118). Root index: 0
/// HKEY_CLASSES_ROOT, 1 HKEY_CURRENT_USER, 2 HKEY_LOCAL_MACHINE, 3
/// HKEY_USERS, 4 HKEY_PERFORMANCE_DATA, 5 HKEY_CURRENT_CONFIG, 6
/// HKEY_DYN_DATA, any other HKEY_CURRENT_USER. Used by one thread.
class SystemConf : public Element {
public:
  static constexpr int kKind = Kind::SystemConf;
  /// 1 when a key is open.
  virtual int IsOpen() = 0;
  /// Closes an open key; 0, also when none was open; 1 when closing fails.
  virtual int Close() = 0;
  /// Stores the key path ('\'-separated; null releases it). 0.
  virtual int SetKeyPath(const char* path) = 0;
  /// Closes any open key, then opens the path under the root for reading or
  /// writing (view64: the 64-bit view). 1 without a path.
  virtual int OpenKey(int root, bool forRead, bool view64) = 0;
  /// Closes any open key, then opens the path under the root for writing,
  /// creating it when missing. 1 without a path.
  virtual int CreateKey(int root) = 0;
  /// Reads a string value into *text (a String made and referenced for the
  /// caller when *text is null; 1 when it cannot be made). A name '^'
  /// followed by X takes the first text value of the open key whose name
  /// matches X ignoring case, blanks and double quotes; other names, and a
  /// '^' name without such a value, are looked up exactly. An empty value
  /// counts as missing (1).
  virtual int ReadString(const char* valueName, String** text) = 0;
  /// Writes text as a string value of the open key. 1 when text is null.
  virtual int WriteString(const char* valueName, String* text) = 0;
};

}  // namespace MRV2
