// Status exceptions: the way a failure travels inside the library, carrying a
// vqerr::Status with its JSON elaboration, and the elaboration writer that
// adds the translator section with its ordered usage items.
#pragma once
#include <cstddef>
#include <cstdint>
#include <exception>
#include <new>
#include <type_traits>
#include <utility>

#include "status/errors/Status.h"
#include "status/errors/jsontext.h"

namespace nVQAPALS100 {
class tStatus;
}

namespace vqerr {

inline constexpr const char* kTranslatorName = "mxlator_vq8217HAL";

class ExceptionBase {
 public:
  ExceptionBase() noexcept = default;
  // Copying an exception hands its text over, also from a const one: the
  // other is left without text.
  ExceptionBase(const ExceptionBase& other) noexcept { status.mergeMove(other.status); }
  ExceptionBase(ExceptionBase&& other) noexcept { status.mergeMove(other.status); }
  ExceptionBase& operator=(const ExceptionBase&) = delete;
  virtual ~ExceptionBase();
  virtual const char* what() const noexcept;

  // Mutable so that a copy can take the text over from a const exception.
  mutable Status status;
};

class Exception : public virtual std::exception, public virtual ExceptionBase {
 public:
  Exception() noexcept = default;
  // Built in place: `build(Status&)` fills the status of the new exception,
  // so that a throw needs no local exception to copy from.
  template <class Build>
  Exception(std::in_place_t, Build&& build) noexcept(noexcept(std::forward<Build>(build)(std::declval<Status&>()))) {
    std::forward<Build>(build)(status);
  }
  Exception(const Exception& other) noexcept
      : std::exception(), ExceptionBase(static_cast<const ExceptionBase&>(other)) {}
  Exception(Exception&& other) noexcept : std::exception(), ExceptionBase(static_cast<ExceptionBase&>(other)) {}
  ~Exception() override;
  const char* what() const noexcept override;
};

// A scope status that throws its error when the scope ends normally.
class ThrowingStatus {
 public:
  ThrowingStatus() noexcept = default;
  ThrowingStatus(const ThrowingStatus&) = delete;
  ThrowingStatus& operator=(const ThrowingStatus&) = delete;
  ~ThrowingStatus() noexcept(false);

  Status status;
};

// Throws the record's error as a status exception unless another exception propagates.
void throwIfFailed(const nVQAPALS100::tStatus& record);

struct ElaborationWriter {
  char* cursor = nullptr;
  jsontext::Grower grower{};

  ElaborationWriter addUsageString(const char* usage, const char* value) const noexcept;
  ElaborationWriter addUsageInt32(const char* usage, int32_t value) const noexcept;
  ElaborationWriter addUsageUInt32(const char* usage, uint32_t value) const noexcept;
  // The 16-bit number written as an unsigned 32-bit item ("uint32_t").
  ElaborationWriter addUsageUInt16(const char* usage, uint16_t value) const noexcept;
  ElaborationWriter addUsageUInt64(const char* usage, uint64_t value) const noexcept;
  ElaborationWriter addUsageInt64(const char* usage, int64_t value) const noexcept;
  ElaborationWriter addUsageDouble(const char* usage, double value) const noexcept;
  // {"type":"elaboration","usage":text}
  ElaborationWriter addElaboration(const char* text) const noexcept;
  // {"type":"comment","comment":text}
  ElaborationWriter addComment(const char* text) const noexcept;

  explicit operator bool() const noexcept { return cursor != nullptr; }
};

using TranslatorHeader = char* (*)(char* cursor, const jsontext::Grower& grower);

char* addTranslatorHeader(char* cursor, const jsontext::Grower& grower) noexcept;
void openTranslatorData(ElaborationWriter* writer, Status& status, const char* translatorName,
                        TranslatorHeader header) noexcept;
// Positions a writer at the end of "translator_info"."ordered_data".
void addTranslatorInfo(ElaborationWriter* writer, const char* translatorName, Status& status) noexcept;
ElaborationWriter translatorWriter(Status& status, const char* translatorName = kTranslatorName) noexcept;

int formatWith(char* buffer, size_t size, const char* format, ...) noexcept __attribute__((format(printf, 3, 4)));
int formatEngineering(char* buffer, size_t size, int precision, double value) noexcept;

// Raising: builds the elaboration in a local exception and throws it.
[[noreturn]] void throwCode(int32_t code, const ErrorLocation* location);

// `elaborate(Status&)` appends further members when the code was taken. An
// elaboration that runs out of memory part-way (a text it makes for an item)
// ends there: the code stands and the exception is thrown with the shorter
// text, as when the text itself cannot grow.
template <class Elaborate>
[[noreturn]] void throwCode(int32_t code, const ErrorLocation* location, Elaborate&& elaborate) {
  throw Exception(std::in_place, [&](Status& status) {
    if (status.setCodeWithLocation(code, location)) {
      try {
        std::forward<Elaborate>(elaborate)(status);
      } catch (const std::bad_alloc&) {
      }
    }
  });
}

// `items(ElaborationWriter)` writes usage items into the translator section.
template <class Items>
[[noreturn]] void throwWithItems(int32_t code, const ErrorLocation* location, Items&& items) {
  throwCode(code, location, [&](Status& status) { std::forward<Items>(items)(translatorWriter(status)); });
}

}  // namespace vqerr

// VQERR_THROW(vqapalerr_invalidParameter): raise one of the program-wide codes.
#define VQERR_THROW(constantName) ::vqerr::throwCode(::vqerr::constantName, VQERR_LOCATION(constantName))
#define VQERR_THROW_ITEMS(constantName, items) \
  ::vqerr::throwWithItems(::vqerr::constantName, VQERR_LOCATION(constantName), items)
// Raise a code whose constant lives elsewhere, with the constant's name as text.
#define VQERR_THROW_CODE(codeValue, constantText)                                            \
  ::vqerr::throwCode((codeValue), ([]() noexcept -> const ::vqerr::ErrorLocation* {          \
                       static constexpr ::vqerr::ErrorLocation location_{__FILE__, __LINE__, \
                                                                         VQ_COMPONENT_NAME,  \
                                                                         constantText};      \
                       return &location_;                                                    \
                     }()))
