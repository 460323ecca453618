/*
 * Implements a texture layer that holds counted references to a texture, a UV array and a matrix,
 * plus a float factor. For a file, each pointer has a twin save index: CrunchPass fills the
 * indices from the pointers, Write stores them, Read brings them back and Decrunch turns them into
 * pointers again. Read alone therefore leaves the pointers as they were. Compare works on the
 * indices, so it is meaningful only after pass 2 or a Read.
 */
#include "scene/TextureFragmentImp.h"
#include "scene/ElementHelpers.h"

#include <cmath>
#include <cstring>

#include "core/Core.h"
#include "core/Stream.h"
#include "scene/Matrix.h"
#include "scene/SceneGraphImp.h"
#include "scene/Texture.h"
#include "scene/UVArray.h"

namespace MRV2 {

int TextureFragmentImp::Destroy() {
  ReleaseAndClear(mMatrix);
  ReleaseAndClear(mUVs);
  ReleaseAndClear(mTexture);
  delete this;
  return 0;
}

void* TextureFragmentImp::GetInterface(int id) {
  // The cast matters because the result is a void*: Crunch and IO are separate bases at different
  // addresses, and returning plain this would give the caller a pointer to the wrong base.
  if (id == InterfaceId::Crunch) return static_cast<Crunch*>(this);
  if (id == InterfaceId::IO) return static_cast<IO*>(this);
  return nullptr;
}

int TextureFragmentImp::SetTexture(Texture* texture) {
  AssignCounted(mTexture, texture);
  return 0;
}

int TextureFragmentImp::SetUVArray(UVArray* array) {
  AssignCounted(mUVs, array);
  return 0;
}

int TextureFragmentImp::SetUVMatrix(Matrix* matrix) {
  AssignCounted(mMatrix, matrix);
  return 0;
}

int TextureFragmentImp::SetTextureFactor(float factor) {
  mFactor = factor;
  return 0;
}

TextureFragment* TextureFragmentImp::Clone() {
  auto* copy = static_cast<TextureFragment*>(mCore->Create(Kind::TextureFragment, 0));
  if (!copy) return nullptr;
  // Going through the setters gives the copy its own reference to each shared element. The save
  // indices are not carried over; the copy gets them in its own pass 2.
  copy->SetTexture(mTexture);
  copy->SetUVArray(mUVs);
  copy->SetUVMatrix(mMatrix);
  copy->SetTextureFactor(mFactor);
  return copy;
}

int TextureFragmentImp::CrunchPass(SceneGraph* scene, int pass) {
  SceneGraphImp* graph = SceneGraphImpOf(scene);
  if (!graph) return 0;
  if (pass == 1) {
    // The address of the member is passed, not its value, so the graph can reach the slot itself.
    // That is why the indices are taken from the members only in the later pass.
    graph->RegisterSlot(Kind::Texture, &mTexture, 0);
    graph->RegisterSlot(Kind::UVArray, &mUVs, 1);
    graph->RegisterSlot(Kind::Matrix, &mMatrix, 1);
  } else if (pass == 2) {
    mMatrixIndex = SaveIndexOf(mMatrix);
    mUVIndex = SaveIndexOf(mUVs);
    mTextureIndex = SaveIndexOf(mTexture);
  }
  return 0;
}

int TextureFragmentImp::Decrunch(SceneGraph* scene, int pass) {
  SceneGraphImp* graph = SceneGraphImpOf(scene);
  if (pass != 3 || !graph) return 0;
  // An index of -1 means nothing was saved for that slot, and the slot is left as it is.
  if (mMatrixIndex != -1)
    if (auto* saved = KindCastAs<Matrix>(graph->FindBySaveIndex(Kind::Matrix, mMatrixIndex))) {
      // Every fragment owns its matrix after loading.
      Ref<Matrix> copy(static_cast<Matrix*>(mCore->Create(Kind::Matrix, 0)));
      if (copy) {
        copy->SetData(saved->ReadData());
        // SetUVMatrix takes the fragment's own reference, so the matrix lives on when the local
        // Ref goes out of scope.
        SetUVMatrix(copy.get());
      }
    }
  if (mUVIndex != -1) SetUVArray(KindCastAs<UVArray>(graph->FindBySaveIndex(Kind::UVArray, mUVIndex)));
  if (mTextureIndex != -1) SetTexture(KindCastAs<Texture>(graph->FindBySaveIndex(Kind::Texture, mTextureIndex)));
  return 0;
}

int TextureFragmentImp::Compare(Element* other) {
  auto* theirs = dynamic_cast<TextureFragmentImp*>(other);
  if (!theirs) return -1;
  if (mMatrixIndex != theirs->mMatrixIndex || mUVIndex != theirs->mUVIndex || mTextureIndex != theirs->mTextureIndex)
    return -1;
  // The factors are floats: a difference that is 0.01 up to their rounding
  // (1.01f - 1.0f is 0.0099999905) counts as 0.01, so it is measured in
  // millionths.
  const double difference = std::fabs(static_cast<double>(mFactor) - static_cast<double>(theirs->mFactor));
  // With factors 1.01f and 1.0f the difference rounds to 10000 millionths, which is not below
  // 10000, so the result is -1. A difference of 0.009 gives 9000 and the result is 0. A NaN factor
  // fails the test and gives -1, even against itself.
  return std::round(difference * 1e6) < std::round(kFactorTolerance * 1e6) ? 0 : -1;
}

int TextureFragmentImp::Read(Stream* stream, SceneGraph*) {
  unsigned char record[kRecordSize];
  if (!stream || stream->Read(record, kRecordSize) != kRecordSize) return 1;
  // The offsets 0, 4, 8 and 12 have to match those in Write: matrix, UV array, texture, factor.
  // Copying into a local record first keeps the members unchanged on a short read.
  std::memcpy(&mMatrixIndex, record, 4);
  std::memcpy(&mUVIndex, record + 4, 4);
  std::memcpy(&mTextureIndex, record + 8, 4);
  std::memcpy(&mFactor, record + 12, 4);
  return 0;
}

int TextureFragmentImp::Write(Stream* stream, SceneGraph*) {
  if (!stream) return 1;
  unsigned char record[kRecordSize];
  std::memcpy(record, &mMatrixIndex, 4);
  std::memcpy(record + 4, &mUVIndex, 4);
  std::memcpy(record + 8, &mTextureIndex, 4);
  std::memcpy(record + 12, &mFactor, 4);
  stream->Write(record, kRecordSize);
  return stream->GetError();
}

}  // namespace MRV2
