// Hand-written stored forms of the record classes, one text file per class
// in tests/caldata/fixtures/<class name>.txt:
//
//   case <name>             starts a case
//   bytes <hex> ...         stored bytes; repeated lines are joined
//   read ok | <code>        what reading them gives
//   written same | <hex> | error <code>
//                           what writing the read record gives (read ok only)
//
// Hex is written in groups of whole bytes ("00000005 61 62"); '#' starts a
// comment.
#pragma once
#include <cstdint>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace caldatatest {

using Bytes = std::vector<uint8_t>;

struct Fixture {
  std::string name;
  Bytes bytes;
  int64_t readCode = 0;
  bool writtenSame = true;
  Bytes written;
  int64_t writeCode = 0;
};

inline void appendHex(const std::string& group, Bytes& out) {
  if (group.size() % 2 != 0) {
    throw std::runtime_error("odd hex group " + group);
  }
  for (size_t k = 0; k < group.size(); k += 2) {
    out.push_back(static_cast<uint8_t>(std::stoul(group.substr(k, 2), nullptr, 16)));
  }
}

// The bytes of groups of hex digits separated by white space ("0102 03").
inline Bytes hexBytes(const std::string& text) {
  Bytes out;
  std::istringstream words(text);
  std::string word;
  while (words >> word) {
    appendHex(word, out);
  }
  return out;
}

// The cases of a fixture file; none when there is no file.
inline std::vector<Fixture> loadFixtures(const std::string& path) {
  std::vector<Fixture> cases;
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line)) {
    line = line.substr(0, line.find('#'));
    std::istringstream words(line);
    std::string keyword;
    if (!(words >> keyword)) {
      continue;
    }
    if (keyword == "case") {
      cases.emplace_back();
      words >> cases.back().name;
      continue;
    }
    if (cases.empty()) {
      throw std::runtime_error(path + ": " + keyword + " before the first case");
    }
    Fixture& fixture = cases.back();
    std::string word;
    if (keyword == "bytes") {
      while (words >> word) {
        appendHex(word, fixture.bytes);
      }
    } else if (keyword == "read") {
      words >> word;
      fixture.readCode = word == "ok" ? 0 : std::stoll(word);
    } else if (keyword == "written") {
      while (words >> word) {
        if (word == "same") {
          fixture.writtenSame = true;
        } else if (word == "error") {
          words >> word;
          fixture.writeCode = std::stoll(word);
        } else {
          fixture.writtenSame = false;
          appendHex(word, fixture.written);
        }
      }
    } else {
      throw std::runtime_error(path + ": unknown keyword " + keyword);
    }
  }
  return cases;
}

}  // namespace caldatatest
