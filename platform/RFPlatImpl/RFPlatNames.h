// The RF platform's names and numbers: module names, temperature sensors,
// version words and revision letters.
#pragma once
#include <cstdint>
#include <string>

namespace rfplat {

// The driver's module number of a module part name: null, "" and "module"
// are 0, "basecard" 1 and so on; any other name throws -52005.
uint32_t getModuleId(const char* part);

// The module number that holds the dot revision of module 0.
inline constexpr uint32_t kDotRevisionModule = 9;

// The driver's sensor number of a temperature sensor name (exact,
// case-sensitive); any other name, or null, throws -52005.
uint32_t getSensorNumber(const char* sensor);

// A version word (major bits 31-24, minor 23-20, update 19-16, phase 15-14,
// build 13-0) as text, "18.3.0f10"; 0 gives the empty text.
std::string formatVersion(uint32_t version);

// A revision number as one or two letters: 0-9 the digit, 10-35 "A"-"Z",
// 36-711 "AA"-"ZZ", 0xFFFFFFFF the empty text; above 711 throws -52003.
std::string convertModuleRevision(uint32_t revision);

}  // namespace rfplat
