/*
 * Turns XML and comma-separated files into PropertySet trees. The XML path streams the file in
 * pieces into an XMLReader, which builds the tree; the first piece decides whether all of them
 * pass through Utf8Feeder, which repairs invalid bytes, or go to the reader as they are. The table
 * path loads the whole file and builds the sets in ParseCsv, one child set for each accepted line.
 * Both return null through the out parameter on failure, and on success one reference that the
 * caller must release.
 */
#include "core/PropertyReaderImp.h"

#include <cstdlib>
#include <string>
#include <vector>

#include "core/BinaryStream.h"
#include "core/Core.h"
#include "core/FileFunc.h"
#include "core/Property.h"
#include "core/PropertySet.h"
#include "core/PropertySetImp.h"
#include "core/Stream.h"
#include "core/TextEncoding.h"
#include "core/XMLReader.h"

namespace MRV2 {

namespace {

// Zero bytes end lines too, so no row field contains one and passing fields on by c_str cuts
// nothing off.
bool IsLineEnd(char ch) { return ch == '\r' || ch == '\n' || ch == 0; }

bool IsQuote(char ch) { return ch == '"' || ch == '\''; }

// Feeds a UTF-8 document to the reader with every byte that is not valid
// UTF-8 turned into its Windows-1252 character. A sequence cut by the end
// of a piece waits for the next one.
class Utf8Feeder {
public:
  explicit Utf8Feeder(XMLReader* reader) : mReader(reader) {}
  int Feed(const char* bytes, int length, bool isFinal) {
    std::string input = mCarry;
    input.append(bytes, static_cast<size_t>(length));
    mCarry.clear();
    size_t end = input.size();
    if (!isFinal) {
      // Keep a cut-off sequence at the end for the next piece.
      size_t start = end > 3 ? end - 3 : 0;
      // A UTF-8 sequence has at most four bytes, so one that is cut off starts within the last
      // three.
      for (size_t i = start; i < end; ++i) {
        uint32_t code;
        auto* at = reinterpret_cast<const unsigned char*>(input.data()) + i;
        // Continuation bytes cannot start a sequence and are passed over. A piece ending in E2 82
        // keeps both bytes back; if the next begins with AC, the three are decoded together as the
        // euro sign.
        if ((*at & 0xC0) != 0x80 && DecodeUtf8(at, end - i, &code) == -1) {
          mCarry = input.substr(i);
          end = i;
          break;
        }
      }
    }
    mOutput.clear();
    AppendAsUtf8(&mOutput, input.data(), end);
    // Called even when everything was carried over and the output is empty, so that the final flag
    // always reaches the reader.
    return mReader->Parse(mOutput.data(), static_cast<int>(mOutput.size()), isFinal);
  }

private:
  // Not owned; it must outlive the feeder.
  XMLReader* mReader;
  std::string mCarry;
  std::string mOutput;
};

// The value of the encoding declaration, lower-cased; empty when none.
std::string DeclaredEncoding(const std::string& head) {
  // The declaration counts only at the very start, which is why IsUtf8Document strips the byte
  // order mark first.
  if (head.compare(0, 5, "<?xml") != 0) return std::string();
  size_t close = head.find("?>");
  std::string declaration = head.substr(0, close);
  size_t at = declaration.find("encoding");
  if (at == std::string::npos) return std::string();
  at += 8;
  while (at < declaration.size() && (declaration[at] == ' ' || declaration[at] == '=' || declaration[at] == '\t' ||
                                     declaration[at] == '\r' || declaration[at] == '\n'))
    ++at;
  if (at >= declaration.size() || !IsQuote(declaration[at])) return std::string();
  char quote = declaration[at++];
  // Only the same kind of quote closes the value: encoding='UTF-8' yields utf-8.
  size_t stop = declaration.find(quote, at);
  if (stop == std::string::npos) return std::string();
  std::string value = declaration.substr(at, stop - at);
  for (char& ch : value) {
    if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
  }
  return value;
}

}  // namespace

bool IsUtf8Document(const char* start, int length) {
  auto* bytes = reinterpret_cast<const unsigned char*>(start);
  if (length >= 2) {
    if ((bytes[0] == 0xFE && bytes[1] == 0xFF) || (bytes[0] == 0xFF && bytes[1] == 0xFE)) return false;
    // A zero among the first two bytes points to UTF-16 without a byte order mark, where "<" is 3C
    // 00 or 00 3C. Byte repair would ruin such text.
    if (bytes[0] == 0 || bytes[1] == 0) return false;
  }
  std::string head(start, static_cast<size_t>(length < 512 ? length : 512));
  if (head.compare(0, 3, "\xEF\xBB\xBF") == 0) head.erase(0, 3);
  std::string encoding = DeclaredEncoding(head);
  // XML without an encoding declaration is UTF-8 by default, so an empty result counts as UTF-8.
  return encoding.empty() || encoding == "utf-8" || encoding == "utf8";
}

int PropertyReaderImp::ReadXml(const char* path, PropertySet** set) {
  if (!set) return 1;
  *set = nullptr;
  if (!path || !mCore) return 1;
  Ref<BinaryStream> file(KindCastAs<BinaryStream>(mCore->Create(Kind::BinaryStream, 0)));
  Stream* input = InterfaceOf<Stream>(file.get());
  if (!input || file->SetPath(path) != 0) return 1;
  input->SetMode(Stream::ReadOnly);
  if (input->Open() != 0) return 1;
  XMLReader reader(mCore);
  if (!reader.IsReady()) return 1;
  Utf8Feeder feeder(&reader);
  std::vector<char> chunk(kXmlChunk);
  bool first = true;
  bool repair = false;
  for (;;) {
    int got = input->Read(chunk.data(), kXmlChunk);
    if (got < 0) return 1;
    // A short read marks the end. A file of exactly 20000 bytes therefore takes a second read of 0
    // bytes, which delivers the final call to the parser.
    bool isFinal = got < kXmlChunk;
    if (first) {
      // Decided once, because only the first piece holds the mark and the declaration.
      repair = IsUtf8Document(chunk.data(), got);
      first = false;
    }
    int result = repair ? feeder.Feed(chunk.data(), got, isFinal) : reader.Parse(chunk.data(), got, isFinal);
    if (result != 0) return 1;
    if (isFinal) break;
  }
  *set = reader.TakeResult();
  return *set ? 0 : 1;
}

int PropertyReaderImp::ReadCsv(const char* path, PropertySet** set) {
  if (!set) return 1;
  *set = nullptr;
  if (!path || !mCore) return 1;
  Ref<FileFunc> files = Ref<FileFunc>::Adopt(AcquireInstanceAs<FileFunc>(mCore));
  if (!files) return 1;
  char* text = nullptr;
  int length = 0;
  if (files->ReadAll(path, &text, &length, 1) != 0) return 1;
  PropertySet* result = length > 0 ? ParseCsv(mCore, text, length) : nullptr;
  // ParseCsv copies the names and fields it needs, so the buffer can go before the result is used.
  std::free(text);
  *set = result;
  return result ? 0 : 1;
}

PropertySet* ParseCsv(Core* core, const char* text, int length) {
  if (!core || !text || length < 0) return nullptr;
  const size_t size = static_cast<size_t>(length);
  size_t headerEnd = 0;
  while (headerEnd < size && text[headerEnd] != '\r') ++headerEnd;

  // Columns: one more than the header's commas, named by its quoted texts.
  size_t columns = 1;
  // Commas inside quotes count as well. Names are matched by order, not position: the header a,"b"
  // makes two columns, the first named b.
  for (size_t i = 0; i < headerEnd; ++i) columns += text[i] == ',';
  std::vector<std::string> names;
  for (size_t i = 0; i < headerEnd && names.size() < columns; ++i) {
    if (!IsQuote(text[i])) continue;
    size_t close = i + 1;
    while (close < headerEnd && text[close] != text[i]) ++close;
    // An unmatched quote ends the search; the remaining columns stay unnamed.
    if (close >= headerEnd) break;
    names.emplace_back(text + i + 1, close - i - 1);
    // Resumes after the closing quote, so that it is not taken for an opening one.
    i = close;
  }

  Ref<PropertySet> root(KindCastAs<PropertySet>(core->Create(Kind::PropertySet, 0)));
  if (!root) return nullptr;
  int rows = 0;
  size_t at = headerEnd;  // the CR, or the end without one
  while (at < size) {
    while (at < size && IsLineEnd(text[at])) ++at;
    size_t lineStart = at;
    while (at < size && !IsLineEnd(text[at])) ++at;
    size_t lineLength = at - lineStart;
    size_t runStart = at;
    while (at < size && IsLineEnd(text[at])) ++at;
    size_t run = at - runStart;
    // The line end's length counts towards the minimum. With 5 columns and CR LF, "ab" gives 2 + 2
    // + 1 = 5 and is skipped, while "a,b" gives 6 and becomes a row.
    if (lineLength == 0 || lineLength + run + 1 <= columns) continue;

    Ref<PropertySet> row(KindCastAs<PropertySet>(core->Create(Kind::PropertySet, 0)));
    // Skipped lines do not raise rows, so the numbers have no gaps.
    std::string rowName = "ROLL" + std::to_string(rows);
    if (!row || row->SetName(rowName.c_str()) != 0) return nullptr;
    // Fields end at every comma; the text after the last comma is a field
    // only when it is not empty.
    std::vector<std::string> fields;
    size_t fieldStart = lineStart;
    // Runs one position past the line's last character to close the final field. With 3 columns,
    // "a,b," gives two fields, and fields beyond the column count are dropped.
    for (size_t i = lineStart; i <= lineStart + lineLength && fields.size() < columns; ++i) {
      bool lineEnd = i == lineStart + lineLength;
      if (!lineEnd && text[i] != ',') continue;
      if (lineEnd && i == fieldStart) break;
      std::string field(text + fieldStart, i - fieldStart);
      if (field.size() > 2 && IsQuote(field.front()) && field.back() == field.front())
        field = field.substr(1, field.size() - 2);
      fields.push_back(std::move(field));
      fieldStart = i + 1;
    }
    // Each row gets one property per column, whatever its field count, so a column keeps its
    // position in all rows.
    for (size_t column = 0; column < columns; ++column) {
      Ref<Property> property(KindCastAs<Property>(core->Create(Kind::Property, 0)));
      if (!property) return nullptr;
      if (column < names.size() && property->SetName(names[column].c_str()) != 0) return nullptr;
      if (column < fields.size() && property->SetString(fields[column].c_str()) != 0) return nullptr;
      // The set takes its own reference, so the property survives when the local Ref lets go.
      if (AppendProperty(row.get(), property.get()) != 0) return nullptr;
    }
    if (AppendSet(root.get(), row.get()) != 0) return nullptr;
    ++rows;
  }
  // The name is the row count, known only after the loop.
  std::string rootName = std::to_string(rows);
  if (root->SetName(rootName.c_str()) != 0) return nullptr;
  // Hands the root's reference to the caller; on the earlier null returns the Ref releases the
  // partly built tree instead.
  return root.Detach();
}

}  // namespace MRV2
