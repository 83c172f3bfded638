// Element types of the registers and FIFOs that a bitfile declares, and the
// resource descriptors built from them, as the kernel driver reads them from a
// kernel message.
//
// Byte forms (little-endian, packed):
//   type record (14 bytes): u8 elementType, u32 wordLength, u32 sizeInBytes,
//                           u8 isSigned, i32 integerWordLength
//   descriptor (16 bytes):  u8 resourceClass, u8 kind, the type record
#pragma once
#include <cstdint>

#include "fpga/atomicfpxddk/descriptors/ByteMessage.h"

namespace vqfpx {

enum class ElementType : uint8_t {
  kNone = 0,
  kBoolean = 1,
  kI8 = 2,
  kU8 = 3,
  kI16 = 4,
  kU16 = 5,
  kI32 = 6,
  kU32 = 7,
  kI64 = 8,
  kU64 = 9,
  kFixedPoint = 10,
  kSgl = 11,
  kDbl = 12,
  kComposite = 13,
};

class Type : public ISerializable {
 public:
  static constexpr uint32_t kRecordSize = 14;

  // Not recognised: every field 0.
  Type() noexcept = default;
  Type(ElementType elementType, uint32_t wordLength, uint32_t sizeInBytes, bool isSigned,
       int32_t integerWordLength) noexcept
      : elementType(static_cast<uint8_t>(elementType)),
        wordLength(wordLength),
        sizeInBytes(sizeInBytes),
        isSigned(isSigned ? 1 : 0),
        integerWordLength(integerWordLength) {}
  Type(const Type&) = default;
  Type& operator=(const Type&) = default;
  ~Type() override;

  // Appends the 14-byte type record.
  void serialize(ByteMessage& message, nVQAPALS100::tStatus& status) const override;

  ElementType kind() const noexcept { return static_cast<ElementType>(elementType); }

  uint8_t elementType = 0;
  uint32_t wordLength = 0;
  uint32_t sizeInBytes = 0;
  uint8_t isSigned = 0;
  int32_t integerWordLength = 0;
};

// A scalar type with its values fixed by the template arguments.
template <ElementType E, class Value, bool Signed, uint32_t Bits, uint32_t Bytes, int32_t IntegerBits>
class TypeTemplate : public Type {
 public:
  using ValueType = Value;
  static_assert(sizeof(Value) == Bytes || E == ElementType::kBoolean);
  TypeTemplate() noexcept : Type(E, Bits, Bytes, Signed, IntegerBits) {}
};

class TypeBoolean final : public TypeTemplate<ElementType::kBoolean, bool, false, 1, 1, 1> {};
class TypeI8 final : public TypeTemplate<ElementType::kI8, int8_t, true, 8, 1, 8> {};
class TypeU8 final : public TypeTemplate<ElementType::kU8, uint8_t, false, 8, 1, 8> {};
class TypeI16 final : public TypeTemplate<ElementType::kI16, int16_t, true, 16, 2, 16> {};
class TypeU16 final : public TypeTemplate<ElementType::kU16, uint16_t, false, 16, 2, 16> {};
class TypeI32 final : public TypeTemplate<ElementType::kI32, int32_t, true, 32, 4, 32> {};
class TypeU32 final : public TypeTemplate<ElementType::kU32, uint32_t, false, 32, 4, 32> {};
class TypeI64 final : public TypeTemplate<ElementType::kI64, int64_t, true, 64, 8, 64> {};
class TypeU64 final : public TypeTemplate<ElementType::kU64, uint64_t, false, 64, 8, 64> {};
class TypeSgl final : public TypeTemplate<ElementType::kSgl, float, true, 32, 4, 32> {};
class TypeDbl final : public TypeTemplate<ElementType::kDbl, double, true, 64, 8, 64> {};

// A composite element (cluster, array, complex fixed point) of a size in
// bytes: word length and integer word length 8 x size (in 32 bits), size the
// bits rounded up to whole bytes, unsigned.
class Composite final : public Type {
 public:
  explicit Composite(uint32_t sizeInBytes) noexcept
      : Type(ElementType::kComposite, sizeInBytes * 8u, (sizeInBytes * 8u + 7u) / 8u, false,
             static_cast<int32_t>(sizeInBytes * 8u)) {}
};

// Resource classes and FIFO kinds of the descriptors.
inline constexpr uint8_t kResourceClassFifo = 1;

enum class FifoKind : uint8_t {
  kTargetToHost = 0,
  kHostToTarget = 1,
  kPeerToPeerReader = 2,
  kPeerToPeerWriter = 3,
  kMemoryBufferReader = 4,
  kMemoryBufferWriter = 5,
  kOther = 255,
};

class ResourceDescriptor : public ISerializable {
 public:
  static constexpr uint32_t kRecordSize = 16;

  ResourceDescriptor() noexcept = default;
  ResourceDescriptor(uint8_t resourceClass, uint8_t kind, const Type& type) noexcept
      : resourceClass(resourceClass), kind(kind), type(type) {}
  ResourceDescriptor(const ResourceDescriptor&) = default;
  ResourceDescriptor& operator=(const ResourceDescriptor&) = default;
  ~ResourceDescriptor() override;

  // Appends the 16-byte descriptor record.
  void serialize(ByteMessage& message, nVQAPALS100::tStatus& status) const override;

  uint8_t resourceClass = 0;
  uint8_t kind = 0;
  Type type;
};

// The descriptor of a FIFO: resource class 1 and the FIFO kind.
class FifoDescriptor : public ResourceDescriptor {
 public:
  FifoDescriptor() noexcept : ResourceDescriptor(kResourceClassFifo, static_cast<uint8_t>(FifoKind::kOther), Type()) {}
  FifoDescriptor(FifoKind kind, const Type& type) noexcept
      : ResourceDescriptor(kResourceClassFifo, static_cast<uint8_t>(kind), type) {}
};

}  // namespace vqfpx
