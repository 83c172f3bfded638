// Terminal topographies of the routing adaptor: the routing terminals of one
// kind of loaded hardware, as a fixed table, chosen by the name that the
// kernel driver reports. The tables are registered in a process-wide registry
// while the library loads and are read-only afterwards.
#pragma once
#include <cstddef>
#include <cstdint>

namespace vqark {

struct TerminalInfo {
  const char* name;
  uint32_t id;  // the kernel's terminal number; aliases repeat the aliased one's
  bool isExternal;
  bool isOwned;
  const char* visibility;  // "public", "advanced" or "private"
  const char* busType;     // null when the terminal is on no bus
  uint32_t busLine;        // 0xFFFFFFFF when the terminal is on no bus
  const char* busName;     // always null
  bool isAlias;
  const char* canonicalName;  // the aliased terminal's name, or the own name
  bool isMaskedOut;
};

struct TopographyInfo {
  const char* name;
  uint64_t terminalCount;
  const TerminalInfo* terminals;
};

inline constexpr size_t kTopographyCapacity = 32;
inline constexpr uint32_t kNoBusLine = 0xFFFFFFFFu;

// Stores info at the next free position and returns that position. The
// registry holds kTopographyCapacity entries; a registration beyond them is
// refused and returns kTopographyCapacity.
size_t registerTopographyInfo(const TopographyInfo* info) noexcept;

// The first registered topography of exactly that name; -50003 with
// "vqark_debug": "Topography not found: <name>" when there is none.
const TopographyInfo& findTopographyInfo(const char* name);

// The topography this library registers ("topTrxReferenceFpga").
const TopographyInfo& referenceTopography();

}  // namespace vqark
