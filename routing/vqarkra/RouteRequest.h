// The routing framework's route requests: seed objects with their
// constraints, destination names and route modifiers, read from the host's
// JSON texts into the records of the kernel's route calculation. The texts are
// outside input: a member walk ends at the first member that cannot be read; a
// malformed form that leaves a parser without a place to continue from is
// -52005 with a "vqroco_debug" elaboration, and nothing is read past a text's end.
#pragma once
#include <cstdint>
#include <string_view>
#include <vector>

#include "status/errors/jsontext.h"

namespace vqark {

// Kernel records of the route calculation and reservation (little-endian,
// packed as laid out here).
struct RouteSeed {
  uint32_t terminalId;
  uint32_t cost;
  uint8_t inversionNeeded;
  uint8_t pad[3];
};
static_assert(sizeof(RouteSeed) == 12);

struct RouteResult {
  uint32_t ticket;
  uint32_t destinationId;
  uint32_t cost;
  uint32_t indexOfStartingSeed;
  uint8_t inversionNeeded;
  uint8_t pad[3];
};
static_assert(sizeof(RouteResult) == 20);

struct ReservationConflict {
  uint64_t sessionId;
  uint32_t ticket;
  uint32_t pad;
};
static_assert(sizeof(ReservationConflict) == 16);

// The terminals that the names and ids of one request are resolved against,
// in topography order. They are listed once, when the first name or id is
// asked for; a failure to list them is raised, and the next question lists
// them again.
class TerminalDirectory {
 public:
  struct Terminal {
    const char* name;  // the library's text, valid while it is loaded
    uint32_t id;
  };

  TerminalDirectory() = default;
  TerminalDirectory(const TerminalDirectory&) = delete;
  TerminalDirectory& operator=(const TerminalDirectory&) = delete;
  virtual ~TerminalDirectory() = default;

  // The first terminal whose name equals name under Unicode case folding; 0
  // when none does. The name is taken as written (JSON escapes are not
  // decoded).
  uint32_t idOf(std::string_view name);
  // The name of the first terminal carrying id; the empty text when none does.
  const char* nameOf(uint32_t id);

 protected:
  // Appends every terminal, in order.
  virtual void list(std::vector<Terminal>& terminals) = 0;

 private:
  const std::vector<Terminal>& terminals();

  std::vector<Terminal> terminals_;
  bool listed_ = false;
};

}  // namespace vqark

namespace vqroco {

struct Constraint {
  const char* name;
  uint32_t id;
  int32_t kind;  // jsontext::Value::Kind
};

// The route constraints this adaptor handles, in table order.
inline constexpr Constraint kConstraintTable[] = {{"inversionNeeded", 1, jsontext::Value::kBool}};

inline constexpr uint32_t kCalculateIgnoresReservations = 1u << 0;

struct RouteModifiers {
  uint32_t flags = 0;
  bool unhandledRequired = false;
};

// Byte-for-byte comparison of a key as written with a name.
bool compareKey(const jsontext::Key& key, std::string_view name) noexcept;

// Reads the seed object at position (within seedsText) into seed; returns the
// position after the object.
const char* parseTerminalSeed(vqark::TerminalDirectory& terminals, const char* position, vqark::RouteSeed& seed);
// Reads a "constraints" object into seed; returns the position after it.
const char* parseConstraints(const char* position, vqark::RouteSeed& seed);
// Reads the modifiers text (no modifiers when it is no object).
void parseModifiers(const char* text, RouteModifiers& modifiers);
void parseModifierSet(const char* position, RouteModifiers& modifiers, bool required);
// String modifiers this adaptor understands: none.
bool acceptStringModifier(const jsontext::Key& key, const jsontext::Value& value, bool required,
                          uint32_t* flags) noexcept;

// Seeds and destinations of a request, in text order.
std::vector<vqark::RouteSeed> parseSeeds(vqark::TerminalDirectory& terminals, const char* seedsText);
std::vector<uint32_t> parseDestinations(vqark::TerminalDirectory& terminals, const char* destinationsText);

}  // namespace vqroco
