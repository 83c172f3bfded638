// Shared helpers of the translator tests: a temporary folder tree, a
// platform port whose system root is such a folder, and a small Lua runner.
#pragma once
#include <filesystem>
#include <lua.hpp>
#include <string>

#include "status/errors/Status.h"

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

// A status's elaboration with the volatile "file" member of foreign sites
// left as it is: the text itself.
inline std::string text(const vqerr::Status& status) { return status.text(); }

}  // namespace xltest
