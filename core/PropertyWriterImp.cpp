/*
 * Turns a property-set tree into XML or comma-separated text and stores it as a file. Both writers
 * build the whole text in memory first and hand it to Save, which passes it to the Core's FileFunc
 * instance in one call. The XML path recurses through the child sets and escapes names and values;
 * the comma-separated path looks only at the root's direct child sets and their properties.
 */
#include "core/PropertyWriterImp.h"

#include <cstring>

#include "core/Core.h"
#include "core/ElementContainer.h"
#include "core/FileFunc.h"
#include "core/Property.h"
#include "core/PropertySet.h"
#include "core/String.h"
#include "core/TextEncoding.h"
#include "core/TextFunctions.h"

namespace MRV2 {

namespace {

constexpr uint32_t kReplacementCharacter = 0xFFFD;

// Walks the properties or child sets of a set with a read-only iterator.
template <class T, class F>
void ForEach(PropertySet* set, bool sets, F&& visit) {
  // The iterator must go back through the release call that matches its source, hence the same
  // test on sets after the loop.
  Iterator* it = sets ? set->GetSets(IteratorType::Read, nullptr) : set->GetProperties(IteratorType::Read);
  if (!it) return;
  for (it->First(); !it->IsEnd(); it->Next()) {
    if (T* element = KindCastAs<T>(static_cast<Element*>(it->GetCurrent()))) visit(element);
  }
  if (sets)
    set->ReleaseSets(&it);
  else
    set->ReleaseProperties(&it);
}

const char* TypeText(int type) {
  switch (type) {
    case Property::Integer: return "integer";
    case Property::Float: return "float";
    case Property::Text: return "string";
    default: return "";
  }
}

void AppendAttribute(std::string* out, const char* name, const char* text) {
  *out += ' ';
  *out += name;
  *out += "=\"";
  AppendXmlAttributeText(out, text);
  *out += '"';
}

// Writes one set and then, by recursion, its child sets, so nesting depth is call depth. The
// scratch string is shared by all levels; each value is copied into out before the next one
// overwrites it.
void AppendSetXml(std::string* out, PropertySet* set, String* scratch) {
  *out += "<propertyset";
  if (set->GetName()) AppendAttribute(out, "name", set->GetName());
  *out += ">\n";
  ForEach<Property>(set, false, [&](Property* property) {
    if (property->GetFlags() & Property::kHiddenFromXml) return;
    *out += "<property";
    if (property->GetName()) AppendAttribute(out, "name", property->GetName());
    // Written for untyped properties too, as an empty type attribute, whereas a missing name or
    // value drops its attribute.
    AppendAttribute(out, "type", TypeText(property->GetArgument()));
    if (property->GetValueText(scratch) == 0 && scratch->GetText()) AppendAttribute(out, "value", scratch->GetText());
    *out += " />\n";
  });
  ForEach<PropertySet>(set, true, [&](PropertySet* child) { AppendSetXml(out, child, scratch); });
  *out += "</propertyset>\n";
}

}  // namespace

void AppendXmlAttributeText(std::string* out, const char* text) {
  if (!text) return;
  auto* bytes = reinterpret_cast<const unsigned char*>(text);
  size_t length = std::strlen(text);
  // The loop header does not advance i; every branch has to step over the bytes it consumed, or
  // the loop would not end.
  for (size_t i = 0; i < length;) {
    unsigned char byte = bytes[i];
    switch (byte) {
      case '&': *out += "&amp;"; ++i; continue;
      case '<': *out += "&lt;"; ++i; continue;
      case '>': *out += "&gt;"; ++i; continue;
      case '"': *out += "&quot;"; ++i; continue;
      case '\'': *out += "&apos;"; ++i; continue;
      // Parsers turn these into blanks inside attribute values unless they
      // come as references.
      case '\t': *out += "&#9;"; ++i; continue;
      case '\n': *out += "&#10;"; ++i; continue;
      case '\r': *out += "&#13;"; ++i; continue;
      default: break;
    }
    // Tab, LF and CR were handled above, so only control characters that XML 1.0 forbids, even as
    // references, get here.
    if (byte < 0x20) {
      AppendUtf8(out, kReplacementCharacter);
      ++i;
      continue;
    }
    uint32_t code = 0;
    // Decoding is limited to the bytes that remain, so a sequence cut off at the end is not read
    // past the text.
    int n = DecodeUtf8(bytes + i, length - i, &code);
    if (n > 0) {
      if (code == 0xFFFE || code == 0xFFFF)
        AppendUtf8(out, kReplacementCharacter);  // not characters of XML
      else
        out->append(text + i, static_cast<size_t>(n));
      i += static_cast<size_t>(n);
    } else {
      // Only the one byte is consumed, and decoding resumes right after it. A lone 0x80, for
      // example, is no valid UTF-8 and comes out as the euro sign, U+20AC.
      AppendUtf8(out, Windows1252ToUnicode(byte));
      ++i;
    }
  }
}

int PropertyWriterImp::Save(const char* path, const std::string& text) {
  Ref<FileFunc> files = Ref<FileFunc>::Adopt(AcquireInstanceAs<FileFunc>(mCore));
  // WriteAll takes its length as an int, so a longer text is refused before the cast below could
  // change its size.
  if (!files || text.size() > 0x7FFFFFFF) return 1;
  return files->WriteAll(path, text.data(), static_cast<int>(text.size())) == 0 ? 0 : 1;
}

int PropertyWriterImp::WriteXml(const char* path, PropertySet* set) {
  if (!path || !set || !mCore) return 1;
  Ref<String> scratch(KindCastAs<String>(mCore->Create(Kind::String, 0)));
  if (!scratch) return 1;
  std::string text = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n";
  AppendSetXml(&text, set, scratch.get());
  return Save(path, text);
}

int PropertyWriterImp::WriteCsv(const char* path, PropertySet* set) {
  if (!path || !set) return 1;
  std::string text;
  bool header = false;
  // Cells are placed by position, not by name, so the columns line up only if each child set lists
  // the same properties in the same order as the first. The flag that hides a property from XML is
  // not consulted here.
  ForEach<PropertySet>(set, true, [&](PropertySet* row) {
    if (!header) {
      header = true;
      bool first = true;
      ForEach<Property>(row, false, [&](Property* property) {
        if (!first) text += ',';
        first = false;
        text += '"';
        if (property->GetName()) text += property->GetName();
        text += '"';
      });
      text += "\r\n";
    }
    bool first = true;
    ForEach<Property>(row, false, [&](Property* property) {
      // The comma is written even when the field stays empty, which keeps later columns in place:
      // the string a, a float and the integer 5 give "a",,"5".
      if (!first) text += ',';
      first = false;
      const char* value = nullptr;
      int number = 0;
      if (property->GetString(&value) == 0) {
        if (*value) {
          text += '"';
          text += value;
          text += '"';
        }
      } else if (property->GetInt(&number) == 0) {
        char digits[128];
        FormatIntText(number, digits, sizeof digits - 1);
        text += '"';
        text += digits;
        text += '"';
      }
    });
    text += "\r\n";
  });
  // Without child sets the file still gets its header line, which is then blank.
  if (!header) text += "\r\n";
  return Save(path, text);
}

}  // namespace MRV2
