#pragma once

#include "core/Element.h"

namespace MRV2 {

class PropertySet;

/// Reads property-set trees from files (kind 122). Keeps no state between
/// calls; any thread bound to the Core may call.
class PropertyReader : public Element {
public:
  static constexpr int kKind = Kind::PropertyReader;
  /// Reads an XML document (see XMLReader) in pieces of 20000 bytes. A UTF-8
  /// document may hold bytes that are not valid UTF-8 (old files written in
  /// the Windows code page): they are read as Windows-1252 characters. 0 and
  /// *set with one reference for the caller; 1 (and *set null) for a missing
  /// file, a malformed document, or one without a "propertyset" element.
  virtual int ReadXml(const char* path, PropertySet** set) = 0;
  /// Reads a comma-separated table whole: the text before the first CR is
  /// the header (its commas + 1 columns, named by the texts in matching '"'
  /// or '\'' quotes), then every line that is long enough becomes a child
  /// set "ROLL<n>" of string properties named after the columns (fields
  /// split at every comma, one pair of enclosing quotes removed, missing
  /// fields untyped). Runs of CR, LF and zero bytes end lines; a last line
  /// without line end counts too; without any CR the text is a header and
  /// there are no rows. The root is named by the row count. 0 and *set
  /// with one reference for the caller; 1 for a missing, unreadable or empty
  /// file.
  virtual int ReadCsv(const char* path, PropertySet** set) = 0;
};

}  // namespace MRV2
