// The typed register transfers of the host's FPGA session.
//
// Registers are 32 bits wide. Scalars narrower than a word sit in its low
// bits; 64-bit values take two words, the more significant one at the lower
// address. Arrays of narrow elements are packed, first element most
// significant: an array that fits one word is right-aligned in it, a longer
// one fills consecutive words from their top bits, its last word
// left-aligned. Each transfer is one register or one block request, inside
// the user-mode session's usage bracket and after its run-state test.
#include <bit>
#include <cstring>
#include <limits>
#include <string_view>
#include <type_traits>
#include <vector>

#include "fpga/atomicfpxddk/bitfile/KitError.h"
#include "fpga/atomicfpxddk/user/session/FpgaSession.h"
#include "status/errors/Exception.h"
#include "status/errors/codes.h"

namespace vqfpx {

namespace {

constexpr uint32_t kWordBytes = 4;
constexpr uint32_t kElementWidth = 4;  // the block requests move 32-bit words

// One element type of the register families: its host type and how many bits
// one element takes in a packed array.
template <class HostType, bool IsBoolean>
struct RegisterElement {
  using Host = HostType;
  static constexpr uint32_t kBits = IsBoolean ? 1 : 8 * sizeof(HostType);
  static constexpr bool kPacked = kBits < 32;
};

#define VQFPX_REGISTER_ELEMENT(Name, Host) \
  using Element##Name = RegisterElement<Host, std::string_view(#Name) == "Boolean">;
VQFPX_FPGA_ELEMENT_TYPES(VQFPX_REGISTER_ELEMENT)
#undef VQFPX_REGISTER_ELEMENT

static_assert(ElementBoolean::kBits == 1 && ElementU8::kBits == 8 && ElementI16::kBits == 16);
static_assert(ElementSgl::kBits == 32 && ElementDbl::kBits == 64);

template <class Host>
uint32_t toWord(Host value) noexcept {
  if constexpr (std::is_floating_point_v<Host>) {
    return std::bit_cast<uint32_t>(value);
  } else {
    return static_cast<uint32_t>(static_cast<std::make_unsigned_t<Host>>(value));
  }
}

template <class Host>
Host fromWord(uint32_t word) noexcept {
  if constexpr (std::is_floating_point_v<Host>) {
    return std::bit_cast<Host>(word);
  } else {
    return static_cast<Host>(word);
  }
}

template <class Host>
uint64_t toDoubleWord(Host value) noexcept {
  return std::bit_cast<uint64_t>(value);
}

template <class Host>
Host fromDoubleWord(uint64_t value) noexcept {
  return std::bit_cast<Host>(value);
}

// Where the kit's size conversions report a value that does not fit.
constexpr vqerr::ErrorLocation kCountTooLarge{"atomicfpxddk/shared/Common", __LINE__, "internal_sdi_hal24u",
                                              "vqapalerr_invalidParameter"};

// The element count of an array request in the 32 bits of the kernel's.
uint32_t narrowCount(size_t count) {
  if (count > std::numeric_limits<uint32_t>::max()) {
    vqerr::throwCode(vqerr::vqapalerr_invalidParameter, &kCountTooLarge);
  }
  return static_cast<uint32_t>(count);
}

// A host array is refused (-52005) where it is first read or written: the
// request before that step has been made, none after it.
void requireHostValues(const void* values, uint32_t count) {
  if (values == nullptr && count != 0) throwError(vqerr::vqapalerr_invalidParameter);
}

// The packed layout of n narrow elements of Element.
template <class Element>
struct PackedLayout {
  static constexpr uint32_t kPerWord = 32 / Element::kBits;
  static constexpr uint32_t kMask = (1u << Element::kBits) - 1u;

  explicit PackedLayout(uint32_t count) : count(count), words((uint64_t{count} + kPerWord - 1) / kPerWord) {
    if (words * kWordBytes > std::numeric_limits<uint32_t>::max()) throwError(vqerr::vqapalerr_invalidParameter);
  }
  bool inOneRegister() const noexcept { return count <= kPerWord; }
  uint32_t byteCount() const noexcept { return static_cast<uint32_t>(words * kWordBytes); }

  // Bit position of element i: right-aligned in one register, else from the
  // top of word i / kPerWord.
  uint32_t shift(uint32_t i) const noexcept {
    return inOneRegister() ? (count - 1 - i) * Element::kBits : 32 - Element::kBits * (i % kPerWord + 1);
  }

