// The archive the build packed from the two libraries, linked into the
// program as the resource ("IDR_ARCHIVE", "ARCHIVE"). Without it (a build
// without the libraries) the program has no archive resource and the
// install stops at once.
#include "setup/InstallerNames.h"
#include "setup/Resources.h"

#ifdef MV2011_ARCHIVE_FILE
// The file's bytes, placed in read-only data by the assembler.
asm(".section .rodata\n"
    ".balign 16\n"
    ".globl mv2011ArchiveStart\n"
    ".hidden mv2011ArchiveStart\n"
    "mv2011ArchiveStart:\n"
    ".incbin \"" MV2011_ARCHIVE_FILE "\"\n"
    ".globl mv2011ArchiveEnd\n"
    ".hidden mv2011ArchiveEnd\n"
    "mv2011ArchiveEnd:\n"
    ".previous\n");
extern "C" const unsigned char mv2011ArchiveStart[];
extern "C" const unsigned char mv2011ArchiveEnd[];
#endif

void RegisterArchiveResource() {
#ifdef MV2011_ARCHIVE_FILE
  MRV2::Setup::RegisterResource(MRV2::Setup::kArchiveResourceName, MRV2::Setup::kArchiveResourceType,
                                mv2011ArchiveStart, static_cast<size_t>(mv2011ArchiveEnd - mv2011ArchiveStart));
#endif
}
