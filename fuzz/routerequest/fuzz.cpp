// Fuzz target of the routing adaptor's route request parsing.
//
// The input is split at its first two NUL bytes into a seeds text, a
// destinations text and a modifiers text, as a routing framework host sends
// them; each is parsed over the reference topography, and the whole input is
// also tried as every one of the three. A parser either succeeds or raises
// -52005, and the elaboration it raises is always valid JSON.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "routing/vqarkra/RouteRequest.h"
#include "routing/vqarkra/Topography.h"
#include "status/errors/Exception.h"
#include "status/errors/jsontext.h"

namespace {

#define FUZZ_CHECK(condition)               \
  do {                                      \
    if (!(condition)) __builtin_trap();     \
  } while (false)

template <class Parse>
void expectParsedOrRefused(Parse&& parse) {
  try {
    parse();
  } catch (const vqerr::ExceptionBase& error) {
    FUZZ_CHECK(error.status.code == -52005);
    const char* text = error.status.text();
    jsontext::Value value;
    const char* end = jsontext::parseValue(text, &value);
    FUZZ_CHECK(end != nullptr && value.kind == jsontext::Value::kObject && *end == '\0');
  }
}

// The reference topography's terminals, read from its table.
class TableTerminals final : public vqark::TerminalDirectory {
 public:
  explicit TableTerminals(const vqark::TopographyInfo& topography) noexcept : topography_(topography) {}

 private:
  void list(std::vector<Terminal>& terminals) override {
    for (uint64_t i = 0; i < topography_.terminalCount; ++i) {
      terminals.push_back({topography_.terminals[i].name, topography_.terminals[i].id});
    }
  }
  const vqark::TopographyInfo& topography_;
};

void parseAll(vqark::TerminalDirectory& topography, const std::string& seeds, const std::string& destinations,
              const std::string& modifiers) {
  expectParsedOrRefused([&] {
    for (const vqark::RouteSeed& seed : vqroco::parseSeeds(topography, seeds.c_str())) {
      FUZZ_CHECK(seed.inversionNeeded <= 1 && seed.pad[0] == 0);
    }
  });
  expectParsedOrRefused([&] {
    for (const uint32_t id : vqroco::parseDestinations(topography, destinations.c_str())) {
      FUZZ_CHECK(id <= 319);
    }
  });
  expectParsedOrRefused([&] {
    vqroco::RouteModifiers parsed;
    vqroco::parseModifiers(modifiers.c_str(), parsed);
    FUZZ_CHECK((parsed.flags & ~vqroco::kCalculateIgnoresReservations) == 0);
  });
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  TableTerminals topography(vqark::referenceTopography());
  const std::string input(reinterpret_cast<const char*>(data), size);
  std::string parts[3];
  size_t start = 0;
  for (int i = 0; i < 3; ++i) {
    const size_t end = i < 2 ? input.find('\0', start) : std::string::npos;
    parts[i] = start <= input.size() ? input.substr(start, end == std::string::npos ? std::string::npos : end - start)
                                     : std::string();
    start = end == std::string::npos ? input.size() + 1 : end + 1;
  }
  parseAll(topography, parts[0], parts[1], parts[2]);
  const std::string whole = input.c_str();
  parseAll(topography, whole, whole, whole);
  return 0;
}
