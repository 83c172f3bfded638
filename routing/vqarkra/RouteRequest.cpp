#include "routing/vqarkra/RouteRequest.h"

#include <cstring>

#include "status/errors/Exception.h"
#include "status/errors/jsontextString.h"
#include "status/vqcheckname/utf8compare.h"

namespace vqark {

const std::vector<TerminalDirectory::Terminal>& TerminalDirectory::terminals() {
  if (!listed_) {
    terminals_.clear();
    list(terminals_);
    listed_ = true;
  }
  return terminals_;
}

uint32_t TerminalDirectory::idOf(std::string_view name) {
  for (const Terminal& terminal : terminals()) {
    if (vqcheckname::compareUtf8CaseInsensitive(name.data(), name.data() + name.size(), terminal.name,
                                                terminal.name + std::strlen(terminal.name)) == 0) {
      return terminal.id;
    }
  }
  return 0;
}

const char* TerminalDirectory::nameOf(uint32_t id) {
  for (const Terminal& terminal : terminals()) {
    if (terminal.id == id) return terminal.name;
  }
  return "";
}

}  // namespace vqark

namespace vqroco {

namespace {

using jsontext::Value;

jsontext::Grower growerOf(vqerr::Status& status) { return vqerr::statusGrower(status); }

// A bool value's truth (the reader keeps it in place of a start).
bool truthOf(const Value& value) noexcept { return value.start != nullptr; }

// -52005 with "vqroco_debug" written by debug(cursor, grower).
template <class Debug>
[[noreturn]] void invalid(const vqerr::ErrorLocation* location, Debug&& debug) {
  vqerr::throwCode(vqerr::vqapalerr_invalidParameter, location, [&](vqerr::Status& status) {
    debug(status.jsonCursor(0), growerOf(status));
  });
}

#define VQROCO_INVALID(debug) invalid(VQERR_LOCATION(vqapalerr_invalidParameter), debug)

// "vqroco_debug": message.
auto plainMessage(const char* message) {
  return [message](char* cursor, const jsontext::Grower& grower) {
    jsontext::addString(cursor, "vqroco_debug", message, grower);
  };
}

bool isDigit(char c) noexcept { return c >= '0' && c <= '9'; }

// The code unit of the four hex digits at p (the reader has seen them).
uint32_t hex4(const char* p) noexcept {
  uint32_t code = 0;
  for (int i = 0; i < 4; ++i) {
    const char c = p[i];
    const uint32_t digit = c <= '9' ? static_cast<uint32_t>(c - '0')
                                    : static_cast<uint32_t>((c | 0x20) - 'a' + 10);
    code = code * 16 + digit;
  }
  return code;
}

// The end of a JSON number at p (an optional minus, 0 or a digit 1-9 and
// digits, a fraction with at least one digit, an exponent with at least one
// digit); null when none starts there.
const char* strictNumberEnd(const char* p) noexcept {
  if (*p == '-') ++p;
  if (*p == '0') {
    ++p;
  } else if (isDigit(*p)) {
    while (isDigit(*p)) ++p;
  } else {
    return nullptr;
  }
  if (*p == '.') {
    ++p;
    if (!isDigit(*p)) return nullptr;
    while (isDigit(*p)) ++p;
  }
  if (*p == 'e' || *p == 'E') {
    ++p;
    if (*p == '+' || *p == '-') ++p;
    if (!isDigit(*p)) return nullptr;
    while (isDigit(*p)) ++p;
  }
  return p;
}

// The end of a string at its opening quotation mark whose \u escapes of
// surrogates come in pairs, a high one followed by a low one; null when one
// does not.
const char* strictStringEnd(const char* p) noexcept {
  for (++p;; ++p) {
    if (*p == '"') return p + 1;
    if (*p != '\\') continue;
    ++p;
    if (*p != 'u') continue;
    const uint32_t unit = hex4(p + 1);
    p += 4;
    if (unit >= 0xDC00 && unit <= 0xDFFF) return nullptr;
    if (unit >= 0xD800 && unit <= 0xDBFF) {
      if (p[1] != '\\' || p[2] != 'u') return nullptr;
      const uint32_t low = hex4(p + 3);
      if (low < 0xDC00 || low > 0xDFFF) return nullptr;
      p += 6;
    }
  }
}

// True when the whole text is one JSON value (blanks around it allowed).
// The reader is lenient with numbers ("-", "01", "1.") and with surrogate
// escapes; a text it takes is walked once more, and its numbers and strings
// must be JSON too.
bool isOneJsonValue(const char* text) noexcept {
  const char* after = text != nullptr ? jsontext::parseValue(text, nullptr) : nullptr;
  if (after == nullptr) return false;
  for (const char* p = text; p < after;) {
    if (*p == '"') {
      p = strictStringEnd(p);
    } else if (*p == '-' || isDigit(*p)) {
      p = strictNumberEnd(p);
      // The reader took more than a number here ("01", "1.e5").
      if (p != nullptr && (isDigit(*p) || *p == '.' || *p == 'e' || *p == 'E' || *p == '+' || *p == '-')) {
        return false;
      }
    } else {
      ++p;  // structure, blanks and literals, which the reader has checked
    }
    if (p == nullptr) return false;
  }
  while (*after == ' ' || *after == '\t' || *after == '\n' || *after == '\r') ++after;
  return *after == '\0';
}

// "vqroco_debug": {"msg": message, "json": the request text}. A request text
// that is one JSON value goes in as it stands; any other (a seed text runs on
// to the end of the seeds array) goes in as a string, so that the
// elaboration stays JSON.
auto messageWithText(const char* message, const char* text) {
  return [message, text](char* cursor, const jsontext::Grower& grower) {
    cursor = jsontext::addObject(cursor, "vqroco_debug", grower);
    cursor = jsontext::addString(cursor, "msg", message, grower);
    if (isOneJsonValue(text)) {
      jsontext::addRaw(cursor, "json", text, grower);
    } else {
      jsontext::addString(cursor, "json", text, grower);
    }
  };
}

const Constraint* findConstraint(const jsontext::Key& key) noexcept {
  for (const Constraint& entry : kConstraintTable) {
    if (compareKey(key, entry.name)) return &entry;
  }
  return nullptr;
}

// Walks the members of the object at position: visit(key, value position)
// returns the position after the value, null when the value does not parse.
// The walk ends at the closing brace, or at the first member that cannot be
// read (a value that does not parse, a missing separator, the end of the
// text). Returns the position after the object; null when the text is no
// object or the walk did not reach its closing brace, which leaves the caller
// without a place to continue from.
template <class Visit>
const char* forEachMember(const char* position, Visit&& visit) {
  jsontext::Key key;
  bool more = false;
  const char* p = jsontext::firstMember(position, &key, &more);
  while (p != nullptr && more) {
    p = jsontext::nextMember(visit(key, p), &key, &more);
  }
  return p;
}

}  // namespace

bool compareKey(const jsontext::Key& key, std::string_view name) noexcept {
  return key.length == name.size() && std::memcmp(key.start, name.data(), name.size()) == 0;
}

const char* parseTerminalSeed(vqark::TerminalDirectory& terminals, const char* position, vqark::RouteSeed& seed) {
  bool hasTerminal = false;
  bool hasCost = false;
  bool hasConstraints = false;
  // From this seed object to the end of the seeds text.
  const char* text = position;
  const char* after = forEachMember(position, [&](const jsontext::Key& key, const char* valueAt) {
    if (compareKey(key, "constraints")) {
      hasConstraints = true;
      return parseConstraints(valueAt, seed);
    }
    // A value that does not parse is of kind 0: it fails the kind checks
    // below, and for any other key it ends the walk.
    Value value;
    const char* end = jsontext::parseValue(valueAt, &value);
    if (compareKey(key, "terminal")) {
      if (value.kind != Value::kString) VQROCO_INVALID(messageWithText("terminal name must be a string", text));
      seed.terminalId = terminals.idOf({value.start, static_cast<size_t>(value.length)});
      hasTerminal = true;
    } else if (compareKey(key, "srcDeviceToken")) {
      if (value.kind != Value::kString) VQROCO_INVALID(messageWithText("srcDeviceToken name must be a string", text));
    } else if (compareKey(key, "cost")) {
      if (value.kind != Value::kNumber) VQROCO_INVALID(messageWithText("cost must be a number", text));
      // Any number counts as the cost; one that does not convert ("-")
      // leaves the cost as it was.
      Value::toUInt32(value, &seed.cost);
      hasCost = true;
    }
    return end;
  });
  if (!hasTerminal) VQROCO_INVALID(messageWithText("terminal field missing", text));
  if (!hasCost) VQROCO_INVALID(messageWithText("cost field missing or invalid", text));
  if (!hasConstraints) VQROCO_INVALID(messageWithText("constraints field missing", text));
  // A seed object that is not read through to its closing brace leaves no
  // place where the seeds array continues.
  if (after == nullptr) VQROCO_INVALID(messageWithText("malformed JSON", text));
  return after;
}

const char* parseConstraints(const char* position, vqark::RouteSeed& seed) {
  const char* text = position;
  const char* after = forEachMember(position, [&](const jsontext::Key& key, const char* valueAt) {
    Value value;
    const char* end = jsontext::parseValue(valueAt, &value);
    const bool scalar = value.kind == Value::kBool || value.kind == Value::kNumber || value.kind == Value::kString;
    const Constraint* entry = scalar ? findConstraint(key) : nullptr;
    if (entry == nullptr) return end;  // unknown constraints and containers are skipped
    if (entry->kind != value.kind) {
      VQROCO_INVALID([&](char* cursor, const jsontext::Grower& grower) {
        cursor = jsontext::addObject(cursor, "vqroco_debug", grower);
        cursor = jsontext::addString(cursor, "msg", "Unexpected constraint type", grower);
        cursor = jsontext::addString(cursor, "constraint", entry->name, grower);
        cursor = jsontext::addInt32(cursor, "expected_type", entry->kind, grower);
        jsontext::addInt32(cursor, "actual_type", value.kind, grower);
      });
    }
    if (value.kind == Value::kBool && entry->id == 1) {
      seed.inversionNeeded = truthOf(value) ? 1 : 0;
    }
    return end;
  });
  // A value that is no object, or an object not read through to its closing
  // brace, leaves no place where the seed object continues.
  if (after == nullptr) VQROCO_INVALID(messageWithText("malformed JSON", text));
  return after;
}

void parseModifiers(const char* text, RouteModifiers& modifiers) {
  Value shallow;
  if (text == nullptr || jsontext::parseValueShallow(text, &shallow) == nullptr || shallow.kind != Value::kObject) {
    return;
  }
  // The members are read up to the closing brace or up to the first one that
  // cannot be read; nothing follows the modifiers, so that is where they end.
  forEachMember(text, [&](const jsontext::Key& key, const char* valueAt) {
    Value value;
    const char* end = jsontext::parseValue(valueAt, &value);
    if (value.kind != Value::kObject) VQROCO_INVALID(messageWithText("modifiers type must be object", text));
    if (compareKey(key, "required")) {
      parseModifierSet(valueAt, modifiers, true);
    } else if (compareKey(key, "optional")) {
      parseModifierSet(valueAt, modifiers, false);
    }
    return end;
  });
}

void parseModifierSet(const char* position, RouteModifiers& modifiers, bool required) {
  forEachMember(position, [&](const jsontext::Key& key, const char* valueAt) {
    Value value;
    const char* end = jsontext::parseValue(valueAt, &value);
    if (value.kind == Value::kBool) {
      if (compareKey(key, "calculateIgnoresReservations")) {
        if (truthOf(value)) {
          modifiers.flags |= kCalculateIgnoresReservations;
        } else {
          modifiers.flags &= ~kCalculateIgnoresReservations;
        }
      } else if (required) {
        modifiers.unhandledRequired = true;
      }
    } else if (value.kind == Value::kString) {
      if (!acceptStringModifier(key, value, required, &modifiers.flags) && required) {
        modifiers.unhandledRequired = true;
      }
    } else if (required) {
      VQROCO_INVALID(plainMessage("Required route modifier has unrecognized type"));
    }
    return end;
  });
}

bool acceptStringModifier(const jsontext::Key&, const jsontext::Value&, bool, uint32_t*) noexcept { return false; }

std::vector<vqark::RouteSeed> parseSeeds(vqark::TerminalDirectory& terminals, const char* seedsText) {
  std::vector<vqark::RouteSeed> seeds;
  bool more = false;
  for (const char* p = jsontext::firstElement(seedsText, &more); p != nullptr && more;
       p = jsontext::nextElement(p, &more)) {
    Value value;
    if (jsontext::parseValueShallow(p, &value) == nullptr || value.kind != Value::kObject) {
      VQROCO_INVALID(plainMessage("seed must be an object"));
    }
    vqark::RouteSeed& seed = seeds.emplace_back();
    seed = {};
    p = parseTerminalSeed(terminals, p, seed);
  }
  return seeds;
}

std::vector<uint32_t> parseDestinations(vqark::TerminalDirectory& terminals, const char* destinationsText) {
  std::vector<uint32_t> ids;
  bool more = false;
  for (const char* p = jsontext::firstElement(destinationsText, &more); p != nullptr && more;
       p = jsontext::nextElement(p, &more)) {
    Value value;
    p = jsontext::parseValue(p, &value);
    if (p == nullptr || value.kind != Value::kString) {
      VQROCO_INVALID(messageWithText("Terminals must be strings", destinationsText));
    }
    ids.push_back(terminals.idOf({value.start, static_cast<size_t>(value.length)}));
  }
  return ids;
}

}  // namespace vqroco
