/*
 * Checks a single Property and the PropertySet that holds several, without any file: setting and
 * reading typed values, turning texts into numbers and back, and finding, cloning and merging
 * sets. Each test makes its elements from a ScopedCore declared first, and many comparisons go
 * through a value text or the one line from Describe. The tests that clone and merge also check
 * that the elements made inside their inner block are gone after it.
 */
#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>

#include "core/Iterator.h"
#include "core/Property.h"
#include "core/PropertySet.h"
#include "core/String.h"
#include "tests/core/PropertyTestSupport.h"

using namespace MRV2;
using namespace MRV2Test;

TEST(Property, TypedValuesAndTheirTexts) {
  ScopedCore core;
  auto property = Make<Property>(core.get());
  auto text = Make<String>(core.get());
  EXPECT_EQ(property->GetArgument(), Property::Untyped);
  EXPECT_EQ(property->GetValueText(text.get()), 1);

  property->SetInt(5);
  // Reading with the wrong type gives 1 and no conversion, in both directions: an integer property
  // has no float, nor a float property an integer.
  float f = 0;
  EXPECT_EQ(property->GetFloat(&f), 1);
  ASSERT_EQ(property->GetValueText(text.get()), 0);
  EXPECT_STREQ(text->GetText(), "5");
  property->SetFloat(1.5f);
  int i = 0;
  EXPECT_EQ(property->GetInt(&i), 1);
  ASSERT_EQ(property->GetValueText(text.get()), 0);
  EXPECT_STREQ(text->GetText(), "1.500000");
  EXPECT_EQ(property->GetValueText(nullptr), 1);

  // The fields are independent: switching back finds the old integer.
  property->SetArgument(Property::Integer);
  EXPECT_EQ(property->GetInt(&i), 0);
  EXPECT_EQ(i, 5);
  EXPECT_EQ(property->SetArgument(4), 1);

  property->SetString(nullptr);  // a text property without text
  EXPECT_EQ(property->GetValueText(text.get()), 1);
  const char* s = nullptr;
  EXPECT_EQ(property->GetString(&s), 1);
}

