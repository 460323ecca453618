/*
 * Implements a texture whose images are the entries of a counted container, along with three flags
 * and a 16-bit value. Init has to succeed before the texture has a frame list; the methods that
 * use the list also cope with its absence. When saving, pass 1 registers the images, pass 2
 * registers the container and notes its index and entry count, and Write stores those. When
 * loading, Read restores the index and count, and Decrunch pass 4 refills the container from them.
 */
#include "scene/TextureImp.h"

#include "core/Core.h"
#include "core/ElementContainer.h"
#include "core/Stream.h"
#include "scene/ElementHelpers.h"
#include "scene/RecordGroups.h"
#include "scene/SceneGraphImp.h"

namespace MRV2 {

namespace {

// These numbers are stored in the file, so changing one would make existing records load into the
// wrong member.
enum : uint16_t { kTagTextureFlag = 0, kTagHasAlpha = 1, kTagGenerateUV = 2, kTagTextureValue = 3 };

// Write leaves out a value equal to its default, and Read then leaves the member alone. These
// constants therefore have to equal the initial values in the class, or an omitted value would
// load as something else.
constexpr int16_t kDefaultTextureFlag = 1;
constexpr int16_t kDefaultTextureValue = 2;

}  // namespace

TextureImp::TextureImp(Core* core) : ElementBase(core) {}

int TextureImp::Init() {
  mFrames = static_cast<ElementContainer*>(mCore->Create(Kind::ElementContainer, 0));
  if (!mFrames) return 1;
  // This is the texture's own reference to the list, and Destroy gives it back.
  mFrames->AddRef();
  return 0;
}

int TextureImp::Destroy() {
  ReleaseAndClear(mFrames);
  delete this;
  return 0;
}

void* TextureImp::GetInterface(int id) {
  switch (id) {
    case InterfaceId::Animatable: return static_cast<Animatable*>(this);
    case InterfaceId::Name: return static_cast<Name*>(this);
    case InterfaceId::Crunch: return static_cast<Crunch*>(this);
    case InterfaceId::IO: return static_cast<IO*>(this);
    default: return nullptr;
  }
}

int TextureImp::SetTextureFlag(bool flag) {
  mTextureFlag = flag ? 1 : 0;
  return 0;
}

int TextureImp::SetHasAlpha(bool flag) {
  // A value read from a file (say -1) stays while it already gives the
  // wanted answer.
  if (flag != GetHasAlpha()) mHasAlpha = flag ? 1 : 0;
  return 0;
}

int TextureImp::SetGenerateUV(bool flag) {
  mGenerateUV = flag ? 1 : 0;
  return 0;
}

int TextureImp::SetTextureValue(int value) {
  // Only the low 16 bits are kept and read as signed: 65538 becomes 2 and 40000 becomes -25536.
  mTextureValue = static_cast<int16_t>(static_cast<uint16_t>(value & 0xFFFF));
  return 0;
}

Iterator* TextureImp::GetFrames(int mode) { return mFrames ? mFrames->GetIterator(mode) : nullptr; }

int TextureImp::ReleaseFrames(Iterator** iterator) {
  // The iterator goes back to the container that GetFrames took it from; a null argument or an
  // already null iterator is ignored.
  if (mFrames && iterator && *iterator) mFrames->ReleaseIterator(iterator);
  return 0;
}

int TextureImp::CrunchPass(SceneGraph* scene, int pass) {
  SceneGraphImp* graph = SceneGraphImpOf(scene);
  if (!graph) return 0;
  if (pass == 1) {
    graph->RegisterContainerEntries(mFrames, 1);
  } else if (pass == 2) {
    graph->RegisterSlot(Kind::ElementContainer, &mFrames, 1);
    // Read after the registration, because RegisterSlot receives the address of mFrames and the
    // index has to belong to the container the slot holds afterwards. Without a list the index is
    // -1.
    mFrameListIndex = mFrames ? SaveIndexOf(mFrames) : -1;
    mFrameCount = static_cast<uint32_t>(EntryCount(mFrames));
  }
  return 0;
}

int TextureImp::Decrunch(SceneGraph* scene, int pass) {
  if (pass != 4) return 8;
  if (SceneGraphImp* graph = SceneGraphImpOf(scene)) {
    graph->ResolveReferenceList(mFrames, Kind::Bitmap, mFrameListIndex, RecordCount(mFrameCount), nullptr);
  }
  return 0;
}

int TextureImp::Compare(Element* other) {
  auto* that = KindCastAs<Texture>(other);
  if (!that) return -1;
  // Equal textures show the same bitmaps: as many, the same ones, in the
  // same order. A texture without a frame list shows none, like one with an
  // empty list, and equals only such a texture. The container's own Compare
  // also accepts a prefix (an owner reads only its own count), so the counts
  // are compared first.
  auto* thatImp = dynamic_cast<TextureImp*>(that);
  ElementContainer* theirs = thatImp ? thatImp->mFrames : nullptr;
  const int count = EntryCount(mFrames);
  // A list of two bitmaps against one of three that starts with the same two ends here with -1.
  if (count != EntryCount(theirs)) return -1;
  if (count > 0) {
    Crunch* crunch = InterfaceOf<Crunch>(mFrames);
    if (!crunch || crunch->Compare(theirs) != 0) return -1;
  }
  // The flags are compared through their getters, not as stored: alpha values of -1 and 0 both
  // read as false and count as equal, as do 1 and 5.
  if (GetTextureReserved() != that->GetTextureReserved() || GetTextureFlag() != that->GetTextureFlag() ||
      GetHasAlpha() != that->GetHasAlpha() || GetGenerateUV() != that->GetGenerateUV() ||
      GetTextureValue() != that->GetTextureValue())
    return -1;
  return 0;
}

int TextureImp::Read(Stream* stream, SceneGraph*) {
  if (!stream) return 1;
  uint32_t fixed[2];
  if (stream->Read(fixed, kFixedRecordSize) != kFixedRecordSize) return 1;
  // These two are replaced before the tagged values are read, so a record that breaks off later
  // returns 1 with the new count and index already in place.
  mFrameCount = fixed[0];
  mFrameListIndex = static_cast<int>(fixed[1]);
  bool complete = ReadRecordGroup(stream, RecordGroup::kU16, [this](uint16_t tag, const unsigned char* value) {
    const int16_t v = GroupI16(value);
    switch (tag) {
      case kTagTextureFlag: mTextureFlag = v; break;
      case kTagHasAlpha: mHasAlpha = v; break;
      case kTagGenerateUV: mGenerateUV = v; break;
      case kTagTextureValue: mTextureValue = v; break;
      // A tag without a case is passed over, so a record that carries additional u16 values still
      // loads.
      default: break;
    }
  });
  // The groups follow one another in the stream, so each is skipped only if the one before it was
  // complete.
  complete = complete && SkipRecordGroup(stream, RecordGroup::kU32);
  complete = complete && SkipRecordGroup(stream, RecordGroup::kFourByte);
  return complete ? 0 : 1;
}

int TextureImp::Write(Stream* stream, SceneGraph*) {
  if (!stream) return 1;
  // The count and index come from pass 2 or an earlier Read, not from the live list. An index of
  // -1 is stored as 0xFFFFFFFF, and the cast in Read turns it back into -1.
  const uint32_t fixed[2] = {mFrameCount, static_cast<uint32_t>(mFrameListIndex)};
  stream->Write(fixed, kFixedRecordSize);
  RecordGroupWriter groups(stream);
  if (mTextureFlag != kDefaultTextureFlag) groups.U16(kTagTextureFlag, mTextureFlag);
  if (mHasAlpha != 0) groups.U16(kTagHasAlpha, mHasAlpha);
  if (mGenerateUV != 0) groups.U16(kTagGenerateUV, mGenerateUV);
  if (mTextureValue != kDefaultTextureValue) groups.U16(kTagTextureValue, mTextureValue);
  // Read looks for two further groups after the u16 one, so the record cannot simply stop at the
  // last tag.
  groups.EmptyGroups();
  return stream->GetError();
}

}  // namespace MRV2
