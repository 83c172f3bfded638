/*
 * Writes type records and resource descriptors one field at a time, in the packed order the kernel
 * driver reads them.
 */
#include "fpga/atomicfpxddk/descriptors/Type.h"

namespace vqfpx {

Type::~Type() = default;

void Type::serialize(ByteMessage& message, nVQAPALS100::tStatus& status) const {
  serializeField(message, elementType, status);
  serializeField(message, wordLength, status);
  serializeField(message, sizeInBytes, status);
  serializeField(message, isSigned, status);
  // The cast keeps the same four bytes of the signed value's two's-complement form.
  serializeField(message, static_cast<uint32_t>(integerWordLength), status);
}

ResourceDescriptor::~ResourceDescriptor() = default;

void ResourceDescriptor::serialize(ByteMessage& message, nVQAPALS100::tStatus& status) const {
  serializeField(message, resourceClass, status);
  serializeField(message, kind, status);
  // The 14-byte type record follows the two one-byte fields, for 16 bytes in all.
  type.serialize(message, status);
}

}  // namespace vqfpx
