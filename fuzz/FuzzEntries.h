// Entry functions of the fuzz targets: each takes one input as bytes and
// runs it through one parser of outside input the way the engine meets it.
// A parser must refuse bad input with its error code; an entry function
// ends the process (abort) only when a parser breaks one of its own rules
// (an accepted path outside its folder, a written and read-back property
// set that differs, extraction outside its folder). The libFuzzer targets
// wrap these, and the seed test runs them in the normal test build.
//
// Every entry function works in a private scratch folder of the process
// (below TMPDIR) and with the Core bound to the calling thread, or one it
// starts on the first call and keeps. Folders, the loopback server and,
// with the kept Core, the script engine with its bindings are made once;
// per input only the parse runs, and what it leaves (elements, files,
// stored selections) is cleared. One thread at a time.
#pragma once

#include <cstddef>
#include <cstdint>

namespace MRV2Fuzz {

/// One target: its name (also its folder of kept inputs) and its entry.
struct FuzzTarget {
  const char* name;
  /// 0 when the parser accepted the input, 1 when it refused it.
  int (*run)(const uint8_t* data, size_t size);
};

/// The targets, in a fixed order; kFuzzTargetCount of them.
extern const FuzzTarget kFuzzTargets[];
extern const int kFuzzTargetCount;
/// The target of that name, or null.
const FuzzTarget* FindFuzzTarget(const char* name);

/// An archive file: opens it, walks its directory, reads every entry whole
/// and extracts all of them into a private folder.
int FuzzArchive(const uint8_t* data, size_t size);
/// A whole scene file loaded into a fresh scene graph.
int FuzzSceneFile(const uint8_t* data, size_t size);
/// A scene record read into a fresh scene graph without an archive.
int FuzzSceneRecord(const uint8_t* data, size_t size);
/// An image container read from a stream (PNG, "WAVE", "WAV2"), then the
/// same bytes as an image file (PNG, JPEG, BMP by their first bytes).
int FuzzImages(const uint8_t* data, size_t size);
/// The XML and the comma-separated property-set readers; an XML set that
/// is read is written and read back, and must come back equal (untyped
/// properties aside: XML writes them without the value a read needs).
int FuzzPropertySets(const uint8_t* data, size_t size);
/// A page command: the input (up to its first NUL, as a page's text ends)
/// compiled and run against a scene freshly prepared for scripts. The
/// script engine and its bindings live as long as the Core the process
/// started; the stored selections are cleared after each input, so inputs
/// never depend on each other.
int FuzzScript(const uint8_t* data, size_t size);
/// Path splitting and the two confinement rules for outside names and
/// paths: the input's first line is a path or name, the rest more parts.
/// The first line is also a URL: canonicalised in both modes and combined
/// with fixed http(s) bases and with the second line as a base.
/// The whole input (up to its first NUL) is also page text: escaped into an
/// event call for the hosts' call check, set as an event's page function
/// name, and read as a colour text.
int FuzzPaths(const uint8_t* data, size_t size);
/// An HTTP answer: the input is what a server on the loopback interface
/// sends back to a GET made through the viewer's remote file stream (every
/// connection is sent there by the HTTP layer's loopback-port hook,
/// redirects included); the stream is opened, its status and length rules
/// applied, and its body read to the end in 1000-byte blocks. Needs a
/// working 127.0.0.1.
int FuzzHttp(const uint8_t* data, size_t size);
/// A registry file: the input as the current user's file, read by the
/// registry layer, every key enumerated (up to 256) and every value
/// queried; a file that reads is rewritten by a write and must read back
/// the same. The file is removed after.
int FuzzRegistry(const uint8_t* data, size_t size);
/// A world server's bytes (after the first byte) given to the multi-user
/// client's block reader whole and in pieces of the first byte + 1 bytes:
/// both give the same scripts, and each script has the shape of a player's
/// move, creation or removal and compiles.
int FuzzNetMessages(const uint8_t* data, size_t size);
/// An upload's answer: the input is what the loopback server sends back to
/// a form poster's POST. Needs a working 127.0.0.1.
int FuzzUpload(const uint8_t* data, size_t size);
/// A plan tool's record read into a fresh tool of a fresh scene, then its
/// floors built as a load builds them.
int FuzzPlanRecord(const uint8_t* data, size_t size);

}  // namespace MRV2Fuzz
