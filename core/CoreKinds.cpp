// The base library's entries of a creator table.
#include "core/ArchiveEntryImp.h"
#include "core/ArchiveImp.h"
#include "core/BinaryStreamImp.h"
#include "core/BufferImp.h"
#include "core/CaseImp.h"
#include "core/CompositeElementFilterImp.h"
#include "core/CompressDeviceImp.h"
#include "core/CompressStreamImp.h"
#include "core/Core.h"
#include "core/DynamicSizeElementIteratorImp.h"
#include "core/ElementContainerImp.h"
#include "core/ElementNameFilterImp.h"
#include "core/ElementTypeFilterImp.h"
#include "core/FileFuncImp.h"
#include "core/FilePathImp.h"
#include "core/FilePathManagerImp.h"
#include "core/FileSystemIteratorImp.h"
#include "core/InformationProbeImp.h"
#include "core/IntegerImp.h"
#include "core/ListEntryImp.h"
#include "core/ListImp.h"
#include "core/MemoryProfileImp.h"
#include "core/MemoryStreamImp.h"
#include "core/PropertyImp.h"
#include "core/PropertyReaderImp.h"
#include "core/PropertySetImp.h"
#include "core/PropertyWriterImp.h"
#include "core/SAXXMLReaderImp.h"
#include "core/StaticElementArrayImp.h"
#include "core/StaticSizeElementIteratorImp.h"
#include "core/StringImp.h"
#include "core/StringUtilImp.h"
#include "core/SystemConfImp.h"
#include "core/SystemTimeImp.h"

namespace MRV2 {

// Stores one function pointer per kind; no element is made until Create calls it. A later Set for
// the same kind replaces the entry, so a deliverable can put its own class in place of one from
// here. DefaultCreators calls this while it builds its static table, so nothing here may call
// DefaultCreators in turn.
void RegisterCoreKinds(CreatorTable& table) {
  table.Set(Kind::Void, &MakeElement<SystemTimeImp>);
  // AssignString relies on this entry: in a Core without it, the first text given to an empty slot
  // returns 1 and is not kept.
  table.Set(Kind::String, &MakeElement<StringImp>);
  table.Set(Kind::SystemTime, &MakeElement<SystemTimeImp>);
  table.Set(Kind::MemoryStream, &MakeElement<MemoryStreamImp>);
  table.Set(Kind::StringSpliter, &MakeElement<StringSpliterImp>);
  table.Set(Kind::StringUtil, &MakeElement<StringUtilImp>);
  table.Set(Kind::Buffer, &MakeElement<BufferImp>);
  table.Set(Kind::Integer, &MakeElement<IntegerImp>);
  table.Set(Kind::Case, &MakeElement<CaseImp>);
  table.Set(Kind::FilePath, &MakeElement<FilePathImp>);
  table.Set(Kind::FileFunc, &MakeElement<FileFuncImp>);
  table.Set(Kind::BinaryStream, &MakeElement<BinaryStreamImp>);
  // SystemApp has no entry in this function: its constructor also needs the module, command line
  // and show flag, which MakeElement cannot pass, so StartCoreWith makes it through a
  // SystemAppMaker.
  table.Set(Kind::SystemConf, &MakeElement<SystemConfImp>);
  table.Set(Kind::FileSystemIterator, &MakeElement<FileSystemIteratorImp>);
  table.Set(Kind::FilePathManager, &MakeElement<FilePathManagerImp>);
  table.Set(Kind::ElementContainer, &MakeElement<ElementContainerImp>);
  table.Set(Kind::StaticSizeElementIterator, &MakeElement<StaticSizeElementIteratorImp>);
  table.Set(Kind::DynamicSizeElementIterator, &MakeElement<DynamicSizeElementIteratorImp>);
  table.Set(Kind::ElementTypeFilter, &MakeElement<ElementTypeFilterImp>);
  table.Set(Kind::ElementNameFilter, &MakeElement<ElementNameFilterImp>);
  table.Set(Kind::StaticElementArray, &MakeElement<StaticElementArrayImp>);
  table.Set(Kind::List, &MakeElement<ListImp>);
  // Each MakeElement instance is a function of its own that calls T(core), so a class listed here
  // needs a constructor taking just the Core and must derive from Element.
  table.Set(Kind::ListEntry, &MakeElement<ListEntryImp>);
  table.Set(Kind::MemoryProfile, &MakeElement<MemoryProfileImp>);
  table.Set(Kind::CompositeElementFilter, &MakeElement<CompositeElementFilterImp>);
  table.Set(Kind::InformationProbe, &MakeElement<InformationProbeImp>);
  table.Set(Kind::CompressDevice, &MakeElement<CompressDeviceImp>);
  table.Set(Kind::CompressStream, &MakeElement<CompressStreamImp>);
  table.Set(Kind::ArchiveEntry, &MakeElement<ArchiveEntryImp>);
  table.Set(Kind::Archive, &MakeElement<ArchiveImp>);
  table.Set(Kind::Property, &MakeElement<PropertyImp>);
  table.Set(Kind::PropertySet, &MakeElement<PropertySetImp>);
  table.Set(Kind::SAXXMLReader, &MakeElement<SAXXMLReaderImp>);
  table.Set(Kind::PropertyReader, &MakeElement<PropertyReaderImp>);
  // A kind left out keeps its null entry, and Create then returns null for it, unless a
  // deliverable fills it before the Core copies the table.
  table.Set(Kind::PropertyWriter, &MakeElement<PropertyWriterImp>);
}

}  // namespace MRV2