  uint32_t count;
  uint64_t words;
};

template <class Element>
void readPacked(const user::RegisterAccess& registers, uint32_t offset, typename Element::Host* values,
                uint32_t count) {
  using Host = typename Element::Host;
  const PackedLayout<Element> layout(count);
  if (layout.inOneRegister()) {
    const uint32_t word = registers.accessor().read32(offset);
    requireHostValues(values, count);
    for (uint32_t i = 0; i < count; ++i) {
      values[i] = fromWord<Host>((word >> layout.shift(i)) & layout.kMask);
    }
    return;
  }
  std::vector<uint32_t> words(layout.words);
  registers.accessor().readBlock(offset, words.data(), layout.byteCount(), kElementWidth, 0);
  requireHostValues(values, count);
  for (uint32_t i = 0; i < count; ++i) {
    values[i] = fromWord<Host>((words[i / layout.kPerWord] >> layout.shift(i)) & layout.kMask);
  }
}

template <class Element>
void writePacked(const user::RegisterAccess& registers, uint32_t offset, const typename Element::Host* values,
                 uint32_t count) {
  const PackedLayout<Element> layout(count);
  if (layout.inOneRegister()) {
    requireHostValues(values, count);
    uint32_t word = 0;
    for (uint32_t i = 0; i < count; ++i) word |= (toWord(values[i]) & layout.kMask) << layout.shift(i);
    registers.accessor().write32(offset, word);
    return;
  }
  std::vector<uint32_t> words(layout.words, 0u);
  requireHostValues(values, count);
  for (uint32_t i = 0; i < count; ++i) {
    words[i / layout.kPerWord] |= (toWord(values[i]) & layout.kMask) << layout.shift(i);
  }
  registers.accessor().writeBlock(offset, words.data(), layout.byteCount(), kElementWidth, 0);
}

}  // namespace

template <class Element>
typename Element::Host FpgaSession::readRegister(uint32_t offset, bool check, nVQAPALS100::tStatus* status,
                                                 uint64_t line) {
  using Host = typename Element::Host;
  return forward(status, line, Host{}, [&](user::Session& session) {
    user::UsageBracket bracket(session.fpgaLock());
    session.requireRunState();
    const user::RegisterAccess& registers = session.registers();
    if constexpr (Element::kBits == 64) {
      return fromDoubleWord<Host>(registers.read64(offset, check));
    } else {
      const uint32_t word = registers.accessor().read32(offset);
      if (check) registers.checkCompletion();
      return fromWord<Host>(word);
    }
  });
}

template <class Element>
void FpgaSession::writeRegister(uint32_t offset, typename Element::Host value, bool check, nVQAPALS100::tStatus* status,
                                uint64_t line) {
  forward(status, line, [&](user::Session& session) {
    user::UsageBracket bracket(session.fpgaLock());
    session.requireRunState();
    const user::RegisterAccess& registers = session.registers();
    if constexpr (Element::kBits == 64) {
      registers.write64(offset, toDoubleWord(value), check);
    } else {
      registers.accessor().write32(offset, toWord(value));
      if (check) registers.checkCompletion();
    }
  });
}

template <class Element>
void FpgaSession::readRegisterArray(uint32_t offset, typename Element::Host* values, size_t count, bool check,
                                    nVQAPALS100::tStatus* status, uint64_t line) {
  forward(status, line, [&](user::Session& session) {
    user::UsageBracket bracket(session.fpgaLock());
    session.requireRunState();
    const uint32_t elements = narrowCount(count);
    const user::RegisterAccess& registers = session.registers();
    if constexpr (Element::kPacked) {
      readPacked<Element>(registers, offset, values, elements);
      if (check) registers.checkCompletion();
    } else if constexpr (Element::kBits == 32) {
      registers.readArray32(offset, values, elements, check);
    } else {
      registers.readArray64(offset, values, elements, check);
    }
  });
}

template <class Element>
void FpgaSession::writeRegisterArray(uint32_t offset, const typename Element::Host* values, size_t count, bool check,
                                     nVQAPALS100::tStatus* status, uint64_t line) {
  forward(status, line, [&](user::Session& session) {
    user::UsageBracket bracket(session.fpgaLock());
    session.requireRunState();
    const uint32_t elements = narrowCount(count);
    const user::RegisterAccess& registers = session.registers();
    if constexpr (Element::kPacked) {
      writePacked<Element>(registers, offset, values, elements);
      if (check) registers.checkCompletion();
    } else if constexpr (Element::kBits == 32) {
      registers.writeArray32(offset, values, elements, check);
    } else {
      registers.writeArray64(offset, values, elements, check);
    }
  });
}

#define VQFPX_DEFINE_REGISTER_FAMILIES(Name, Host)                                                             \
  Host FpgaSession::read##Name(uint32_t offset, bool checkStatus, nVQAPALS100::tStatus* status) {              \
    return readRegister<Element##Name>(offset, checkStatus, status, __LINE__);                                 \
  }                                                                                                            \
  void FpgaSession::write##Name(uint32_t offset, Host value, bool checkStatus, nVQAPALS100::tStatus* status) { \
    writeRegister<Element##Name>(offset, value, checkStatus, status, __LINE__);                                \
  }                                                                                                            \
  void FpgaSession::readArray##Name(uint32_t offset, Host* values, size_t count, bool checkStatus,             \
                                    nVQAPALS100::tStatus* status) {                                            \
    readRegisterArray<Element##Name>(offset, values, count, checkStatus, status, __LINE__);                    \
  }                                                                                                            \
  void FpgaSession::writeArray##Name(uint32_t offset, const Host* values, size_t count, bool checkStatus,      \
                                     nVQAPALS100::tStatus* status) {                                           \
    writeRegisterArray<Element##Name>(offset, values, count, checkStatus, status, __LINE__);                   \
  }
VQFPX_FPGA_ELEMENT_TYPES(VQFPX_DEFINE_REGISTER_FAMILIES)
#undef VQFPX_DEFINE_REGISTER_FAMILIES

}  // namespace vqfpx
