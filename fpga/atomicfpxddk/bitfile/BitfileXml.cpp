#include "fpga/atomicfpxddk/bitfile/BitfileXml.h"

#include <pthread.h>

#include <algorithm>
#include <cstring>
#include <exception>
#include <iterator>
#include <limits>
#include <locale>
#include <sstream>

#include <rapidxml/rapidxml_print.hpp>

#include "fpga/atomicfpxddk/bitfile/KitError.h"
#include "status/errors/codes.h"

namespace vqfpx {

namespace {

constexpr int kFlagsWithoutData =
    rapidxml::parse_no_data_nodes | rapidxml::parse_no_string_terminators | rapidxml::parse_no_entity_translation;
constexpr int kFlagsWithData = rapidxml::parse_no_string_terminators | rapidxml::parse_no_entity_translation;

bool isXmlSpace(char c) noexcept { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

bool isNameChar(char c) noexcept { return !(isXmlSpace(c) || c == '/' || c == '>' || c == '?' || c == '\0'); }

bool isAttributeNameChar(char c) noexcept {
  return !(isXmlSpace(c) || c == '/' || c == '<' || c == '>' || c == '=' || c == '?' || c == '!' || c == '\0');
}

// Skips to just after the terminator, or returns null at the end of the text.
const char* skipPast(const char* p, const char* terminator) noexcept {
  const char* found = std::strstr(p, terminator);
  return found == nullptr ? nullptr : found + std::strlen(terminator);
}

// A document type declaration after "<!DOCTYPE" and one white-space
// character: up to the first '>' outside brackets, brackets nesting.
const char* skipDoctype(const char* p) noexcept {
  while (*p != '>') {
    if (*p == '\0') return nullptr;
    if (*p == '[') {
      ++p;
      int depth = 1;
      while (depth > 0) {
        if (*p == '\0') return nullptr;
        if (*p == '[') ++depth;
        if (*p == ']') --depth;
        ++p;
      }
    } else {
      ++p;
    }
  }
  return p + 1;
}

}  // namespace

// Follows the parser's reading of markup step by step: comments, CDATA
// sections, declarations, processing instructions, tags and attribute values
// end where the parser ends them. Where the text stops being well-formed the
// parser throws before it nests any deeper, so the count stops there too.
//
// With a child name, it also finds the first child element of that name of
// the root (the first element of the document) and, when that element's
// content is one run of character data up to a closing tag, the run.
MarkupScan scanMarkup(const char* text, size_t maxDepth, std::string_view child) noexcept {
  MarkupScan scan;
  size_t depth = 0;
  bool rootOpened = false;  // the first element of the document was met
  bool inRoot = false;      // ... and is still open
  bool childFound = child.empty();
  const char* p = text;
  while (p != nullptr) {
    p = std::strchr(p, '<');
    if (p == nullptr) break;
    ++p;
    switch (*p) {
      case '/':
        if (depth > 0 && --depth == 0) inRoot = false;
        p = std::strchr(p, '>');
        continue;
      case '?':
        p = skipPast(p + 1, "?>");
        continue;
      case '!':
        if (p[1] == '-' && p[2] == '-') {
          p = skipPast(p + 3, "-->");
        } else if (std::strncmp(p + 1, "[CDATA[", 7) == 0) {
          p = skipPast(p + 8, "]]>");
        } else if (std::strncmp(p + 1, "DOCTYPE", 7) == 0 && isXmlSpace(p[8])) {
          p = skipDoctype(p + 9);
        } else {
          p = std::strchr(p + 1, '>');
        }
        continue;
      default:
        break;
    }
    // An element tag, read as the parser reads it: name, attributes, then
    // '>' (one level deeper) or "/>". Malformed, the parser stops here.
    const char* name = p;
    while (isNameChar(*p)) ++p;
    if (p == name) return scan;
    const std::string_view elementName(name, static_cast<size_t>(p - name));
    while (isXmlSpace(*p)) ++p;
    while (isAttributeNameChar(*p)) {
      while (isAttributeNameChar(*p)) ++p;
      while (isXmlSpace(*p)) ++p;
      if (*p != '=') return scan;
      ++p;
      while (isXmlSpace(*p)) ++p;
      if (*p != '\'' && *p != '"') return scan;
      p = std::strchr(p + 1, *p);
      if (p == nullptr) return scan;
      ++p;
      while (isXmlSpace(*p)) ++p;
    }
    bool closed = false;
    if (*p == '/') {
      if (p[1] != '>') return scan;
      closed = true;
    } else if (*p != '>') {
      return scan;
    }
    if (depth == 0) {
      inRoot = !rootOpened && !closed;
      rootOpened = true;
    }
    if (closed) {
      // An empty element of the child's name is the root's first such child:
      // it has no run.
      if (depth == 1 && inRoot && !childFound && elementName == child) childFound = true;
      continue;
    }
    if (++depth > scan.deepest) scan.deepest = depth;
    if (depth > maxDepth) {
      scan.withinDepth = false;
      return scan;
    }
    if (depth == 2 && inRoot && !childFound && elementName == child) {
      childFound = true;
      const char* begin = p + 1;
      const char* end = std::strchr(begin, '<');
      if (end != nullptr && end[1] == '/') {
        scan.childName = name;
        scan.runBegin = begin;
        scan.runEnd = end;
        // The run holds no markup: the closing tag is read next.
        p = end;
      }
    }
  }
  return scan;
}

bool xmlNestingWithin(const char* text, size_t maxDepth) noexcept {
  return scanMarkup(text, maxDepth, {}).withinDepth;
}

size_t xmlNestingDepth(const char* text) noexcept {
  return scanMarkup(text, std::numeric_limits<size_t>::max(), {}).deepest;
}

namespace {

// Stack a level of parsing or printing may take, with room to spare: about
// 0.2 KiB in an optimised build, more unoptimised, under 3 KiB with the
// address sanitizer.
#if defined(__SANITIZE_ADDRESS__)
constexpr size_t kStackPerLevel = 16 * 1024;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr size_t kStackPerLevel = 16 * 1024;
#else
constexpr size_t kStackPerLevel = 4 * 1024;
#endif
#else
constexpr size_t kStackPerLevel = 4 * 1024;
#endif
constexpr size_t kStackBase = size_t{1} << 20;

struct DeepWork {
  void (*call)(void*);
  void* context;
  std::exception_ptr thrown;
};

void* runDeepWork(void* argument) {
  auto* deep = static_cast<DeepWork*>(argument);
  try {
    deep->call(deep->context);
  } catch (...) {
    deep->thrown = std::current_exception();
  }
  return nullptr;
}

}  // namespace

void runOnStackForDepth(size_t depth, void (*call)(void*), void* context) {
  if (depth > (std::numeric_limits<size_t>::max() - kStackBase) / kStackPerLevel) {
    throwError(vqerr::vqapalerr_memoryFull);
  }
  pthread_attr_t attributes;
  if (pthread_attr_init(&attributes) != 0) throwError(vqerr::vqapalerr_memoryFull);
  DeepWork deep{call, context, nullptr};
  pthread_t thread;
  int result = pthread_attr_setstacksize(&attributes, kStackBase + depth * kStackPerLevel);
  if (result == 0) result = pthread_create(&thread, &attributes, runDeepWork, &deep);
  pthread_attr_destroy(&attributes);
  if (result != 0) throwError(vqerr::vqapalerr_memoryFull);
  pthread_join(thread, nullptr);
  if (deep.thrown) std::rethrow_exception(deep.thrown);
}

XmlDocument::XmlDocument(const char* text, DataNodes dataNodes, const char* hiddenChild) {
  if (text == nullptr) throwError(kErrorBitfileInvalid);
  if (static_cast<unsigned char>(text[0]) == 0xEF && static_cast<unsigned char>(text[1]) == 0xBB &&
      static_cast<unsigned char>(text[2]) == 0xBF) {
    text += 3;
  }
  const MarkupScan scan =
      scanMarkup(text, std::numeric_limits<size_t>::max(), hiddenChild == nullptr ? "" : hiddenChild);
  // A long value (the bitstream) is left out of the text that the parser
  // walks: when the value is longer than the rest of the text, the parser's
  // walk over it takes longer than a copy of the rest, so the rest is copied
  // without it and parsed, and the value is taken from the caller's text.
  // Any other text is parsed in place.
  if (scan.runBegin != nullptr) {
    const auto head = static_cast<size_t>(scan.runBegin - text);
    const auto value = static_cast<size_t>(scan.runEnd - scan.runBegin);
    const size_t tail = std::strlen(scan.runEnd);
    if (value > head + tail) {
      reducedText.reserve(head + tail);
      reducedText.append(text, head).append(scan.runEnd, tail);
      // The run is character data up to a closing tag, with no '<' and no
      // NUL in it, and the markup before it reads as the parser reads it:
      // the parser takes the copy exactly as it takes the whole text, less
      // the run. A copy that does not parse is a text that does not.
      if (!parseText(reducedText.data(), dataNodes, scan.deepest)) throwError(kErrorBitfileInvalid);
      // The scan takes the child where the parser takes it; should the copy
      // still not come out as planned, the whole text decides.
      XmlNode* child = findChildNode(rootElement, hiddenChild);
      if (child != nullptr && child->name() == reducedText.data() + (scan.childName - text) &&
          child->value_size() == 0) {
        hiddenNode = child;
        // The parser skips white space after a start tag: a run of nothing
        // else before the closing tag is no character data, and the value
        // is empty.
        if (!std::all_of(scan.runBegin, scan.runEnd, isXmlSpace)) {
          hiddenValue = std::string_view(scan.runBegin, value);
        }
        return;
      }
      std::string().swap(reducedText);
    }
  }
  // The non-destructive flags leave the text as it is.
  if (!parseText(const_cast<char*>(text), dataNodes, scan.deepest)) throwError(kErrorBitfileInvalid);
}

bool XmlDocument::parseText(char* text, DataNodes dataNodes, size_t depth) {
  document = std::make_unique<rapidxml::xml_document<char>>();
  rootElement = nullptr;
  bool parsed = true;
  runWithStackForDepth(depth, [&] {
    try {
      if (dataNodes == DataNodes::kKeep) {
        document->parse<kFlagsWithData>(text);
      } else {
        document->parse<kFlagsWithoutData>(text);
      }
    } catch (const rapidxml::parse_error&) {
      parsed = false;
    }
  });
  if (!parsed) return false;
  rootElement = findChildNode(document.get());
  return rootElement != nullptr;
}

std::string_view XmlDocument::valueOf(const XmlNode* node) const noexcept {
  return node != nullptr && node == hiddenNode ? hiddenValue : nodeValue(node);
}

XmlDocument::~XmlDocument() = default;

XmlNode* findChildNode(const XmlNode* element, const char* name) noexcept {
  if (element == nullptr) return nullptr;
  const std::string_view wanted = name == nullptr ? std::string_view() : std::string_view(name);
  for (XmlNode* child = element->first_node(); child != nullptr; child = child->next_sibling()) {
    if (child->type() != rapidxml::node_element) continue;
    if (name == nullptr || nodeName(child) == wanted) return child;
  }
  return nullptr;
}

XmlNode* getChildNode(const XmlNode* element, const char* name) {
  XmlNode* child = findChildNode(element, name);
  if (child == nullptr) throwError(kErrorBitfileInvalid);
  return child;
}

XmlAttribute* getNodeAttribute(const XmlNode* element, const char* name) {
  if (element != nullptr) {
    const std::string_view wanted = name == nullptr ? std::string_view() : std::string_view(name);
    for (XmlAttribute* attribute = element->first_attribute(); attribute != nullptr;
         attribute = attribute->next_attribute()) {
      if (name == nullptr || nodeName(attribute) == wanted) return attribute;
    }
  }
  throwError(kErrorBitfileInvalid);
}

std::string_view nodeName(const XmlBase* node) noexcept {
  return node == nullptr ? std::string_view() : std::string_view(node->name(), node->name_size());
}

std::string_view nodeValue(const XmlBase* node) noexcept {
  return node == nullptr ? std::string_view() : std::string_view(node->value(), node->value_size());
}

std::string replaceEntities(std::string_view text) {
  std::string result(text);
  if (result.find('&') == std::string::npos) return result;
  static constexpr std::pair<std::string_view, std::string_view> kEntities[] = {
      {"&lt;", "<"}, {"&gt;", ">"}, {"&apos;", "'"}, {"&quot;", "\""}, {"&amp;", "&"}};
  for (const auto& [entity, replacement] : kEntities) {
    std::string next;
    next.reserve(result.size());
    size_t from = 0;
    for (size_t at = result.find(entity); at != std::string::npos; at = result.find(entity, from)) {
      next.append(result, from, at - from);
      next.append(replacement);
      from = at + entity.size();
    }
    next.append(result, from, std::string::npos);
    result.swap(next);
  }
  return result;
}

std::string getNodeText(const XmlBase* node, bool raw) {
  const std::string_view value = nodeValue(node);
  return raw ? std::string(value) : replaceEntities(value);
}

namespace {

template <class T>
T readNumber(const XmlBase* node, bool raw) {
  const std::string text = getNodeText(node, raw);
  std::istringstream stream(text);
  stream.unsetf(std::ios::basefield);
  T value{};
  stream >> value;
  if (stream.fail() || stream.bad()) throwError(kErrorBitfileInvalid);
  return value;
}

}  // namespace

uint32_t getNodeU32(const XmlBase* node, bool raw) { return readNumber<uint32_t>(node, raw); }
int32_t getNodeI32(const XmlBase* node, bool raw) { return readNumber<int32_t>(node, raw); }
uint64_t getNodeU64(const XmlBase* node, bool raw) { return readNumber<uint64_t>(node, raw); }

bool equalsIgnoringCase(std::string_view text, std::string_view word) {
  if (text.size() != word.size()) return false;
  const std::locale locale;
  for (size_t i = 0; i < text.size(); ++i) {
    if (std::toupper(text[i], locale) != std::toupper(word[i], locale)) return false;
  }
  return true;
}

bool getNodeBool(const XmlBase* node, bool raw) {
  const std::string text = getNodeText(node, raw);
  if (equalsIgnoringCase(text, "true")) return true;
  if (equalsIgnoringCase(text, "false")) return false;
  throwError(kErrorBitfileInvalid);
}

namespace {

// How deep the element nests below and with node, walked without recursion.
size_t subtreeDepth(const XmlNode* node) noexcept {
  size_t deepest = 0;
  size_t depth = 1;
  const XmlNode* at = node;
  for (;;) {
    if (depth > deepest) deepest = depth;
    if (const XmlNode* child = at->first_node()) {
      at = child;
      ++depth;
      continue;
    }
    while (at != node && at->next_sibling() == nullptr) {
      at = at->parent();
      --depth;
    }
    if (at == node) return deepest;
    at = at->next_sibling();
  }
}

}  // namespace

std::string printNode(const XmlNode* node) {
  std::string text;
  if (node != nullptr) {
    runWithStackForDepth(subtreeDepth(node), [&] { rapidxml::print(std::back_inserter(text), *node, 0); });
  }
  return text;
}

}  // namespace vqfpx
