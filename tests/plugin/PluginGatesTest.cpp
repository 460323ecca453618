// The plug-in library's exports, its call gates without an instance or a
// plug-in, the browser gates' version rule and the Base64 encoder.
#include <gtest/gtest.h>

#include <string>

#include "platform/npapi/Base64.h"
#include "plugin/PluginBase.h"
#include "tests/plugin/StandInBrowser.h"

using namespace PluginTest;

namespace {

// The table's size is filled in before the call, which is the browser's side of the bargain. The
// check is an EXPECT because gtest's ASSERT macros return without a value and so cannot stand in a
// function that returns one; after a failure the table is still handed back.
NPPluginFuncs EntryPoints() {
  NPPluginFuncs funcs{};
  funcs.size = sizeof funcs;
  EXPECT_EQ(NP_GetEntryPoints(&funcs), NPERR_NO_ERROR);
  return funcs;
}

TEST(PluginExports, InitializeChecksTableSizeAndVersion) {
  NPNetscapeFuncs* table = ResetBrowser();
  EXPECT_EQ(NP_Initialize(nullptr), NPERR_INVALID_FUNCTABLE_ERROR);
  struct Case {
    uint16_t size;
    uint16_t version;
    NPError answer;
  };
  const uint16_t full = sizeof(NPNetscapeFuncs);
  // The high byte of the version is the major number and the low byte the minor one: 0x0016 is
  // 0.22 and passes, 0x0100 is 1.0 and is refused. A table one byte short is refused, while one
  // eight bytes longer than known is accepted. The accepted 0x0009 has to stay last, since the
  // check after the loop reads the minor version it leaves behind.
  const Case cases[] = {{full, 0x0016, NPERR_NO_ERROR},
                        {full, 0x0100, NPERR_INCOMPATIBLE_VERSION_ERROR},
                        {static_cast<uint16_t>(full - 1), 0x0016, NPERR_INVALID_FUNCTABLE_ERROR},
                        {static_cast<uint16_t>(full + 8), 0x0009, NPERR_NO_ERROR}};
  for (const Case& c : cases) {
    table->size = c.size;
    table->version = c.version;
    EXPECT_EQ(NP_Initialize(table), c.answer) << c.size << " " << c.version;
  }
  EXPECT_EQ(MRV2::Npapi::BrowserMinorVersion(), 9);
  EXPECT_EQ(NP_Shutdown(), NPERR_NO_ERROR);
}

TEST(PluginExports, EntryPointsKeepSizeAndClassEntry) {
  EXPECT_EQ(NP_GetEntryPoints(nullptr), NPERR_INVALID_FUNCTABLE_ERROR);
  NPPluginFuncs funcs{};
  // A made-up size shows that the call neither checks this field nor writes over it. The same goes
  // for javaClass, where only the marker's address is compared.
  funcs.size = 123;
  int marker = 0;
  funcs.javaClass = &marker;
  ASSERT_EQ(NP_GetEntryPoints(&funcs), NPERR_NO_ERROR);
  EXPECT_EQ(funcs.size, 123);
  EXPECT_EQ(funcs.version, 22);
  EXPECT_EQ(funcs.javaClass, &marker);
  EXPECT_TRUE(funcs.newp && funcs.destroy && funcs.setwindow && funcs.newstream && funcs.destroystream &&
              funcs.asfile && funcs.writeready && funcs.write && funcs.print && funcs.event && funcs.urlnotify &&
              funcs.getvalue && funcs.setvalue);
}

TEST(PluginExports, NameDescriptionAndType) {
  EXPECT_STREQ(NP_GetMIMEDescription(), "application/x-mv2011:mrv:Marevo Content File");
  const char* text = nullptr;
  EXPECT_EQ(NP_GetValue(nullptr, NPPVpluginNameString, &text), NPERR_NO_ERROR);
  EXPECT_STREQ(text, "Marevo2011");
  EXPECT_EQ(NP_GetValue(nullptr, NPPVpluginDescriptionString, &text), NPERR_NO_ERROR);
  EXPECT_STREQ(text, "Marevo2011 1.0.1.6");
}

TEST(PluginGates, WithoutInstanceOrPlugin) {
  ASSERT_EQ(NP_Initialize(ResetBrowser()), NPERR_NO_ERROR);
  NPPluginFuncs f = EntryPoints();
  NPP_t empty{};
  // Two ways of having no plug-in: no NPP at all, and an NPP whose pdata is null. The first
  // answers the invalid instance error, the second mostly the generic one.
  for (NPP instance : {static_cast<NPP>(nullptr), &empty}) {
    const bool none = instance == nullptr;
    const NPError missing = none ? NPERR_INVALID_INSTANCE_ERROR : NPERR_GENERIC_ERROR;
    SCOPED_TRACE(none ? "no instance" : "no plug-in");
    NPWindow window{};
    EXPECT_EQ(f.setwindow(instance, &window), missing);
    EXPECT_EQ(f.setwindow(instance, nullptr), none ? NPERR_INVALID_INSTANCE_ERROR : NPERR_GENERIC_ERROR);
    uint16_t type = 0;
    EXPECT_EQ(f.newstream(instance, nullptr, nullptr, 0, &type), missing);
    EXPECT_EQ(f.destroystream(instance, nullptr, NPRES_DONE), missing);
    f.asfile(instance, nullptr, "x");
    // Without a plug-in, stream data is swallowed instead of refused: writeready offers a large
    // room and write reports the full 77 bytes as taken.
    EXPECT_EQ(f.writeready(instance, nullptr), 0x0FFFFFFF);
    EXPECT_EQ(f.write(instance, nullptr, 0, 77, nullptr), 77);
    f.print(instance, nullptr);
    EXPECT_EQ(f.event(instance, nullptr), 0);
    f.urlnotify(instance, "u", NPRES_DONE, nullptr);
    // A marker that is compared but not followed. It must survive both getvalue calls, so neither
    // the refusal nor the name query, which answers no error here, writes to the result.
    NPObject* object = reinterpret_cast<NPObject*>(1);
    EXPECT_EQ(f.getvalue(instance, NPPVpluginScriptableNPObject, &object), missing);
    EXPECT_EQ(f.getvalue(instance, NPPVpluginNameString, &object), NPERR_NO_ERROR);
    EXPECT_EQ(object, reinterpret_cast<NPObject*>(1));
    EXPECT_EQ(f.setvalue(instance, NPNVWindowNPObject, nullptr), missing);
    // Destroying an NPP that has no plug-in succeeds, unlike the other gates that return an error
    // for it.
    EXPECT_EQ(f.destroy(instance, nullptr), none ? NPERR_INVALID_INSTANCE_ERROR : NPERR_NO_ERROR);
  }
  EXPECT_EQ(f.newp(const_cast<char*>("application/x-mv2011"), nullptr, NP_EMBED, 0, nullptr, nullptr, nullptr),
            NPERR_INVALID_INSTANCE_ERROR);
  EXPECT_EQ(TheBrowser().calls, 0);
}

TEST(PluginGates, OldBrowserGetsNoStreamOrPostCalls) {
  // At minor version 7 both calls are turned away before they reach the browser. At 8 the stream
  // call goes through and the post is still refused, so the one call counted at the end is
  // NPN_DestroyStream.
  ASSERT_EQ(NP_Initialize(ResetBrowser(7)), NPERR_NO_ERROR);
  NPP_t instance{};
  EXPECT_EQ(MRV2::Npapi::NPN_DestroyStream(&instance, nullptr, NPRES_DONE), NPERR_INCOMPATIBLE_VERSION_ERROR);
  EXPECT_EQ(MRV2::Npapi::NPN_PostURLNotify(&instance, "http://a/", "_blank", 0, "", 0, nullptr),
            NPERR_INCOMPATIBLE_VERSION_ERROR);
  EXPECT_EQ(TheBrowser().calls, 0);
  ASSERT_EQ(NP_Initialize(ResetBrowser(8)), NPERR_NO_ERROR);
  EXPECT_EQ(MRV2::Npapi::NPN_DestroyStream(&instance, nullptr, NPRES_DONE), NPERR_NO_ERROR);
  EXPECT_EQ(MRV2::Npapi::NPN_PostURLNotify(&instance, "http://a/", "_blank", 0, "", 0, nullptr),
            NPERR_INCOMPATIBLE_VERSION_ERROR);
  EXPECT_EQ(TheBrowser().calls, 1);
}

TEST(PluginGates, NoIdentifierFunctionGivesNoIdentifier) {
  NPNetscapeFuncs* table = ResetBrowser();
  // A browser may leave this entry empty; the gate has to answer null instead of calling through
  // it.
  table->getstringidentifier = nullptr;
  ASSERT_EQ(NP_Initialize(table), NPERR_NO_ERROR);
  EXPECT_EQ(MRV2::Npapi::NPN_GetStringIdentifier("doCommand"), nullptr);
}

TEST(Base64, EncodesGroupsAndPads) {
  struct Case {
    const char* in;
    const char* out;
  };
  const Case cases[] = {{"", ""}, {"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"}, {"test", "dGVzdA=="},
                        {"\xff\xfe\x00\x01", "//4AAQ=="}};
  for (const Case& c : cases) {
    // The last input holds a zero byte, so strlen would stop at 2 of its 4 bytes. It is recognised
    // by its pointer, which works because c refers to the array element itself.
    const size_t length = c.in == cases[5].in ? 4 : std::strlen(c.in);
    // The size leaves no room for a terminator: 4 bytes give exactly 8 characters. The question
    // marks would show up in the comparison wherever the encoder wrote nothing.
    std::string out(Platform::Base64EncodedSize(length), '?');
    ASSERT_EQ(out.size(), std::strlen(c.out));
    EXPECT_EQ(PL_Base64Encode(c.in, static_cast<uint32_t>(length), out.data()), out.data());
    EXPECT_EQ(out, c.out);
  }
  char none[1] = {'?'};
  EXPECT_EQ(PL_Base64Encode(nullptr, 3, none), nullptr);
  EXPECT_EQ(PL_Base64Encode("abc", 3, nullptr), nullptr);
  // The encoded length is about four thirds of the input and would not fit in size_t, so the
  // answer is 0.
  EXPECT_EQ(Platform::Base64EncodedSize(SIZE_MAX), 0u);
}

}  // namespace
