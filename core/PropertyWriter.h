#pragma once

#include "core/Element.h"

namespace MRV2 {

class PropertySet;

/// Writes property-set trees to files (kind 137). Keeps no state between
/// calls; any thread bound to the Core may call. A file is replaced only
/// once the whole text was written, so a failed write keeps the old file.
///
/// XML: the declaration line, then per set "<propertyset name=\"...\">",
/// one line "<property name=\"...\" type=\"integer|float|string|\"
/// value=\"...\" />" per property whose flag bit 0 is clear, the child sets,
/// and "</propertyset>"; every line ends with LF. Absent names and values
/// leave their attribute out. Attribute texts are escaped (& < > " ' and
/// tab, LF, CR as character references); valid UTF-8 passes unchanged,
/// other bytes are written as their Windows-1252 characters, and control
/// characters XML cannot carry become U+FFFD.
///
/// Comma-separated: a header line with the quoted names of the first child
/// set's properties, then one line per child set with its values: strings
/// quoted (the empty string as an empty field), integers quoted, floats and
/// untyped values as empty fields; lines end with CR LF. Values are not
/// escaped; the root's own properties are not written.
class PropertyWriter : public Element {
public:
  static constexpr int kKind = Kind::PropertyWriter;
  /// 0; 1 for a null set or when the file cannot be written whole.
  virtual int WriteXml(const char* path, PropertySet* set) = 0;
  /// 0; 1 for a null set or when the file cannot be written whole.
  virtual int WriteCsv(const char* path, PropertySet* set) = 0;
};

}  // namespace MRV2
