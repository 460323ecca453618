// Helpers for the property tests: building sets, describing a tree in one
// line, and running under a locale whose decimal point is a comma.
#pragma once

#include <clocale>
#include <cstdlib>
#include <string>

#include "core/Iterator.h"
#include "core/Property.h"
#include "core/PropertySet.h"
#include "core/PropertyImp.h"
#include "core/PropertySetImp.h"
#include "tests/core/ArchiveTestSupport.h"

namespace MRV2Test {

/// Appends a new property (named, typed by set) to set; no reference kept.
template <class F>
MRV2::Property* AddProperty(MRV2::PropertySet* set, const char* name, F&& setValue) {
  auto property = Make<MRV2::Property>(MRV2::CurrentCore());
  if (name) property->SetName(name);
  setValue(property.get());
  MRV2::AppendProperty(set, property.get());
  return property.get();
}
inline MRV2::Property* AddInt(MRV2::PropertySet* set, const char* name, int value) {
  return AddProperty(set, name, [&](MRV2::Property* p) { p->SetInt(value); });
}
inline MRV2::Property* AddFloat(MRV2::PropertySet* set, const char* name, float value) {
  return AddProperty(set, name, [&](MRV2::Property* p) { p->SetFloat(value); });
}
inline MRV2::Property* AddText(MRV2::PropertySet* set, const char* name, const char* value) {
  return AddProperty(set, name, [&](MRV2::Property* p) { p->SetString(value); });
}
inline MRV2::Property* AddUntyped(MRV2::PropertySet* set, const char* name) {
  return AddProperty(set, name, [](MRV2::Property*) {});
}
inline MRV2::PropertySet* AddChild(MRV2::PropertySet* set, const char* name) {
  auto child = Make<MRV2::PropertySet>(MRV2::CurrentCore());
  if (name) child->SetName(name);
  MRV2::AppendSet(set, child.get());
  return child.get();
}

/// A tree in one line: name{prop=<type letter><value> ... child{...}};
/// types i, f, s and u (untyped); absent names print as nothing.
inline std::string Describe(MRV2::PropertySet* set) {
  std::string out = set->GetName() ? set->GetName() : "";
  out += '{';
  bool first = true;
  MRV2::Iterator* it = set->GetProperties(1);
  for (it->First(); !it->IsEnd(); it->Next()) {
    auto* p = static_cast<MRV2::Property*>(static_cast<MRV2::Element*>(it->GetCurrent()));
    if (!first) out += ' ';
    first = false;
    out += p->GetName() ? p->GetName() : "";
    out += '=';
    int i = 0;
    float f = 0;
    const char* s = nullptr;
    char buffer[64];
    if (p->GetInt(&i) == 0) {
      out += "i" + std::to_string(i);
    } else if (p->GetFloat(&f) == 0) {
      MRV2::FormatFixed6(f, buffer, sizeof buffer);
      out += std::string("f") + buffer;
    } else if (p->GetString(&s) == 0) {
      out += std::string("s") + s;
    } else {
      out += "u";
    }
  }
  set->ReleaseProperties(&it);
  it = set->GetSets(1, nullptr);
  for (it->First(); !it->IsEnd(); it->Next()) {
    if (!first) out += ' ';
    first = false;
    out += Describe(static_cast<MRV2::PropertySet*>(static_cast<MRV2::Element*>(it->GetCurrent())));
  }
  set->ReleaseSets(&it);
  return out + '}';
}

/// Switches LC_NUMERIC to a German locale (decimal comma) for its scope,
/// making one in the private folder when the system has none.
class CommaLocale {
public:
  CommaLocale() {
    mActive = std::setlocale(LC_NUMERIC, "de_DE.UTF-8") != nullptr;
    if (!mActive) {
      std::string folder = PrivateRoot() + "/locales";
      std::string command = "localedef -i de_DE -f UTF-8 " + folder + "/de_DE.UTF-8 >/dev/null 2>&1";
      if (std::system(("mkdir -p " + folder + " && " + command).c_str()) == 0) {
        setenv("LOCPATH", folder.c_str(), 1);
        mActive = std::setlocale(LC_NUMERIC, "de_DE.UTF-8") != nullptr;
      }
    }
    if (mActive && std::localeconv()->decimal_point[0] != ',') mActive = false;
  }
  ~CommaLocale() { std::setlocale(LC_NUMERIC, "C"); }
  bool active() const { return mActive; }

private:
  bool mActive = false;
};

}  // namespace MRV2Test