TEST(Property, SetValueTextParsesLikeTheCLibrary) {
  ScopedCore core;
  auto property = Make<Property>(core.get());
  auto text = Make<String>(core.get());
  // Parsing stops at the first character that does not fit: 12abc gives 12, "1,5" as a float gives
  // 1, and abc gives 0 with result 0, not an error. Integers stop at the limits of 32 bits, so
  // 99999999999 becomes 2147483647. Unlike the XML reader, which finds no number in inf,
  // SetValueText turns it into the largest float.
  struct Case {
    int type;
    const char* input;
    int result;
    const char* valueText;
  } cases[] = {
      {Property::Integer, "12abc", 0, "12"},
      {Property::Integer, "  -7", 0, "-7"},
      {Property::Integer, "+3", 0, "3"},
      {Property::Integer, "abc", 0, "0"},
      {Property::Integer, "99999999999", 0, "2147483647"},
      {Property::Integer, "-99999999999", 0, "-2147483648"},
      {Property::Float, "1.5", 0, "1.500000"},
      {Property::Float, " -0.25e1x", 0, "-2.500000"},
      {Property::Float, "1,5", 0, "1.000000"},
      {Property::Float, "x", 0, "0.000000"},
      // Past the float range, infinities too, the largest float of the
      // sign; NaN 0: no float is written as a text that reads back as
      // another number.
      {Property::Float, "1e999", 0, "340282346638528859811704183484516925440.000000"},
      {Property::Float, "-1e39", 0, "-340282346638528859811704183484516925440.000000"},
      {Property::Float, "3.4028235e38", 0, "340282346638528859811704183484516925440.000000"},
      {Property::Float, "inf", 0, "340282346638528859811704183484516925440.000000"},
      {Property::Float, "-infinity", 0, "-340282346638528859811704183484516925440.000000"},
      {Property::Float, "nan", 0, "0.000000"},
      {Property::Float, "-nan", 0, "0.000000"},
      {Property::Float, "1e-46", 0, "0.000000"},
      {Property::Float, "-0", 0, "-0.000000"},
      {Property::Text, "as is, 1.5", 0, "as is, 1.5"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(property->SetValueText(c.type, c.input), c.result) << c.input;
    ASSERT_EQ(property->GetValueText(text.get()), 0) << c.input;
    EXPECT_STREQ(text->GetText(), c.valueText) << c.input;
    // The value text reads back as the same value.
    const std::string written = text->GetText();
    EXPECT_EQ(property->SetValueText(c.type, written.c_str()), 0) << c.input;
    ASSERT_EQ(property->GetValueText(text.get()), 0) << c.input;
    EXPECT_EQ(text->GetText(), written) << c.input;
  }
  EXPECT_EQ(property->SetValueText(4, "1"), 1);
  EXPECT_STREQ(text->GetText(), "as is, 1.5");  // unchanged
}

// The value itself, not only its text: a float past the range is the
// largest float of its sign, never an infinity; NaN is 0.
TEST(Property, FloatTextsPastTheRangeSetAFiniteValue) {
  ScopedCore core;
  auto property = Make<Property>(core.get());
  constexpr float kMax = std::numeric_limits<float>::max();
  struct Case {
    const char* input;
    float value;
  } cases[] = {
      {"1e39", kMax}, {"-1e39", -kMax}, {"1e999", kMax}, {"-inf", -kMax}, {"nan", 0.0f}, {"-nan", 0.0f},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(property->SetValueText(Property::Float, c.input), 0) << c.input;
    float value = -99;
    ASSERT_EQ(property->GetFloat(&value), 0) << c.input;
    // Compares bits rather than values, because == holds 0 and -0 equal: -nan has to give a plain
    // 0.
    EXPECT_EQ(std::memcmp(&value, &c.value, sizeof value), 0) << c.input << " gave " << value;
  }
}

TEST(Property, NumbersIgnoreTheProcessLocale) {
  ScopedCore core;
  CommaLocale comma;
  // Setup installs the locale definitions: a machine that cannot make the
  // locale is missing them, and the test says so instead of passing quietly.
  ASSERT_TRUE(comma.active()) << "no locale with a decimal comma could be made (is the package \"locales\" installed?)";
  auto property = Make<Property>(core.get());
  auto text = Make<String>(core.get());
  // Under a locale with a decimal comma, strtod would stop at the point and read 2, and printf
  // would write 2,750000. Both directions have to keep the point, or a text written under one
  // locale would read differently under another.
  ASSERT_EQ(property->SetValueText(Property::Float, "2.75"), 0);
  float value = 0;
  property->GetFloat(&value);
  EXPECT_EQ(value, 2.75f);
  ASSERT_EQ(property->GetValueText(text.get()), 0);
  EXPECT_STREQ(text->GetText(), "2.750000");
}

TEST(PropertySet, FindsByNameWithoutRegardToCase) {
  ScopedCore core;
  auto set = Make<PropertySet>(core.get());
  AddText(set.get(), "src", "first");
  // A set takes a second property whose name differs only in case; a lookup in any spelling gives
  // the one added first.
  AddText(set.get(), "SRC", "second");
  AddChild(set.get(), "Child");
  const char* s = nullptr;
  ASSERT_NE(set->FindProperty("SRC"), nullptr);
  set->FindProperty("SrC")->GetString(&s);
  EXPECT_STREQ(s, "first");
  EXPECT_EQ(set->FindProperty("sr"), nullptr);
  EXPECT_EQ(set->FindProperty(nullptr), nullptr);
  EXPECT_NE(set->FindSet("CHILD"), nullptr);
  // Properties and child sets are searched apart: src exists, but only as a property.
  EXPECT_EQ(set->FindSet("src"), nullptr);
}

TEST(PropertySet, CloneCopiesNameAndValuesOnly) {
  ScopedCore core;
  LiveElements live;
  {
    auto set = Make<PropertySet>(core.get());
    set->SetName("page");
    Property* hidden = AddInt(set.get(), "w", 640);
    hidden->SetFlags(1);
    AddFloat(set.get(), "f", 0.5f);
    AddText(set.get(), "t", "text");
    AddChild(set.get(), "child");
    Ref<PropertySet> copy(set->Clone());
    ASSERT_TRUE(copy);
    EXPECT_EQ(copy->GetRefCount(), 1);  // the Ref's own reference
    EXPECT_STREQ(copy->GetName(), "page");
    // The child is not copied and the flag on w is not carried over, while order, types and values
    // stay.
    EXPECT_EQ(Describe(copy.get()), "page{w=i640 f=f0.500000 t=stext}");
    EXPECT_EQ(copy->FindProperty("w")->GetFlags(), 0);
  }
  EXPECT_EQ(live.Delta(), 0);
}

TEST(PropertySet, MergeCopiesValuesAndAddsWhatIsMissing) {
  ScopedCore core;
  LiveElements live;
  {
    // other: x=1, y="new", A{a=1, B{b=2, C{}}}
    auto other = Make<PropertySet>(core.get());
    AddInt(other.get(), "x", 1);
    AddText(other.get(), "y", "new");
    PropertySet* a = AddChild(other.get(), "A");
    AddInt(a, "a", 1);
    PropertySet* b = AddChild(a, "B");
    AddInt(b, "b", 2);
    AddChild(b, "C");

    // Into a set without A: a copy of A without its children.
    auto plain = Make<PropertySet>(core.get());
    Property* y = AddFloat(plain.get(), "Y", 9.0f);
    y->SetFlags(1);
    ASSERT_EQ(plain->Merge(other.get()), 0);
    // Y and y count as the same property: it keeps its spelling, place and flag but takes type and
    // value from other, the float 9 turning into the text new. What is missing is added behind it.
    EXPECT_EQ(Describe(plain.get()), "{Y=snew x=i1 A{a=i1}}");
    EXPECT_EQ(plain->FindProperty("y")->GetFlags(), 1);  // flags stay

    // Into a set that has A: the two A merge; B arrives without C.
    auto target = Make<PropertySet>(core.get());
    PropertySet* mine = AddChild(target.get(), "a");
    AddInt(mine, "a", 7);
    AddInt(mine, "keep", 3);
    ASSERT_EQ(target->Merge(other.get()), 0);
    // A child the target already has is merged property by property, so a changes from 7 to 1 and
    // keep stays. A child it lacks is copied with its properties but not with its children, which
    // is why C is absent.
    EXPECT_EQ(Describe(target.get()), "{x=i1 y=snew a{a=i1 keep=i3 B{b=i2}}}");

    EXPECT_EQ(target->Merge(target.get()), 0);
    EXPECT_EQ(target->Merge(nullptr), 1);
  }
  EXPECT_EQ(live.Delta(), 0);
}

TEST(PropertySet, TheRegisteredSetUnregistersWhenDestroyed) {
  ScopedCore core;
  Element* set = core->Create(Kind::PropertySet, 0);
  ASSERT_NE(set, nullptr);
  // The core's entry holds no reference: one Release destroys the set, and its destruction must
  // clear the entry, or GetInstance would return a pointer to freed memory.
  core->SetInstance(Kind::PropertySet, set);
  set->Release();
  EXPECT_EQ(core->GetInstance(Kind::PropertySet), nullptr);
}
