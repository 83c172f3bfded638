/*
 * Maps the module-part and temperature-sensor names callers pass to the driver's numbers, and
 * turns the driver's version and revision numbers into text. Module names are few and are found by
 * a linear scan. Sensor names go through a hash map built from kSensors on first use. An unknown
 * name throws the invalid-parameter error.
 */
#include "platform/RFPlatImpl/RFPlatNames.h"

#include <cstdio>
#include <cstring>
#include <new>
#include <string_view>
#include <unordered_map>

#include "status/errors/Exception.h"
#include "status/errors/HandlesAtUnload.h"

namespace rfplat {
namespace {

// The name fields point at string literals with static storage, so the sensor map's string_view
// keys outlive any map that holds them.
struct NamedNumber {
  const char* name;
  uint32_t number;
};

// The scan returns the first match. "" and "module" both give 0, and "rf0" and "rmm0" both give 3.
constexpr NamedNumber kModules[] = {
    {"", 0},           {"module", 0},      {"basecard", 1},   {"daughtercard", 2},
    {"rf0", 3},        {"rmm0", 3},        {"rf1", 4},        {"rmm1", 4},
    {"rf0switch0", 5}, {"rf0switch1", 6},  {"rf1switch0", 7}, {"rf1switch1", 8},
    {"dotRevision", kDotRevisionModule},  {"auxSwitch_daughtercard", 10},
};

// Several names share a number; numbers 18 and 19 have none.
constexpr NamedNumber kSensors[] = {
    {"rfIn", 1}, {"rxLo", 1},
    {"rfOut", 2}, {"txLo", 2},
    {"S7XADC", 3},
    {"fpga", 4},
    {"bc0", 5},
    {"bc1", 6},
    {"bc2", 7},
    {"iqIn", 8},
    {"iqOut", 9},
    {"txMod", 10},
    {"txLo2", 11},
    {"txSig", 12},
    {"rxDemod", 13},
    {"rxLo2", 14},
    {"rxSig", 15},
    {"lo1", 16},
    {"lo1_1", 17},
    {"rf0switch0", 20},
    {"rf0switch1", 21},
    {"rf1switch0", 22},
    {"rf1switch1", 23},
    {"dds0", 24}, {"dds0LO1", 24}, {"dds0LO2", 24},
    {"dds1", 25}, {"dds1LO1", 25}, {"dds1LO2", 25},
    {"mem", 26},
    {"rxHigh", 27},
    {"rxLow", 28},
    {"rx2", 29},
    {"rx3", 30},
    {"rxLocal", 31},
    {"txHigh", 32},
    {"txLow", 33},
    {"txMixer", 34},
    {"tx3", 35},
    {"txLocal", 36},
    {"conv0", 37},
    {"conv1", 38},
    {"convFpga0", 39},
    {"convFpga1", 40},
    {"loTxOut", 41},
    {"loTxIn", 42},
    {"loRxIn", 43},
    {"loRxOut", 44},
    {"loLocal", 45},
    {"rf0PnC", 46},
    {"rf1PnC", 47},
    {"rf0Lo", 48}, {"rmm0Lo", 48},
    {"rf1Lo", 49}, {"rmm1Lo", 49},
    {"rf0LoTx", 50}, {"rmm0LoTx", 50},
    {"rf1LoTx", 51}, {"rmm1LoTx", 51},
    {"rf0LoRx", 52}, {"rmm0LoRx", 52},
    {"rf1LoRx", 53}, {"rmm1LoRx", 53},
    {"rf0TxInt", 54}, {"rmm0TxInt", 54},
    {"rf1TxInt", 55}, {"rmm1TxInt", 55},
    {"rf0TxExt0", 56}, {"rmm0TxExt0", 56},
    {"rf1TxExt0", 57}, {"rmm1TxExt0", 57},
    {"rf0TxExt1", 58}, {"rmm0TxExt1", 58},
    {"rf1TxExt1", 59}, {"rmm1TxExt1", 59},
    {"rf0RxInt", 60}, {"rmm0RxInt", 60},
    {"rf1RxInt", 61}, {"rmm1RxInt", 61},
    {"rf0RxExt0", 62}, {"rmm0RxExt0", 62},
    {"rf1RxExt0", 63}, {"rmm1RxExt0", 63},
    {"rf0RxExt1", 64}, {"rmm0RxExt1", 64},
    {"rf1RxExt1", 65}, {"rmm1RxExt1", 65},
    {"rf0L2Int", 66}, {"rmm0L2Int", 66},
    {"rf1L2Int", 67}, {"rmm1L2Int", 67},
    {"rf0L2Ext0", 68}, {"rmm0L2Ext0", 68},
    {"rf1L2Ext0", 69}, {"rmm1L2Ext0", 69},
    {"rf0L2Ext1", 70}, {"rmm0L2Ext1", 70},
    {"rf1L2Ext1", 71}, {"rmm1L2Ext1", 71},
    {"vCal", 72},
    {"conv2", 73},
    {"conv3", 74},
    {"auxSwitchTxInt0", 75},
    {"auxSwitchTxInt1", 76},
    {"auxSwitchRxInt0", 77},
    {"auxSwitchRxInt1", 78},
    {"rmm0PnC", 79},
    {"rmm0RfSenA", 80},
    {"rmm0RfSenB", 81},
    {"rf0G10Fem0SenAInt", 82}, {"rmm0G10Fem0SenAInt", 82},
    {"rf0G10Fem0SenBInt", 83}, {"rmm0G10Fem0SenBInt", 83},
    {"rf0G10Fem0Detector", 84}, {"rmm0G10Fem0Detector", 84},
    {"rf0G10Fem0Lna2Pa2", 85}, {"rmm0G10Fem0Lna2Pa2", 85},
    {"rf0G10Fem0Rflc2", 86}, {"rmm0G10Fem0Rflc2", 86},
    {"rf0G10Fem0Lna1Pa1", 87}, {"rmm0G10Fem0Lna1Pa1", 87},
    {"rf0G10Fem0Rflc1", 88}, {"rmm0G10Fem0Rflc1", 88},
    {"rf0G10Fem1SenAInt", 89}, {"rmm0G10Fem1SenAInt", 89},
    {"rf0G10Fem1SenBInt", 90}, {"rmm0G10Fem1SenBInt", 90},
    {"rf0G10Fem1Detector", 91}, {"rmm0G10Fem1Detector", 91},
    {"rf0G10Fem1Lna2Pa2", 92}, {"rmm0G10Fem1Lna2Pa2", 92},
    {"rf0G10Fem1Rflc2", 93}, {"rmm0G10Fem1Rflc2", 93},
    {"rf0G10Fem1Lna1Pa1", 94}, {"rmm0G10Fem1Lna1Pa1", 94},
    {"rf0G10Fem1Rflc1", 95}, {"rmm0G10Fem1Rflc1", 95},
    {"rfdbTx0Det", 96},
    {"rfdbTx0Amp", 97},
    {"rfdbTx1Det", 98},
    {"rfdbTx1Amp", 99},
    {"rmm1RfSenA", 100},
    {"rmm1RfSenB", 101},
};
// Fails the build if an entry is added or dropped without updating this count.
static_assert(std::size(kSensors) == 143);

// Indexed by the two phase bits, so each of the four values 0-3 has a letter.
constexpr char kPhaseLetters[] = {'d', 'a', 'b', 'f'};

}  // namespace

// A null part is treated as "". For example, "rmm1" yields 4 and "rf2" throws.
uint32_t getModuleId(const char* part) {
  const std::string_view name = part != nullptr ? part : "";
  for (const NamedNumber& module : kModules) {
    if (name == module.name) {
      return module.number;
    }
  }
  VQERR_THROW(vqapalerr_invalidParameter);
}

uint32_t getSensorNumber(const char* sensor) {
  // Built once per process, on the first look-up. Destroyed when the
  // library is unloaded; kept at the process's end, where a host's exit
  // handler registered before the first look-up runs after this tear-down
  // and may still look up.
  using Table = std::unordered_map<std::string_view, uint32_t>;
  // Raw static bytes hold the map, so the runtime registers no destructor for it. Its construction
  // on the first call is thread-safe, as for any function-local static.
  alignas(Table) static unsigned char storage[sizeof(Table)];
  static Table& table = *new (storage) Table([] {
    Table built;
    built.reserve(std::size(kSensors));
    for (const NamedNumber& entry : kSensors) {
      // emplace keeps the first entry of any repeated key. Different names may share a number; for
      // example, "rfIn" and "rxLo" both map to 1.
      built.emplace(entry.name, entry.number);
    }
    return built;
  }());
  struct TearDown {
    ~TearDown() {
      if (vqerr::boundary::libraryUnloading()) {
        table.~Table();
      }
    }
  };
  // Constructed just after the table on the first call, so its destructor runs during static
  // destruction and decides whether the table is torn down.
  static const TearDown tearDown;
  (void)tearDown;
  // A null sensor skips the look-up and reaches the throw.
  if (sensor != nullptr) {
    const auto found = table.find(sensor);
    if (found != table.end()) {
      return found->second;
    }
  }
  VQERR_THROW(vqapalerr_invalidParameter);
}

std::string formatVersion(uint32_t version) {
  if (version == 0) {
    return {};
  }
  char text[48];
  // For example, 0x1230C00A gives major 18, minor 3, update 0, phase bits 3 ('f') and build 10, so
  // the text is "18.3.0f10". The longest possible result, "255.15.15x16383", fits in 48 bytes.
  std::snprintf(text, sizeof text, "%u.%u.%u%c%u", version >> 24, (version >> 20) & 0xFu, (version >> 16) & 0xFu,
                kPhaseLetters[(version >> 14) & 0x3u], version & 0x3FFFu);
  return text;
}

std::string convertModuleRevision(uint32_t revision) {
  // 0xFFFFFFFF yields empty text rather than a letter.
  if (revision == 0xFFFFFFFFu) {
    return {};
  }
  if (revision <= 9) {
    return std::string(1, static_cast<char>('0' + revision));
  }
  if (revision <= 35) {
    return std::string(1, static_cast<char>('A' + (revision - 10)));
  }
  // Two letters in base 26 from b = revision - 10. For example, 36 gives b = 26, which is "AA"; 37
  // gives "AB"; 711 gives b = 701 = 26*26 + 25, which is "ZZ".
  if (revision <= 711) {
    const uint32_t b = revision - 10;
    return {static_cast<char>('A' - 1 + b / 26), static_cast<char>('A' + b % 26)};
  }
  VQERR_THROW(vqapalerr_softwareFaultAPALInternalUseOnly);
}

}  // namespace rfplat
