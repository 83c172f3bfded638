// XML reading for the bitfile and its sections: a parsed document over a text
// that is only read, and the node readers with the kit's value conventions.
//
// Values are an element's first run of character data (or an attribute's
// value) exactly as written. Texts have the five predefined entity references
// replaced unless raw is asked for; numbers follow their prefix (0x hex,
// leading 0 octal, else decimal); booleans are "true" or "false" in any
// letter case. Every reader failure is -61070.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>

#include <rapidxml/rapidxml.hpp>

namespace vqfpx {

using XmlNode = rapidxml::xml_node<char>;
using XmlAttribute = rapidxml::xml_attribute<char>;
using XmlBase = rapidxml::xml_base<char>;

// Parsing and printing recurse once per element level. Up to this depth
// they run on the caller's thread (real bitfiles nest a few dozen levels);
// a deeper document is parsed and printed on a thread of its own whose stack
// holds its depth, so any nesting the text has is read.
inline constexpr size_t kInlineXmlDepth = 512;

// Runs call(context) on a thread whose stack holds depth levels of
// recursion, waiting for it. What call throws leaves as thrown; no memory
// for that thread is -52000.
void runOnStackForDepth(size_t depth, void (*call)(void*), void* context);

// Runs work on the calling thread when depth is at most kInlineXmlDepth,
// else as runOnStackForDepth does. The work is taken by reference: nothing
// is allocated to hold it.
template <class Work>
void runWithStackForDepth(size_t depth, Work&& work) {
  if (depth <= kInlineXmlDepth) {
    work();
    return;
  }
  runOnStackForDepth(
      depth, [](void* context) { (*static_cast<std::remove_reference_t<Work>*>(context))(); },
      const_cast<void*>(static_cast<const void*>(&work)));
}

class XmlDocument {
 public:
  enum class DataNodes { kSkip, kKeep };

  // Parses a NUL-terminated text without changing it; a leading UTF-8
  // byte-order mark is skipped. Entity references stay as written. Any parse
  // error and a document without an element are -61070.
  // The text must outlive the document.
  //
  // With hiddenChild, the value of the root's first child element of that
  // name, when it is longer than the rest of the text, is kept out of the
  // parser's walk: the rest is parsed from a copy, the node's own value reads
  // empty, and valueOf gives the value as the parser would read it in place
  // (the run as written, or empty when it is only white space). Any other
  // text is parsed in place (its nodes point into it).
  XmlDocument(const char* text, DataNodes dataNodes, const char* hiddenChild = nullptr);
  ~XmlDocument();
  XmlDocument(const XmlDocument&) = delete;
  XmlDocument& operator=(const XmlDocument&) = delete;

  // The first element of the document.
  XmlNode* root() const noexcept { return rootElement; }
  // The node's value as written in the text (the hidden child's as read in
  // place).
  std::string_view valueOf(const XmlNode* node) const noexcept;

 private:
  bool parseText(char* text, DataNodes dataNodes, size_t depth);

  std::unique_ptr<rapidxml::xml_document<char>> document;
  XmlNode* rootElement = nullptr;
  std::string reducedText;  // the text less the hidden value, when parsed so
  const XmlNode* hiddenNode = nullptr;
  std::string_view hiddenValue;
};

// What a walk over the markup found (see scanMarkup).
struct MarkupScan {
  bool withinDepth = true;
  size_t deepest = 0;  // the deepest nesting met
  const char* childName = nullptr;  // the child's name in its start tag
  const char* runBegin = nullptr;   // its character data, when that is all of its content
  const char* runEnd = nullptr;
};

// Walks the markup as the parser reads it, up to its first error: whether
// the elements nest no deeper than maxDepth and, when child is not empty,
// the root's first child element of that name when its content is one run
// of character data up to a closing tag: its name and the run.
MarkupScan scanMarkup(const char* text, size_t maxDepth, std::string_view child) noexcept;
// True when the text nests elements no deeper than maxDepth.
bool xmlNestingWithin(const char* text, size_t maxDepth) noexcept;
// The deepest element nesting of the text, as the parser would meet it.
size_t xmlNestingDepth(const char* text) noexcept;

// First child element named name (any name when name is null), or null.
XmlNode* findChildNode(const XmlNode* element, const char* name = nullptr) noexcept;
// As findChildNode; -61070 when there is none.
XmlNode* getChildNode(const XmlNode* element, const char* name = nullptr);
// First attribute named name (any when null); -61070 when there is none.
XmlAttribute* getNodeAttribute(const XmlNode* element, const char* name = nullptr);

std::string_view nodeName(const XmlBase* node) noexcept;
// The value as written, without any replacement.
std::string_view nodeValue(const XmlBase* node) noexcept;

std::string getNodeText(const XmlBase* node, bool raw = false);
uint32_t getNodeU32(const XmlBase* node, bool raw = false);
int32_t getNodeI32(const XmlBase* node, bool raw = false);
uint64_t getNodeU64(const XmlBase* node, bool raw = false);
bool getNodeBool(const XmlBase* node, bool raw = false);

// Replaces &lt; &gt; &apos; &quot; and, last, &amp; in that order.
std::string replaceEntities(std::string_view text);
// Compares text with word (lower case ASCII) over its whole length through
// the upper-case mapping of the global locale.
bool equalsIgnoringCase(std::string_view text, std::string_view word);

// The element printed back to text: one node per line, tab indents, values
// and attribute values escaped.
std::string printNode(const XmlNode* node);

}  // namespace vqfpx
