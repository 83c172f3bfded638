// Shared helpers of the translator tests: a temporary folder tree, a
// platform port whose system root is such a folder, and a small Lua runner.
#pragma once
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <lua.hpp>
#include <memory>
#include <string>
#include <vector>

#include "status/errors/Status.h"
#include "translator/vqxlator/Translator.h"

namespace xltest {

// A fresh folder under /tmp, removed with everything in it.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::string str() const { return path_.string(); }
  // Writes a file (folders made as needed) and returns its path.
  std::string write(const std::string& relative, const std::string& content) const;
  std::string mkdir(const std::string& relative) const;

 private:
  std::filesystem::path path_;
};

// The folder that the test platform port maps "/" to; empty maps to the
// real root. Fixed system paths of the library land below it.
void setSystemRoot(const std::string& root);

// An explanation file holding the given entries section.
std::string explanationFile(const std::string& body);

// Runs a chunk in protected mode and gives its first result as text
// (tostring of it), or "error: " and the message.
std::string run(lua_State* L, const std::string& chunk);

// Opens a C module through a protected call, as an interpreter would.
void open(lua_State* L, lua_CFunction opener, const char* name);

// An allocator of the interpreter that fails its n-th allocation.
struct FailingAlloc {
  long countdown = -1;  // allocations left before the failing one; -1: none fails
  static void* alloc(void* ud, void* block, size_t, size_t size) {
    auto* self = static_cast<FailingAlloc*>(ud);
    if (size == 0) {
      std::free(block);
      return nullptr;
    }
    if (self->countdown == 0) {
      self->countdown = -1;
      return nullptr;
    }
    if (self->countdown > 0) --self->countdown;
    return std::realloc(block, size);
  }
};

// One explanation file entry: the code and its description lines.
std::string errorEntry(int32_t code, const std::string& text);

// A host allocator that records its calls and keeps its buffers. It can
// refuse (setting -52000) or hand out nothing without saying why.
struct Host {
  int calls = 0;
  size_t lastSize = 0;
  bool refuse = false;
  bool giveNothing = false;
  std::vector<std::unique_ptr<char[]>> buffers;

  static void* allocate(void* previous, size_t n, void* context, vq8217hal_Status* status);
};

// What a description entry gave.
struct Description {
  std::string text;
  bool null = true;
  int32_t code = 0;
  std::string elaboration;
};

// A translator made through the export, destroyed with the object.
class Xlator {
 public:
  explicit Xlator(const std::string& registration, const char* name = "mxlator_vq8217HAL");
  ~Xlator();
  Xlator(const Xlator&) = delete;
  Xlator& operator=(const Xlator&) = delete;

  vqxlator::Translator* get() const { return translator_; }
  // The translator's interpreter state (a Lua translator's).
  lua_State* state() const;
  const vqerr::Status& createStatus() const { return status_; }

  Description staticDesc(int32_t code, uint32_t languageWord);
  Description dynamicDesc(const char* elaboration, uint32_t languageWord, const char* format = "json1");

  Host host;

 private:
  vqerr::Status status_;
  vqxlator::Translator* translator_ = nullptr;
};

// The registration JSON that the library registers for "mxlator_vq8217HAL".
std::string builtInRegistration();

// The JSON text with every object's members sorted by name, for comparing
// texts whose member order is not significant; a member "value" of a debug
// item named "rest_of_input_json" is itself put in that form. "invalid JSON"
// for a text that does not parse.
std::string canonicalJson(const std::string& text);

// The member at a dotted path of a JSON text ("internal_error.code"): a
// string's text, or any other value printed; "<missing>" when absent.
std::string jsonMember(const std::string& text, const std::string& path);

// A status's elaboration with the volatile "file" member of foreign sites
// left as it is: the text itself.
inline std::string text(const vqerr::Status& status) { return status.text(); }

}  // namespace xltest
