// The base library's entries of a creator table.
#include "core/BinaryStreamImp.h"
#include "core/BufferImp.h"
#include "core/CaseImp.h"
#include "core/Core.h"
#include "core/FileFuncImp.h"
#include "core/FilePathImp.h"
#include "core/IntegerImp.h"
#include "core/MemoryStreamImp.h"
#include "core/StringImp.h"
#include "core/StringUtilImp.h"
#include "core/SystemConfImp.h"
#include "core/SystemTimeImp.h"

namespace MRV2 {

void RegisterCoreKinds(CreatorTable& table) {
  table.Set(Kind::Void, &MakeElement<SystemTimeImp>);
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
  table.Set(Kind::SystemConf, &MakeElement<SystemConfImp>);
}

}  // namespace MRV2
