/*
 * Implements the status exceptions and the elaboration writer. ThrowingStatus and throwIfFailed
 * build an Exception in place from a negative code, and setFromApalStatus copies a tStatus
 * record's code, file, line and component into a Status's JSON without growing it.
 * openTranslatorData finds or makes "translator_info"."ordered_data" and positions an
 * ElaborationWriter there. Each add method appends one item object and returns a copy positioned
 * after it, so calls chain. formatEngineering prints doubles with exponents in multiples of three.
 */
#include "status/errors/Exception.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <limits>

#include "status/vqapal/tStatus.h"
#include "status/vqapal/trace.h"

namespace vqerr {

ExceptionBase::~ExceptionBase() = default;

const char* ExceptionBase::what() const noexcept { return status.text(); }

Exception::~Exception() = default;

const char* Exception::what() const noexcept { return status.text(); }

ThrowingStatus::~ThrowingStatus() noexcept(false) {
  // Only a negative code throws, and never while another exception unwinds, since a throw from
  // this destructor during unwinding would end the program.
  if (status.code < 0 && std::uncaught_exceptions() == 0) {
    throw Exception(std::in_place, [this](Status& thrown) noexcept { thrown.mergeMove(status); });
  }
}

bool Status::setFromApalStatus(const nVQAPALS100::tStatus& record, Status& status) noexcept {
  // A zero code is no error: nothing is written and the result is true.
  if (record.code == 0) {
    return true;
  }
  // When setCode returns false, neither file, line nor component is added, and the result still
  // reads complete.
  if (!status.setCode(static_cast<int32_t>(record.code))) {
    return true;
  }
  if (!record.isFull()) {
    return true;
  }
  // Inserts without growth, into a buffer that a host's callback may have
  // laid out: the walk for the sentinel stops at the buffer's last byte.
  jsontext::Grower bounded = statusGrower(status);
  bounded.grow = nullptr;
  bool complete = true;
  char text[nVQAPALS100::tStatus::kFileSize];
  // strnlen stops one byte short of the local buffer, so a record field without a terminator still
  // gives a terminated copy.
  const size_t fileLength = strnlen(record.file, sizeof text - 1);
  if (fileLength != 0) {
    std::memcpy(text, record.file, fileLength);
    text[fileLength] = '\0';
    // A null cursor, here or from an add, skips what follows and makes the result false; the line
    // is written only together with a file.
    char* cursor = status.jsonCursor(256);
    if (cursor != nullptr) {
      cursor = jsontext::addString(cursor, "file", text, bounded);
    }
    if (cursor != nullptr) {
      cursor = jsontext::addUInt32(cursor, "line", static_cast<uint32_t>(record.line), bounded);
    }
    complete = cursor != nullptr;
  }
  // The component is added even when the file was empty, and its failure also makes the result
  // false.
  const size_t componentLength = strnlen(record.component, nVQAPALS100::tStatus::kComponentSize - 1);
  if (componentLength != 0) {
    std::memcpy(text, record.component, componentLength);
    text[componentLength] = '\0';
    char* cursor = status.jsonCursor(256);
    if (cursor == nullptr || jsontext::addString(cursor, "component", text, bounded) == nullptr) {
      complete = false;
    }
  }
  // True only when every part the record had was written.
  return complete;
}

void throwIfFailed(const nVQAPALS100::tStatus& record) {
  // The result of setFromApalStatus is ignored, so a partly written elaboration is still thrown
  // with its code.
  if (record.code < 0 && std::uncaught_exceptions() == 0) {
    throw Exception(std::in_place, [&record](Status& thrown) noexcept { Status::setFromApalStatus(record, thrown); });
  }
}

void throwCode(int32_t code, const ErrorLocation* location) {
  throw Exception(std::in_place, [&](Status& status) noexcept { status.setCodeWithLocation(code, location); });
}

// ---- translator section ------------------------------------------------------

char* addTranslatorHeader(char* cursor, const jsontext::Grower& grower) noexcept {
  // is_debug is written as the string "0", version as the integer 1.
  cursor = jsontext::addString(cursor, "is_debug", "0", grower);
  return jsontext::addInt32(cursor, "version", 1, grower);
}

namespace {

// Writes the header and an empty "ordered_data" at the cursor; returns the
// cursor inside the new array.
char* openOrderedData(char* cursor, const jsontext::Grower& grower, TranslatorHeader header) noexcept {
  // A null header adds only the empty array.
  if (cursor != nullptr && header != nullptr) {
    cursor = header(cursor, grower);
  }
  return jsontext::addArray(cursor, "ordered_data", grower);
}

char* openTranslatorInfo(Status& status, const jsontext::Grower& grower, TranslatorHeader header) noexcept {
  char* cursor = jsontext::rootCursor(status.json);
  cursor = jsontext::addObject(cursor, "translator_info", grower);
  return openOrderedData(cursor, grower, header);
}

// True only for a string value of exactly that length and bytes; an unparsable or non-string value
// gives false.
bool sameName(const char* position, const char* name) noexcept {
  jsontext::Value value;
  if (jsontext::parseValue(position, &value) == nullptr || value.kind != jsontext::Value::kString) {
    return false;
  }
  const size_t length = std::strlen(name);
  return value.length == length && std::memcmp(value.start, name, length) == 0;
}

}  // namespace

void openTranslatorData(ElaborationWriter* writer, Status& status, const char* translatorName,
                        TranslatorHeader header) noexcept {
  const jsontext::Grower grower = statusGrower(status);
  writer->grower = grower;
  // The writer starts with a null cursor, so every early return below leaves it false under
  // operator bool.
  writer->cursor = nullptr;
  char* root = status.jsonCursor(2);
  if (root == nullptr) {
    return;
  }
  const char* existing = jsontext::findKey(static_cast<const char*>(status.json), "translator");
  if (existing == nullptr) {
    char* cursor = jsontext::addString(root, "translator", translatorName, grower);
    cursor = jsontext::addObject(cursor, "translator_info", grower);
    writer->cursor = openOrderedData(cursor, grower, header);
    return;
  }
  // A section that belongs to another translator is left alone, and no items are written.
  if (!sameName(existing, translatorName)) {
    return;
  }
  char* info = jsontext::findKey(status.json, "translator_info");
  if (info == nullptr) {
    writer->cursor = openTranslatorInfo(status, grower, header);
    return;
  }
  jsontext::Value value;
  // A translator_info that is not an object leaves the writer null.
  if (jsontext::parseValueShallow(info, &value) == nullptr || value.kind != jsontext::Value::kObject) {
    return;
  }
  char* infoObject = const_cast<char*>(value.start);
  const char* data = jsontext::findKey(static_cast<const char*>(infoObject), "ordered_data");
  if (data != nullptr) {
    const char* end = jsontext::parseValue(data, &value);
    if (end != nullptr && value.kind == jsontext::Value::kArray) {
      // One character back from where the array's parse ended, so new items follow those already
      // there.
      writer->cursor = const_cast<char*>(end - 1);
    }
    return;
  }
  // A translator_info without ordered_data gets one, with its header, at the start of the object.
  writer->cursor = openOrderedData(infoObject, grower, header);
}

void addTranslatorInfo(ElaborationWriter* writer, const char* translatorName, Status& status) noexcept {
  openTranslatorData(writer, status, translatorName, &addTranslatorHeader);
}

ElaborationWriter translatorWriter(Status& status, const char* translatorName) noexcept {
  // addTranslatorInfo makes sure of the room and the buffer itself.
  ElaborationWriter writer;
  addTranslatorInfo(&writer, translatorName, status);
  return writer;
}

// ---- usage items -------------------------------------------------------------

namespace {

template <class WriteValue>
ElaborationWriter addItem(const ElaborationWriter& writer, const char* type, const char* usageKey,
                          const char* usage, const char* valueType, WriteValue&& writeValue) noexcept {
  // The copy keeps the grower; only its cursor moves on.
  ElaborationWriter next = writer;
  // A null key makes the object an array element of ordered_data.
  char* cursor = jsontext::addObject(writer.cursor, nullptr, writer.grower);
  cursor = jsontext::addString(cursor, "type", type, writer.grower);
  cursor = jsontext::addString(cursor, usageKey, usage, writer.grower);
  // writeValue runs only when the earlier steps succeeded, so the value lambdas need no null check
  // of their own.
  if (cursor != nullptr) {
    cursor = writeValue(cursor);
  }
  // Elaborations and comments pass a null valueType and get no value_type member.
  if (valueType != nullptr) {
    cursor = jsontext::addString(cursor, "value_type", valueType, writer.grower);
  }
  // leaveObject moves the cursor past the new object, so the next item follows it.
  next.cursor = jsontext::leaveObject(cursor);
  return next;
}

ElaborationWriter addFormatted(const ElaborationWriter& writer, const char* usage, const char* valueType,
                               const char* text) noexcept {
  return addItem(writer, "usage", "usage", usage, valueType,
                 [&](char* cursor) { return jsontext::addString(cursor, "value", text, writer.grower); });
}

}  // namespace

ElaborationWriter ElaborationWriter::addUsageString(const char* usage, const char* value) const noexcept {
  return addFormatted(*this, usage, "string", value);
}

ElaborationWriter ElaborationWriter::addUsageInt32(const char* usage, int32_t value) const noexcept {
  return addItem(*this, "usage", "usage", usage, "int32_t",
                 [&](char* cursor) { return jsontext::addInt32(cursor, "value", value, grower); });
}

ElaborationWriter ElaborationWriter::addUsageUInt32(const char* usage, uint32_t value) const noexcept {
  return addItem(*this, "usage", "usage", usage, "uint32_t",
                 [&](char* cursor) { return jsontext::addUInt32(cursor, "value", value, grower); });
}

ElaborationWriter ElaborationWriter::addUsageUInt16(const char* usage, uint16_t value) const noexcept {
  return addUsageUInt32(usage, value);
}

ElaborationWriter ElaborationWriter::addUsageUInt64(const char* usage, uint64_t value) const noexcept {
  char text[100];
  // 64-bit numbers go in as formatted text with value_type uint64_t.
  formatWith(text, sizeof text, "%lu", static_cast<unsigned long>(value));
  return addFormatted(*this, usage, "uint64_t", text);
}

ElaborationWriter ElaborationWriter::addUsageInt64(const char* usage, int64_t value) const noexcept {
  char text[100];
  formatWith(text, sizeof text, "%li", static_cast<long>(value));
  return addFormatted(*this, usage, "int64_t", text);
}

ElaborationWriter ElaborationWriter::addUsageDouble(const char* usage, double value) const noexcept {
  char text[100];
  // NaN and the infinities get fixed text: an infinity would never leave the division loop of
  // formatEngineering.
  if (std::isnan(value)) {
    std::strcpy(text, "NaN");
  } else if (value > std::numeric_limits<double>::max()) {
    std::strcpy(text, "Infinity");
  } else if (value < -std::numeric_limits<double>::max()) {
    std::strcpy(text, "-Infinity");
  } else {
    formatEngineering(text, sizeof text, 6, value);
  }
  return addFormatted(*this, usage, "float", text);
}

ElaborationWriter ElaborationWriter::addElaboration(const char* text) const noexcept {
  // The identity lambda adds no value member.
  return addItem(*this, "elaboration", "usage", text, nullptr, [](char* cursor) { return cursor; });
}

ElaborationWriter ElaborationWriter::addComment(const char* text) const noexcept {
  return addItem(*this, "comment", "comment", text, nullptr, [](char* cursor) { return cursor; });
}

// ---- formatting --------------------------------------------------------------

int formatWith(char* buffer, size_t size, const char* format, ...) noexcept {
  va_list arguments;
  va_start(arguments, format);
  const int written = sdihal::nVQAPAL000::traceFormatter(buffer, size, format, arguments);
  va_end(arguments);
  return written;
}

int formatEngineering(char* buffer, size_t size, int precision, double value) noexcept {
  // -0.0 compares >= 0, so it prints without a sign.
  const char* sign = value >= 0 ? "" : "-";
  double m = std::fabs(value);
  int exponent = 0;
  if (value != 0) {
    // Scales the mantissa into (1, 1000): 0.0047 becomes 4.7 with exponent -3, and 12345 becomes
    // 12.345 with exponent 3; exactly 1 goes up to 1000 and back to 1 with exponent 0.
    while (m <= 1 && m != 0) {
      m *= 1000;
      exponent -= 3;
    }
    while (m >= 1000 && m != 0) {
      m /= 1000;
      exponent += 3;
    }
  }
  // A whole mantissa prints one decimal: 2000 becomes m 2, exponent 3, "2.0e3".
  if (m == std::floor(m)) {
    precision = 1;
  }
  // Exponent 0 drops the suffix: 5 prints "5.0", while 0.0047 prints "4.700000e-3".
  if (exponent == 0) {
    return formatWith(buffer, size, "%s%.*f", sign, precision, m);
  }
  return formatWith(buffer, size, "%s%.*fe%d", sign, precision, m, exponent);
}

}  // namespace vqerr
