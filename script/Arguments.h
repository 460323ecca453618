#pragma once

namespace MRV2 {

class Variant;

/// The evaluated arguments of one call, in argument order, handed to every
/// script callback. Valid only during the callback.
class Arguments {
public:
  /// The number of arguments (at most 20).
  virtual int GetCount() = 0;
  /// The value at index, or an empty value at or past the count, so a
  /// missing argument reads as the reader's default. Never null.
  virtual Variant* GetArgument(unsigned index) = 0;

protected:
  ~Arguments() = default;
};

}  // namespace MRV2
