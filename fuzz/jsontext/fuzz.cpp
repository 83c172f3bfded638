// Fuzz target of the in-place JSON text reader and writer.
//
// The input is read as a text: every reader runs over it, and what a full
// parse accepts must be walked the same way by the member and element
// functions. The same bytes also drive a chain of writes into a small buffer
// that a test grower enlarges; the result is compared with a model of the
// document and must parse again.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "status/errors/jsontext.h"
#include "status/errors/jsontextString.h"

namespace {

#define FUZZ_CHECK(condition)       \
  do {                              \
    if (!(condition)) __builtin_trap(); \
  } while (false)

using jsontext::Value;

// ------------------------------------------------------------------ reading

constexpr int kWalkDepth = 24;

const char* walkValue(const char* position, int depth);

void checkString(const char* position, const Value& value, const char* end) {
  uint64_t length = 0;
  const char* after = nullptr;
  const char* body = jsontext::getString(position, nullptr, &length, &after);
  FUZZ_CHECK(body == value.start && length == value.length && after == end);
  std::vector<char> decoded(length + 1);
  char* stop = jsontext::unescape(body, length, decoded.data());
  FUZZ_CHECK(stop == nullptr || (stop >= decoded.data() && stop <= decoded.data() + length && *stop == '\0'));
}

void checkNumber(const char* position, const Value& value, const char* end) {
  int32_t signedValue = 0;
  uint32_t unsignedValue = 0;
  const bool isSigned = Value::toInt32(value, &signedValue);
  Value::toUInt32(value, &unsignedValue);
  const char* after = nullptr;
  const int32_t read = jsontext::getInt32(position, -7, &after);
  if (isSigned) {
    FUZZ_CHECK(read == signedValue && after == end);
  } else {
    FUZZ_CHECK(read == -7 && after == nullptr);
  }
}

// Walks an object member by member; returns the position after it.
const char* walkObject(const char* position, int depth) {
  jsontext::Key key;
  bool more = false;
  const char* p = jsontext::firstMember(position, &key, &more);
  while (p != nullptr && more) {
    std::vector<char> name(key.length + 1);
    char* nameEnd = jsontext::unescape(key.start, key.length, name.data());
    if (nameEnd != nullptr && static_cast<size_t>(nameEnd - name.data()) == std::strlen(name.data())) {
      // The first member of that name is at or before this one.
      const char* found = jsontext::findKey(position, name.data());
      FUZZ_CHECK(found != nullptr && found <= p);
    }
    p = walkValue(p, depth + 1);
    if (p == nullptr) return nullptr;
    p = jsontext::nextMember(p, &key, &more);
  }
  return p;
}

// Walks an array element by element; returns the position after it.
const char* walkArray(const char* position, int depth) {
  bool more = false;
  const char* p = jsontext::enterArray(position, &more);
  while (p != nullptr && more) {
    p = walkValue(p, depth + 1);
    if (p == nullptr) return nullptr;
    p = jsontext::stepElement(p, &more);
  }
  return p;
}

// Reads the value at position with every reader; returns its end.
const char* walkValue(const char* position, int depth) {
  Value value;
  const char* end = jsontext::parseValue(position, &value);
  Value shallow;
  const char* shallowEnd = jsontext::parseValueShallow(position, &shallow);
  if (end == nullptr) {
    FUZZ_CHECK(value.kind == Value::kError && value.length >= 1 && value.length <= 8);
    if (value.start != nullptr) {
      FUZZ_CHECK(value.start >= position && value.start <= position + std::strlen(position));
    }
    // Walking a broken text must stop without harm.
    if (depth < kWalkDepth) {
      walkObject(position, depth);
      walkArray(position, depth);
    }
    return nullptr;
  }
  FUZZ_CHECK(end > position && end <= position + std::strlen(position));
  FUZZ_CHECK(shallowEnd != nullptr && shallow.kind == value.kind);
  switch (value.kind) {
    case Value::kString:
      checkString(position, value, end);
      break;
    case Value::kNumber:
      checkNumber(position, value, end);
      break;
    case Value::kObject:
      FUZZ_CHECK(shallowEnd == value.start && *shallowEnd == '{');
      if (depth < kWalkDepth) FUZZ_CHECK(walkObject(position, depth) == end);
      break;
    case Value::kArray:
      FUZZ_CHECK(shallowEnd == value.start && *shallowEnd == '[');
      if (depth < kWalkDepth) FUZZ_CHECK(walkArray(position, depth) == end);
      break;
    default:
      FUZZ_CHECK(shallowEnd == end);
      break;
  }
  return end;
}

void fuzzReader(const uint8_t* data, size_t size) {
  // An exact-size copy: any read past the terminator leaves the allocation.
  auto text = std::make_unique<char[]>(size + 1);
  std::memcpy(text.get(), data, size);
  text[size] = '\0';

  const char* end = walkValue(text.get(), 0);
  char* root = jsontext::rootCursor(text.get());
  if (text[0] == '{' || text[0] == '[') {
    FUZZ_CHECK(root == (end ? text.get() + (end - text.get()) - 1 : nullptr));
  } else {
    FUZZ_CHECK(root == nullptr);
  }

  // Names taken from the input itself.
  for (size_t n = 0; n < 4 && n < size; ++n) {
    std::string name(reinterpret_cast<const char*>(data), n);
    jsontext::findKey(static_cast<const char*>(text.get()), name.c_str());
  }
  std::vector<char> decoded(size + 1);
  char* stop = jsontext::unescape(text.get(), size, decoded.data());
  FUZZ_CHECK(stop == nullptr || stop <= decoded.data() + size);
}

// ------------------------------------------------------------------ writing

// A buffer that its grower enlarges until a limit.
struct Arena {
  std::vector<char> bytes;
  size_t step;
  size_t limit = 1 << 16;
  static char* grow(char* cursor, void* context) {
    auto* self = static_cast<Arena*>(context);
    const size_t offset = static_cast<size_t>(cursor - self->bytes.data());
    const size_t size = self->bytes.size() + self->step;
    if (size > self->limit) return nullptr;
    std::vector<char> bigger(size);
    FUZZ_CHECK(jsontext::initBuffer(bigger.data(), size, self->bytes.data()) != nullptr);
    self->bytes.swap(bigger);
    return self->bytes.data() + offset;
  }
  bool wellFormed() const {
    size_t i = std::strlen(bytes.data());
    while (i + 1 < bytes.size() && bytes[i] == '\0') ++i;
    return i + 1 == bytes.size() && bytes[i] == jsontext::kSentinel;
  }
};

// The document as the writes should have left it.
struct Model {
  struct Item {
    bool named;
    std::string name;
    std::string json;  // a written value, or empty for a child container
    int child = -1;
  };
  struct Node {
    bool object;
    int parent;
    std::vector<Item> items;
  };
  std::vector<Node> nodes;

