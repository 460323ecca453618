/*
 * Saves property sets as XML and CSV, loads them again and compares the result, then drives
 * SAXXMLReader directly with a handler that records its events. Most tests go through the helpers
 * Write and Read; Read turns the loaded tree into one line of text, so that a single comparison
 * covers names, types, values and order. A set that a reader hands out has to be released by the
 * test, and the ScopedCore stands first in each test so that it outlives what is made from it.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>

#include "core/Property.h"
#include "core/PropertyReader.h"
#include "core/PropertySet.h"
#include "core/PropertyWriter.h"
#include "core/SAXContentHandler.h"
#include "core/SAXXMLReader.h"
#include "core/TextEncoding.h"
#include "tests/core/PropertyTestSupport.h"

using namespace MRV2;
using namespace MRV2Test;

namespace {

// Writes set as XML or CSV to path; the writer's result.
int Write(Core* core, const std::string& path, PropertySet* set, bool xml) {
  auto writer = Make<PropertyWriter>(core);
  return xml ? writer->WriteXml(path.c_str(), set) : writer->WriteCsv(path.c_str(), set);
}

// Reads path; the tree described in one line, or "<fail>".
std::string Read(Core* core, const std::string& path, bool xml) {
  auto reader = Make<PropertyReader>(core);
  // Starts as a non-null marker, not a usable address, so that a reader that fails without
  // clearing the pointer shows up: only a null pointer gives the plain "<fail>" that the test
  // cases expect.
  PropertySet* set = reinterpret_cast<PropertySet*>(1);
  int result = xml ? reader->ReadXml(path.c_str(), &set) : reader->ReadCsv(path.c_str(), &set);
  if (result != 0) return set == nullptr ? "<fail>" : "<fail, set left dangling>";
  std::string out = Describe(set);
  set->Release();
  return out;
}

// Reads a document given as text.
std::string ReadText(Core* core, const std::string& text, bool xml) {
  std::string path = ScratchFolder("text") + (xml ? "/doc.xml" : "/doc.csv");
  WriteFileText(path, text);
  return Read(core, path, xml);
}

const std::string kDeclaration = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n";

}  // namespace

TEST(PropertyXml, WritesTheDocumentedLines) {
  ScopedCore core;
  std::string dir = ScratchFolder("xml");
  auto page = Make<PropertySet>(core.get());
  page->SetName("page");
  AddInt(page.get(), "w", 640);
  ASSERT_EQ(Write(core.get(), dir + "/page.xml", page.get(), true), 0);
  EXPECT_EQ(ReadFileText(dir + "/page.xml"), kDeclaration +
                                                 "<propertyset name=\"page\">\n"
                                                 "<property name=\"w\" type=\"integer\" value=\"640\" />\n"
                                                 "</propertyset>\n");

  auto empty = Make<PropertySet>(core.get());
  empty->SetName("e");
  ASSERT_EQ(Write(core.get(), dir + "/empty.xml", empty.get(), true), 0);
  EXPECT_EQ(ReadFileText(dir + "/empty.xml"), kDeclaration + "<propertyset name=\"e\">\n</propertyset>\n");

  auto mixed = Make<PropertySet>(core.get());  // no name
  // An untyped property is written with an empty type and no value, one with flag 1 is left out, a
  // nameless one has no name attribute, and a child set is nested in place.
  AddFloat(mixed.get(), "f", 0.1f);
  AddUntyped(mixed.get(), "u");
  AddInt(mixed.get(), "hidden", 1)->SetFlags(1);
  AddText(mixed.get(), nullptr, "nameless");
  AddChild(mixed.get(), "c");
  ASSERT_EQ(Write(core.get(), dir + "/mixed.xml", mixed.get(), true), 0);
  EXPECT_EQ(ReadFileText(dir + "/mixed.xml"), kDeclaration +
                                                  "<propertyset>\n"
                                                  "<property name=\"f\" type=\"float\" value=\"0.100000\" />\n"
                                                  "<property name=\"u\" type=\"\" />\n"
                                                  "<property type=\"string\" value=\"nameless\" />\n"
                                                  "<propertyset name=\"c\">\n</propertyset>\n"
                                                  "</propertyset>\n");
  // Read back: the untyped and the nameless property are dropped, the float
  // is the one nearest to 0.1.
  auto reader = Make<PropertyReader>(core.get());
  PropertySet* back = nullptr;
  ASSERT_EQ(reader->ReadXml((dir + "/mixed.xml").c_str(), &back), 0);
  // In the text from Describe a set is its name and braces, and a letter before each value tells
  // the type: f=f0.100000 is the property f holding a float, a=i12 an integer, t=stext a string,
  // and x=u an untyped property.
  EXPECT_EQ(Describe(back), "{f=f0.100000 c{}}");
  float f = 0;
  back->FindProperty("f")->GetFloat(&f);
  EXPECT_EQ(f, 0.1f);
  back->Release();
}

TEST(PropertyXml, TextsRoundTripEscapedAndAsUtf8) {
  ScopedCore core;
  // Counts from after the core exists. The inner block ends before Delta is read, so that the sets
  // and readers held by local variables are gone by then and any remainder is a leak.
  LiveElements live;
  {
    std::string dir = ScratchFolder("escape");
    auto set = Make<PropertySet>(core.get());
    set->SetName("a&b <c>");
    // stored holds the bytes given to the set, readBack the UTF-8 expected from the file. Bytes
    // that form no valid UTF-8 count as Windows-1252 one by one: in the cut sequence E2 82 lacks
    // its third byte, so E2 becomes C3 A2 and 82 becomes E2 80 9A. The control character 07 cannot
    // stand in XML 1.0 and comes back as the replacement character EF BF BD.
    struct Case {
      const char* name;
      const char* stored;
      const char* readBack;
    } cases[] = {
        {"markup", "& < > \" ' &amp;", "& < > \" ' &amp;"},
        {"blanks", "tab\there\nline\r\nend", "tab\there\nline\r\nend"},
        {"utf8", "Gr\xC3\xBC\xC3\x9F" "e \xE2\x82\xAC \xF0\x9F\x99\x82", "Gr\xC3\xBC\xC3\x9F" "e \xE2\x82\xAC \xF0\x9F\x99\x82"},
        {"windows-1252", "\xE9t\xE9 \x80 \x93x\x94", "\xC3\xA9t\xC3\xA9 \xE2\x82\xAC \xE2\x80\x9Cx\xE2\x80\x9D"},
        {"cut sequence", "a\xE2\x82", "a\xC3\xA2\xE2\x80\x9A"},
        {"control", "bell\x07", "bell\xEF\xBF\xBD"},
        {"n\xE4me", "x", "x"},
    };
    for (const Case& c : cases) AddText(set.get(), c.name, c.stored);
    // An XML parser turns a raw tab or line end inside an attribute value into a blank, so the
    // blanks case comes back whole only if the writer puts such characters out as character
    // references.
    ASSERT_EQ(Write(core.get(), dir + "/t.xml", set.get(), true), 0);
    std::string file = ReadFileText(dir + "/t.xml");
    EXPECT_NE(file.find("name=\"a&amp;b &lt;c&gt;\""), std::string::npos);
    // A stored text that already looks like an escape has its ampersand escaped once more; without
    // that, reading would shorten it to a single ampersand.
    EXPECT_NE(file.find("value=\"&amp; &lt; &gt; &quot; &apos; &amp;amp;\""), std::string::npos);

    auto reader = Make<PropertyReader>(core.get());
    PropertySet* back = nullptr;
    ASSERT_EQ(reader->ReadXml((dir + "/t.xml").c_str(), &back), 0);
    EXPECT_STREQ(back->GetName(), "a&b <c>");
    for (const Case& c : cases) {
      std::string name = c.name;
      // Names are converted like values: byte E4 counts as Windows-1252 and is C3 A4 in the loaded
      // set, so the lookup needs the converted name.
      if (name == "n\xE4me") name = "n\xC3\xA4me";
      Property* p = back->FindProperty(name.c_str());
      ASSERT_NE(p, nullptr) << c.name;
      const char* s = nullptr;
      p->GetString(&s);
      EXPECT_STREQ(s, c.readBack) << c.name;
    }
    back->Release();
  }
  EXPECT_EQ(live.Delta(), 0);
}

TEST(PropertyXml, ReadsAnyCaseAndIgnoresTheRest) {
  ScopedCore core;
  // Other elements are passed through, so p inside other still lands in set a, while a property
  // outside every set is dropped. In the types case, bad and x keep their names but stay untyped,
  // because 1-2 is no float and double no accepted type; s has an empty value and is kept, n has
  // no value attribute and vanishes.
  struct Case {
    const char* what;
    std::string document;
    std::string tree;
  } cases[] = {
      {"upper-case names",
       "<PROPERTYSET Name='p'><Property NAME='a' TYPE='Integer' VALUE='12abc'/></PROPERTYSET>", "p{a=i12}"},
      {"types", "<propertyset><property name='f' type='float' value='2.5'/>"
                "<property name='bad' type='float' value='1-2'/><property name='x' type='double' value='1'/>"
                "<property name='s' type='string' value=''/><property name='n' type='string'/></propertyset>",
       "{f=f2.500000 bad=u x=u s=s}"},
      {"nesting and other elements",
       "<root><?pi data?><propertyset name='a'>text<other><property name='p' type='string' value='v'/></other>"
       "<propertyset name='b'/><!-- c --></propertyset></root>",
       "a{p=sv b{}}"},
      {"property outside any set", "<r><property name='p' type='string' value='v'/><propertyset name='s'/></r>",
       "s{}"},
      {"a later top-level set wins", "<r><propertyset name='one'/><propertyset name='two'/></r>", "two{}"},
      {"character references", "<propertyset name='&#233;&#x20AC;&amp;'/>", "\xC3\xA9\xE2\x82\xAC&{}"},
      {"legacy Windows-1252 bytes", "<?xml version='1.0' encoding='utf-8'?><propertyset name='caf\xE9'/>",
       "caf\xC3\xA9{}"},
      {"declared Latin-1", "<?xml version='1.0' encoding='ISO-8859-1'?><propertyset name='caf\xE9'/>",
       "caf\xC3\xA9{}"},
      {"no propertyset", "<r><property name='p' type='string' value='v'/></r>", "<fail>"},
      {"empty file", "", "<fail>"},
      {"not XML", "propertyset", "<fail>"},
      {"unclosed", "<propertyset name='a'>", "<fail>"},
      {"mismatched tags", "<propertyset></property>", "<fail>"},
      {"bad attribute", "<propertyset name=a/>", "<fail>"},
      {"two roots", "<propertyset/><propertyset/>", "<fail>"},
      {"entity bomb", "<!DOCTYPE r [<!ENTITY a 'aaaaaaaaaa'><!ENTITY b '&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;'>"
                      "<!ENTITY c '&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;'><!ENTITY d '&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;'>"
                      "<!ENTITY e '&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;'><!ENTITY f '&e;&e;&e;&e;&e;&e;&e;&e;&e;&e;'>"
                      "<!ENTITY g '&f;&f;&f;&f;&f;&f;&f;&f;&f;&f;'><!ENTITY h '&g;&g;&g;&g;&g;&g;&g;&g;&g;&g;'>]>"
                      "<propertyset name='&h;'/>",
       "<fail>"},
  };
  // In the entity case each level repeats the one below ten times: a has 10 characters, b 100, and
  // h would have 100,000,000. The expected failure shows that the reader gives up instead of
  // building such a name.
  for (const Case& c : cases) EXPECT_EQ(ReadText(core.get(), c.document, true), c.tree) << c.what;

  // Sets nested deeper than the reader takes.
  std::string deep;
  // 300 sets opened and 300 closed make a well-formed document, so nothing but the depth can make
  // the reader refuse it.
  for (int i = 0; i < 300; ++i) deep += "<propertyset>";
  for (int i = 0; i < 300; ++i) deep += "</propertyset>";
  EXPECT_EQ(ReadText(core.get(), deep, true), "<fail>");
  EXPECT_EQ(Read(core.get(), ScratchFolder("none") + "/missing.xml", true), "<fail>");
}

namespace {

// The value attribute of the first property in an XML file; "<none>" when
// it has none.
std::string FirstValue(const std::string& path) {
  const std::string text = ReadFileText(path);
  const size_t at = text.find("value=\"");
  if (at == std::string::npos) return "<none>";
  const size_t start = at + 7;
  return text.substr(start, text.find('"', start) - start);
}

// True when a and b are the same float, the sign of zero included.
bool SameFloat(float a, float b) { return std::memcmp(&a, &b, sizeof a) == 0; }

}  // namespace

// A float whose text is past the float range reads as the largest float of
// its sign, never as an infinity that the writer would write as "inf" and
// the reader take for 0; NaN likewise never comes out of the reader. Every
// float a set holds is written as a text that reads back as itself: a set
// read, saved and read again keeps its values, and saving it once more
// writes the same file.
TEST(PropertyXml, FloatsReadBackAsTheyWereWritten) {
  ScopedCore core;
  const std::string dir = ScratchFolder("floats");
  constexpr float kMax = std::numeric_limits<float>::max();
  const std::string kMaxText = "340282346638528859811704183484516925440.000000";
  // Saves the set, checks the text, loads it and saves the loaded set again. back may differ from
  // the float in the set, because six decimals turn very small numbers into 0. An ASSERT that
  // fails here leaves only the lambda, and the caller goes on with the next case.
  const auto writeAndReadBack = [&](PropertySet* set, const std::string& written, float back,
                                    const std::string& what) {
    ASSERT_EQ(Write(core.get(), dir + "/second.xml", set, true), 0) << what;
    EXPECT_EQ(FirstValue(dir + "/second.xml"), written) << what;
    auto reader = Make<PropertyReader>(core.get());
    PropertySet* again = nullptr;
    ASSERT_EQ(reader->ReadXml((dir + "/second.xml").c_str(), &again), 0) << what;
    float value = 99;
    EXPECT_EQ(again->FindProperty("x")->GetFloat(&value), 0) << what;
    EXPECT_TRUE(SameFloat(value, back)) << what << ": read back " << value << ", not " << back;
    EXPECT_EQ(Write(core.get(), dir + "/third.xml", again, true), 0) << what;
    EXPECT_EQ(ReadFileText(dir + "/third.xml"), ReadFileText(dir + "/second.xml")) << what;
    again->Release();
  };

  // The number of digits does not decide an overflow: 1 with 39 zeros is above the float range and
  // becomes the largest float, but 400 zeros before 1.5 change nothing. 400 nines exceed even a
  // double, whose limit is near 1.8e308, and must still end at the largest float.
  struct FromText {
    const char* what;
    std::string value;    // the value attribute of the file first read
    float first;          // the float read from it
    // The text need not repeat the input: 123456.789 is held as the nearest float, 123456.7890625,
    // and saved as 123456.789062, which reads back as that same float.
    std::string written;  // the value attribute it is saved with
    float back;           // the float read from the saved file
  } fromTexts[] = {
      // Past the float range, either sign: the largest float of that sign.
      {"past the range", "1" + std::string(39, '0'), kMax, kMaxText, kMax},
      {"past the range, negative", "-0" + std::string(46, '2') + ".25", -kMax, "-" + kMaxText, -kMax},
      {"past the double range", std::string(400, '9'), kMax, kMaxText, kMax},
      {"zeros past the double range", "1" + std::string(400, '0'), kMax, kMaxText, kMax},
      {"leading zeros past the double range", std::string(400, '0') + "1.5", 1.5f, "1.500000", 1.5f},
      {"the largest float", kMaxText, kMax, kMaxText, kMax},
      {"the largest float, negative", "-" + kMaxText, -kMax, "-" + kMaxText, -kMax},
      // Below the six decimals written: the smallest denormal is read, and
      // saved as 0; what is smaller still underflows to 0.
      {"the smallest denormal", "0." + std::string(44, '0') + "1401298464324817",
       std::numeric_limits<float>::denorm_min(), "0.000000", 0.0f},
      {"underflow", "0." + std::string(400, '0') + "1", 0.0f, "0.000000", 0.0f},
      // Letters are no number to the reader: what stands before them counts.
      {"inf", "inf", 0.0f, "0.000000", 0.0f},
      {"-inf", "-inf", -0.0f, "-0.000000", -0.0f},
      {"nan", "nan", 0.0f, "0.000000", 0.0f},
      // Signed zero and ordinary values.
      {"-0", "-0", -0.0f, "-0.000000", -0.0f},
      {"1.5", "1.5", 1.5f, "1.500000", 1.5f},
      {"-0.25", "-0.25", -0.25f, "-0.250000", -0.25f},
      {"0.1", "0.1", 0.1f, "0.100000", 0.1f},
      {"123456.789", "123456.789", 123456.789f, "123456.789062", 123456.789f},
  };
  for (const FromText& c : fromTexts) {
    WriteFileText(dir + "/first.xml", kDeclaration + "<propertyset><property name='x' type='float' value='" +
                                          c.value + "'/></propertyset>");
    auto reader = Make<PropertyReader>(core.get());
    PropertySet* set = nullptr;
    ASSERT_EQ(reader->ReadXml((dir + "/first.xml").c_str(), &set), 0) << c.what;
    float first = 99;
    EXPECT_EQ(set->FindProperty("x")->GetFloat(&first), 0) << c.what;
    EXPECT_TRUE(SameFloat(first, c.first)) << c.what << ": read " << first << ", not " << c.first;
    writeAndReadBack(set, c.written, c.back, c.what);
    set->Release();
  }

  // Floats a set was given rather than read: infinities are saved as the
  // largest float of their sign, NaN as 0, as the number text writer does.
  const float inf = std::numeric_limits<float>::infinity();
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // The sign of an infinity is kept, that of a NaN is not: a negative NaN is saved as 0.000000
  // without a minus, while -0 and the negative denormal both give -0.000000.
  struct Given {
    const char* what;
    float value;
    std::string written;
    float back;
  } givens[] = {
      {"infinity", inf, kMaxText, kMax},
      {"-infinity", -inf, "-" + kMaxText, -kMax},
      {"NaN", nan, "0.000000", 0.0f},
      {"negative NaN", std::copysign(nan, -1.0f), "0.000000", 0.0f},
      {"the largest float", kMax, kMaxText, kMax},
      {"the smallest denormal", -std::numeric_limits<float>::denorm_min(), "-0.000000", -0.0f},
      {"-0", -0.0f, "-0.000000", -0.0f},
      {"0.1", 0.1f, "0.100000", 0.1f},
  };
  for (const Given& c : givens) {
    auto set = Make<PropertySet>(core.get());
    AddFloat(set.get(), "x", c.value);
    writeAndReadBack(set.get(), c.written, c.back, c.what);
  }
}

TEST(PropertyXml, LargeFilesAreReadInPieces) {
  ScopedCore core;
  // Multi-byte characters and legacy bytes on every piece boundary.
  std::string value;
  while (value.size() < 70000) value += "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x99\x82\xE9";
  auto set = Make<PropertySet>(core.get());
  // The pattern is 10 bytes long: characters of 2, 3 and 4 bytes and then a lone E9. Dropping 0, 1
  // or 2 bytes at the front shifts it within each value; with 1 byte dropped, the value even
  // starts with the second half of a character.
  for (int i = 0; i < 3; ++i) AddText(set.get(), ("v" + std::to_string(i)).c_str(), value.substr(i).c_str());
  std::string path = ScratchFolder("large") + "/large.xml";
  ASSERT_EQ(Write(core.get(), path, set.get(), true), 0);
  EXPECT_GT(ReadFileText(path).size(), 200000u);
  auto reader = Make<PropertyReader>(core.get());
  PropertySet* back = nullptr;
  ASSERT_EQ(reader->ReadXml(path.c_str(), &back), 0);
  for (int i = 0; i < 3; ++i) {
    // The same conversion over the whole value in one call serves as the measure. Converting a
    // character in two halves at the end of a piece would give other bytes.
    std::string expected;
    AppendAsUtf8(&expected, value.data() + i, value.size() - static_cast<size_t>(i));
    const char* s = nullptr;
    back->FindProperty(("v" + std::to_string(i)).c_str())->GetString(&s);
    EXPECT_EQ(std::string(s), expected) << i;
  }
  back->Release();
}

TEST(PropertyXml, WritersReportFilesTheyCannotWrite) {
  ScopedCore core;
  std::string dir = ScratchFolder("unwritable");
  auto set = Make<PropertySet>(core.get());
  // Both formats keep the same rules: a missing folder is not created, a folder is no target and a
  // null set is refused, each with result 1, and a write that succeeds replaces what the file
  // held.
  for (bool xml : {true, false}) {
    EXPECT_EQ(Write(core.get(), dir + "/no/such/folder.x", set.get(), xml), 1);
    EXPECT_EQ(Write(core.get(), dir, set.get(), xml), 1);  // a folder
    EXPECT_EQ(Write(core.get(), dir + "/ok.x", nullptr, xml), 1);
    WriteFileText(dir + "/old.x", "old content that stays");
    EXPECT_EQ(Write(core.get(), dir + "/old.x", set.get(), xml), 0);
    EXPECT_NE(ReadFileText(dir + "/old.x"), "old content that stays");
  }
}

TEST(PropertyCsv, ReadsTheDocumentedTable) {
  ScopedCore core;
  // The header gives the property names, and each later row becomes a child set ROLL with a number
  // from 0. The root is named after the count of rows, here 2. Values are texts even when they
  // look like numbers: 1 becomes s1.
  EXPECT_EQ(ReadText(core.get(), "\"a\",\"b\"\r\n1,2\r\nx,y\r\n", false), "2{ROLL0{a=s1 b=s2} ROLL1{a=sx b=sy}}");
}

TEST(PropertyCsv, LinesFieldsAndQuotes) {
  ScopedCore core;
  // Quotes come off a field only when both ends match, and an empty pair stays as it is. Only
  // quoted header fields count as names, and they are assigned in order: 'a',b,"c" yields a and c,
  // so the second value goes to c and the third has no name.
  struct Case {
    const char* what;
    // The length 9 is passed because a string made from the literal alone would end at the zero
    // byte. It also cuts off the last LF, so the CR by itself closes the row y.
    std::string text;
    // An empty field before a comma is an empty text, but nothing after the last comma is no
    // field: "1," gives a=s1 and b=u. Whether a line is too short depends on the columns: x is
    // skipped under five of them, while 1 is kept under three.
    std::string tree;
  } cases[] = {
      {"no CR: a header only", "\"a\",\"b\"", "0{}"},
      {"header only", "\"a\"\r\n", "0{}"},
      {"last line without CR LF", "\"a\",\"b\"\r\n1,2\r\n3,4", "2{ROLL0{a=s1 b=s2} ROLL1{a=s3 b=s4}}"},
      {"blank lines vanish", "\"a\"\r\n\r\n\r\nx\r\n\n\ny\r\n", "2{ROLL0{a=sx} ROLL1{a=sy}}"},
      {"zero bytes end lines", std::string("\"a\"\r\nx\0y\r\n", 9), "2{ROLL0{a=sx} ROLL1{a=sy}}"},
      {"fewer fields and a trailing comma", "\"a\",\"b\",\"c\"\r\n1\r\n1,\r\n,,\r\n",
       "3{ROLL0{a=s1 b=u c=u} ROLL1{a=s1 b=u c=u} ROLL2{a=s b=s c=u}}"},
      {"short lines are skipped", "\"a\",\"b\",\"c\",\"d\",\"e\"\r\nx\r\nlong,enough\r\n",
       "1{ROLL0{a=slong b=senough c=u d=u e=u}}"},
      {"extra fields are dropped", "\"a\"\r\n1,2,3\r\n", "1{ROLL0{a=s1}}"},
      {"quotes come off once", "\"a\",\"b\",\"c\",\"d\"\r\n\"x\",'y',\"\",'q\"\r\n",
       "1{ROLL0{a=sx b=sy c=s\"\" d=s'q\"}}"},
      {"quotes do not protect commas", "\"a\",\"b\"\r\n\"x,y\"\r\n", "1{ROLL0{a=s\"x b=sy\"}}"},
      {"unquoted header names nothing", "a,b\r\n1,2\r\n", "1{ROLL0{=s1 =s2}}"},
      {"single-quoted and partly quoted header", "'a',b,\"c\"\r\n1,2,3\r\n", "1{ROLL0{a=s1 c=s2 =s3}}"},
      {"unclosed header quote", "\"a,b\r\n1,2\r\n", "1{ROLL0{=s1 =s2}}"},
      {"a CR alone", "\"a\"\rx\ry", "2{ROLL0{a=sx} ROLL1{a=sy}}"},
      {"empty file", "", "<fail>"},
  };
  for (const Case& c : cases) EXPECT_EQ(ReadText(core.get(), c.text, false), c.tree) << c.what;
  EXPECT_EQ(Read(core.get(), ScratchFolder("none") + "/missing.csv", false), "<fail>");
}

TEST(PropertyCsv, TheRootCountsAnyNumberOfRows) {
  ScopedCore core;
  std::string text = "\"n\"\r\n";
  for (int i = 0; i < 123456; ++i) text += "r\r\n";
  auto reader = Make<PropertyReader>(core.get());
  std::string path = ScratchFolder("rows") + "/rows.csv";
  WriteFileText(path, text);
  PropertySet* set = nullptr;
  ASSERT_EQ(reader->ReadCsv(path.c_str(), &set), 0);
  // Row names count from 0, so the last of 123456 is ROLL123455, while the root's name holds the
  // full count.
  EXPECT_STREQ(set->GetName(), "123456");
  EXPECT_NE(set->FindSet("ROLL123455"), nullptr);
  set->Release();
}

TEST(PropertyCsv, WritesAndReadsBack) {
  ScopedCore core;
  LiveElements live;
  {
    std::string dir = ScratchFolder("csv");
    auto root = Make<PropertySet>(core.get());
    AddInt(root.get(), "ignored", 1);  // the root's own properties are not written
    PropertySet* first = AddChild(root.get(), "one");
    AddInt(first, "i", -45);
    AddFloat(first, "f", 1.5f);
    AddText(first, "s", "text");
    AddText(first, "e", "");
    AddInt(first, "hidden", 7)->SetFlags(1);  // kept out of XML only
    PropertySet* second = AddChild(root.get(), "two");
    AddText(second, "i", "x");
    AddUntyped(second, "f");
    ASSERT_EQ(Write(core.get(), dir + "/t.csv", root.get(), false), 0);
    // The header comes from the first child. The float has no text in the table: 1.5 is written as
    // an empty field, just like the empty text e. The second row ends after its own two
    // properties, the untyped f being empty.
    EXPECT_EQ(ReadFileText(dir + "/t.csv"),
              "\"i\",\"f\",\"s\",\"e\",\"hidden\"\r\n"
              "\"-45\",,\"text\",,\"7\"\r\n"
              "\"x\",\r\n");
    // Types are lost: -45 returns as text. The f of the first row is an empty text because a comma
    // follows it, the f of the second is untyped because the line ends there.
    EXPECT_EQ(Read(core.get(), dir + "/t.csv", false),
              "2{ROLL0{i=s-45 f=s s=stext e=s hidden=s7} ROLL1{i=sx f=u s=u e=u hidden=u}}");

    auto childless = Make<PropertySet>(core.get());
    ASSERT_EQ(Write(core.get(), dir + "/none.csv", childless.get(), false), 0);
    EXPECT_EQ(ReadFileText(dir + "/none.csv"), "\r\n");
  }
  EXPECT_EQ(live.Delta(), 0);
}

namespace {

// Records the events it receives as one text; stops at an element named
// stop.
class RecordingHandler : public SAXContentHandler {
public:
  // The text ends in doc] only if the parse ran to its end; a stopped parse lacks it.
  std::string events;
  int StartDocument() override {
    events += "[doc ";
    return 0;
  }
  int EndDocument() override {
    events += "doc]";
    return 0;
  }
  int StartElement(const char* name, SAXAttributeArray* attributes) override {
    events += std::string("<") + name;
    for (int i = 0; i < attributes->GetCount(); ++i)
      events += std::string(" ") + attributes->GetName(i) + "=" + attributes->GetValue(i);
    // An index at the count or below 0 has to give null. Any other result adds a mark that makes
    // the comparison of events fail.
    if (attributes->GetName(attributes->GetCount()) || attributes->GetValue(-1)) events += " <out of range>";
    // Asks in capitals for an attribute the document spells Id, so a hit shows that the lookup
    // ignores case.
    const char* id = attributes->GetValueByName("ID");
    if (id) events += std::string(" id:") + id;
    events += "> ";
    return std::string(name) == "stop" ? 1 : 0;
  }
  int EndElement(const char* name) override {
    events += std::string("</") + name + "> ";
    return 0;
  }
  int ProcessingInstruction(const char* target, const char* data) override {
    events += std::string("?") + target + ":" + data + " ";
    return 0;
  }
  int Characters(const char* text, int length) override {
    events += "'" + std::string(text, static_cast<size_t>(length)) + "' ";
    return 0;
  }
};

}  // namespace

TEST(SAXXMLReader, ForwardsEventsAcrossPiecesAndStopsWhenAsked) {
  ScopedCore core;
  auto reader = Make<SAXXMLReader>(core.get());
  RecordingHandler handler;
  reader->SetContentHandler(&handler);
  EXPECT_EQ(reader->GetState(), SAXXMLReader::NotStarted);
  std::string document = "<a Id='1' x=\"y\"><?go now?>hi<b/></a>";
  // 12 bytes end right after x=, in the middle of the start tag. The reader has to keep the half
  // tag until the second piece, and the recorded events must not show the seam.
  EXPECT_EQ(reader->Parse(document.data(), 12, false), 0);
  EXPECT_EQ(reader->GetState(), SAXXMLReader::Parsing);
  EXPECT_EQ(reader->Parse(document.data() + 12, static_cast<int>(document.size()) - 12, true), 0);
  EXPECT_EQ(reader->GetState(), SAXXMLReader::Finished);
  EXPECT_EQ(handler.events, "[doc <a Id=1 x=y id:1> ?go:now 'hi' <b> </b> </a> doc]");
  EXPECT_EQ(reader->Parse("<c/>", 4, true), 2);  // one document per reader

  auto stopped = Make<SAXXMLReader>(core.get());
  RecordingHandler stopper;
  stopped->SetContentHandler(&stopper);
  std::string text = "<r><stop/><after/></r>";
  // The handler stops the parse at the start of the element: its own end, the element after it and
  // the end of the document are not reported. Result 1 also stands for broken text, as the next
  // block shows.
  EXPECT_EQ(stopped->Parse(text.data(), static_cast<int>(text.size()), true), 1);
  EXPECT_EQ(stopped->GetState(), SAXXMLReader::Finished);
  EXPECT_EQ(stopper.events, "[doc <r> <stop> ");

  auto broken = Make<SAXXMLReader>(core.get());
  EXPECT_EQ(broken->Parse("<a></b>", 7, true), 1);  // no handler: parsing still checks the text
  EXPECT_EQ(broken->GetState(), SAXXMLReader::Finished);
}