  static std::string quote(const std::string& text) {
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out = "\"";
    for (const unsigned char c : text) {
      switch (c) {
        case '\b': out += "\\b"; break;
        case '\t': out += "\\t"; break;
        case '\n': out += "\\n"; break;
        case '\f': out += "\\f"; break;
        case '\r': out += "\\r"; break;
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        default:
          if (c < 32 || c == 127) {
            out += "\\u00";
            out += kHex[c >> 4];
            out += kHex[c & 15];
          } else {
            out += static_cast<char>(c);
          }
      }
    }
    return out + "\"";
  }

  std::string serialize(int node) const {
    const Node& n = nodes[static_cast<size_t>(node)];
    std::string out(1, n.object ? '{' : '[');
    for (size_t i = 0; i < n.items.size(); ++i) {
      const Item& item = n.items[i];
      if (i > 0) out += ',';
      if (item.named) out += quote(item.name) + ":";
      out += item.child >= 0 ? serialize(item.child) : item.json;
    }
    return out + (n.object ? '}' : ']');
  }
};

// Reads the fuzz input as a stream of operands.
struct Reader {
  const uint8_t* data;
  size_t size;
  size_t at = 0;
  bool empty() const { return at >= size; }
  uint8_t byte() { return at < size ? data[at++] : 0; }
  template <typename T>
  T number() {
    T value = 0;
    for (size_t i = 0; i < sizeof(T); ++i) value = static_cast<T>((value << 8) | byte());
    return value;
  }
  std::string bytes(size_t most) {
    const size_t wanted = byte() % (most + 1);
    const size_t n = std::min(wanted, size - std::min(at, size));
    std::string out(reinterpret_cast<const char*>(data + at), n);
    at += n;
    return out;
  }
  // A NUL-terminated text: the bytes up to the first NUL.
  std::string text(size_t most) {
    std::string out = bytes(most);
    return out.substr(0, std::strlen(out.c_str()));
  }
};

void fuzzWriter(const uint8_t* data, size_t size) {
  Reader in{data, size};
  const uint8_t setup = in.byte();
  const bool object = (setup & 1) != 0;
  Arena arena;
  arena.step = 1 + (setup >> 1) % 64;
  arena.bytes.resize(4 + in.byte() % 32);
  char* cursor = jsontext::initBuffer(arena.bytes.data(), arena.bytes.size(), object ? "{}" : "[]");
  FUZZ_CHECK(cursor == arena.bytes.data() + 1);
  const jsontext::Grower grower{&Arena::grow, &arena};

  Model model;
  model.nodes.push_back({object, -1, {}});
  int node = 0;
  size_t index = 0;  // where in the node the next item goes

  static const char* const kRaw[] = {"null", "-1.5e3", "\"raw\"", "[1,{}]", "{\"k\":[]}", "0"};
  for (int step = 0; step < 256 && !in.empty() && cursor != nullptr; ++step) {
    const uint8_t op = in.byte();
    const bool named = model.nodes[static_cast<size_t>(node)].object;
    const std::string name = named ? in.text(12) : std::string();
    const char* namePtr = named ? name.c_str() : nullptr;
    const std::string before = arena.bytes.data();
    Model::Item item{named, name, std::string()};
    char* next = nullptr;
    int child = -1;
    switch (op % 13) {
      case 0: {
        const std::string text = in.text(24);
        next = jsontext::addString(cursor, namePtr, text.c_str(), grower);
        item.json = Model::quote(text);
        break;
      }
      case 1: {
        const auto value = in.number<int32_t>();
        next = jsontext::addInt32(cursor, namePtr, value, grower);
        item.json = std::to_string(value);
        break;
      }
      case 2: {
        const auto value = in.number<uint64_t>();
        next = jsontext::addUInt64(cursor, namePtr, value, grower);
        item.json = std::to_string(value);
        break;
      }
      case 3: {
        const bool flag = (in.byte() & 1) != 0;
        next = jsontext::addBool(cursor, namePtr, flag, grower);
        item.json = flag ? "true" : "false";
        break;
      }
      case 4: {
        const auto value = in.number<uint16_t>();
        next = (op & 16) ? jsontext::addUInt16(cursor, namePtr, value, grower)
                         : jsontext::addUInt32(cursor, namePtr, value, grower);
        item.json = std::to_string(value);
        break;
      }
      case 5:
      case 6: {
        const bool isObject = op % 13 == 5;
        next = isObject ? jsontext::addObject(cursor, namePtr, grower) : jsontext::addArray(cursor, namePtr, grower);
        if (next != nullptr) FUZZ_CHECK(*next == (isObject ? '}' : ']'));
        child = static_cast<int>(model.nodes.size());
        model.nodes.push_back({isObject, node, {}});
        item.child = child;
        break;
      }
      case 7: {
        // Leaving steps one character; the model follows only a step from
        // the container's closing bracket.
        const Model::Node& n = model.nodes[static_cast<size_t>(node)];
        if (node == 0) continue;  // the root has nothing to return to
        if (index != n.items.size()) continue;  // the cursor is at a comma
        char* left = n.object ? jsontext::leaveObject(cursor) : jsontext::leaveArray(cursor);
        FUZZ_CHECK(left == cursor + 1);
        const int parent = n.parent;
        const auto& siblings = model.nodes[static_cast<size_t>(parent)].items;
        for (size_t i = 0; i < siblings.size(); ++i) {
          if (siblings[i].child == node) index = i + 1;
        }
        node = parent;
        cursor = left;
        continue;
      }
      case 8: {
        const char* raw = kRaw[in.byte() % (sizeof kRaw / sizeof kRaw[0])];
        next = jsontext::addRaw(cursor, namePtr, raw, grower);
        item.json = raw;
        break;
      }
      case 9: {
        const std::string text = in.bytes(24);  // may hold NULs
        next = jsontext::addStdString(cursor, namePtr, text, grower);
        item.json = Model::quote(text);
        break;
      }
      case 10:
        cursor = arena.bytes.data();
        node = 0;
        index = 0;
        continue;
      case 11:
        cursor = jsontext::rootCursor(arena.bytes.data());
        FUZZ_CHECK(cursor != nullptr);
        node = 0;
        index = model.nodes[0].items.size();
        continue;
      case 12: {
        // Without growth: either it fits or nothing changes.
        const std::string text = in.text(24);
        next = jsontext::insertString(cursor, namePtr, text.c_str());
        item.json = Model::quote(text);
        if (next == nullptr) {
          FUZZ_CHECK(before == arena.bytes.data());
          continue;
        }
        break;
      }
    }
    if (next == nullptr) {
      // Growth refused: the text is as before, and the chain ends here.
      FUZZ_CHECK(before == arena.bytes.data() && arena.wellFormed());
      if (child >= 0) model.nodes.pop_back();
      break;
    }
    auto& items = model.nodes[static_cast<size_t>(node)].items;
    items.insert(items.begin() + static_cast<std::ptrdiff_t>(index), item);
    if (child >= 0) {
      node = child;
      index = 0;
    } else {
      ++index;
    }
    cursor = next;
  }

  FUZZ_CHECK(arena.wellFormed());
  FUZZ_CHECK(model.serialize(0) == arena.bytes.data());
  char* root = jsontext::rootCursor(arena.bytes.data());
  FUZZ_CHECK(root != nullptr && root[1] == '\0');
  walkValue(arena.bytes.data(), 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzzReader(data, size);
  fuzzWriter(data, size);
  return 0;
}
