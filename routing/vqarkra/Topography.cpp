/*
 * Builds the reference FPGA's terminal table and registers it in a fixed-size, process-wide
 * registry of topographies that name look-ups scan. The table is made from runs of terminals with
 * consecutive ids, some of them aliases of terminals listed earlier, followed by "ai/0/" and
 * "ao/0/" instance names for the most-routed lines. All name texts live in a deque owned next to
 * the table, so the pointers stored in each TerminalInfo stay valid as long as the table does.
 * Registration reserves a slot before storing into it, so a reader may briefly see a counted slot
 * that is still null.
 */
#include "routing/vqarkra/Topography.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <initializer_list>
#include <string>
#include <type_traits>
#include <vector>

#include "status/errors/Exception.h"
#include "status/errors/HandlesAtUnload.h"

namespace vqark {

namespace {

// ---------------------------------------------------------------- registry

struct Registry {
  // Slots start null; a slot whose registration has reserved it but not yet stored it reads null,
  // and look-ups skip it.
  std::array<std::atomic<const TopographyInfo*>, kTopographyCapacity> entries{};
  // Only ever raised while it is below kTopographyCapacity, so it never exceeds the capacity.
  std::atomic<size_t> count{0};
};

// Nothing to tear down: the registry stays as it is to the library's last
// step, and to the process's end.
static_assert(std::is_trivially_destructible_v<Registry>);

// A function-local static, built on the first call from any thread; being trivially destructible,
// it is never torn down.
Registry& registry() noexcept {
  static Registry instance;
  return instance;
}

// ---------------------------------------------------------------- the reference FPGA's terminals

constexpr const char* kPublic = "public";
constexpr const char* kAdvanced = "advanced";
constexpr const char* kPrivate = "private";

// One run of terminals with consecutive ids. Names and aliased names are
// listed; busType null means no bus. The visibility list has one entry for
// the whole run, or one per terminal.
struct Run {
  // One name per terminal, in id order.
  std::vector<std::string> names;
  bool external;
  // With one entry, it applies to every name in the run; otherwise entry i belongs to name i.
  std::vector<const char*> visibility;
  const char* busType = nullptr;
  uint32_t firstBusLine = 0;
  // Empty for plain terminals; otherwise it holds one earlier-listed name per entry of names, in
  // the same order, and each must already be in the table.
  std::vector<std::string> aliasOf = {};
};

// For example, ("GpioSrc", 12, 8) gives GpioSrc12 to GpioSrc19, and ("Marker", 0, 4, "Event")
// gives Marker0Event to Marker3Event.
std::vector<std::string> sequence(const char* prefix, int first, int count, const char* suffix = "") {
  std::vector<std::string> names;
  for (int i = first; i < first + count; ++i) {
    names.push_back(prefix + std::to_string(i) + suffix);
  }
  return names;
}

std::vector<std::string> join(std::initializer_list<std::vector<std::string>> parts) {
  std::vector<std::string> all;
  for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

// Builds a terminal table whose texts go into the given store, which the
// table's owner keeps as long as the table.
class TableBuilder {
 public:
  // A deque never moves its elements on emplace_back, so every c_str pointer handed out by keep
  // stays valid.
  explicit TableBuilder(std::deque<std::string>& texts) noexcept : texts_(texts) {}

  // Every name added here, alias or not, takes the next id from nextId_, so FLOAT gets 1 and
  // PXI_Trig0 to PXI_Trig7 get 2 to 9; only addInstanceAliases repeats an id.
  void add(const Run& run) {
    for (size_t i = 0; i < run.names.size(); ++i) {
      const bool alias = !run.aliasOf.empty();
      TerminalInfo info{};
      info.name = keep(run.names[i]);
      info.id = nextId_++;
      info.isExternal = run.external;
      info.isOwned = !run.external;
      info.visibility = run.visibility.size() == 1 ? run.visibility[0] : run.visibility[i];
      info.busType = run.busType;
      info.busLine = run.busType != nullptr ? run.firstBusLine + static_cast<uint32_t>(i) : kNoBusLine;
      info.busName = nullptr;
      info.isAlias = alias;
      // Points at the aliased terminal's stored name rather than a new copy of it.
      info.canonicalName = alias ? find(run.aliasOf[i]).name : info.name;
      info.isMaskedOut = false;
      terminals_.push_back(info);
    }
  }

  // "ai/0/" and "ao/0/" names for a base terminal, sharing its id and bus.
  void addInstanceAliases(const std::string& base, const std::string& shownAs) {
    // Taken as a copy because the push_backs below may reallocate terminals_ and would leave a
    // reference dangling.
    const TerminalInfo baseInfo = find(base);
    for (const char* instance : {"ai/0/", "ao/0/"}) {
      TerminalInfo info = baseInfo;
      // For example, DIO3 shown as "DIO/PFI3" yields "ai/0/DIO/PFI3" and "ao/0/DIO/PFI3", both
      // carrying DIO3's id, bus and external flag.
      info.name = keep(instance + shownAs);
      info.visibility = kPrivate;
      info.isAlias = true;
      info.canonicalName = baseInfo.name;
      terminals_.push_back(info);
    }
  }

  std::vector<TerminalInfo> take() { return std::move(terminals_); }

 private:
  // Stores a copy of the text in the shared store and returns that copy's pointer.
  const char* keep(const std::string& text) { return texts_.emplace_back(text).c_str(); }

  // A linear scan with an exact byte comparison that returns the first match, so it only finds
  // terminals already added.
  const TerminalInfo& find(const std::string& name) const {
    for (const TerminalInfo& info : terminals_) {
      if (name == info.name) return info;
    }
    std::abort();  // the table below names only terminals listed before
  }

  std::deque<std::string>& texts_;
  std::vector<TerminalInfo> terminals_;
  uint32_t nextId_ = 1;
};

// The order of the runs fixes every id, and an aliasing run must come after the terminals it
// names.
std::vector<TerminalInfo> buildReferenceTerminals(std::deque<std::string>& texts) {
  const auto pxiTrig = sequence("PXI_Trig", 0, 8);
  const auto dio = sequence("DIO", 0, 8);
  const std::vector<std::string> dStar = {"PXIe_DStarA", "PXIe_DStarB", "PXIe_DStarC"};
  const std::vector<std::string> configurationNames = {"ConfigurationListStepTrigger", "ConfigurationSettledEvent",
                                                       "ConfigurationListTrigger1",    "ConfigurationListEvent1",
                                                       "TimerStartTrigger",            "TimerEvent"};
  const std::vector<const char*> configurationVisibility = {kPublic, kPublic, kAdvanced, kAdvanced, kAdvanced, kPublic};
  auto prefixed = [](const char* prefix, const std::vector<std::string>& names) {
    std::vector<std::string> out;
    for (const auto& name : names) out.push_back(prefix + name);
    return out;
  };
  // For example, {16, 17} gives AppSrc16 and AppSrc17.
  auto appSrc = [](std::initializer_list<int> numbers) {
    std::vector<std::string> out;
    for (int n : numbers) out.push_back("AppSrc" + std::to_string(n));
    return out;
  };

  // Each aliasing run pairs names with targets by position; for example, UserSource0 to
  // UserSource7 alias AppSrc20 to AppSrc27.
  const Run runs[] = {
      {{"FLOAT"}, false, {kPrivate}},
      {pxiTrig, true, {kPublic}, "PXI_Trig", 0},
      {{"PXI_Star"}, true, {kPublic}, "PXI_Star", 0},
      {dStar, true, {kAdvanced}, "PXIe_DStar", 0},
      {{"PFI0"}, false, {kPublic}},
      {{"RegisterTriggerEvent", "ao/0/TxBlank"}, false, {kAdvanced}},
      {dio, true, {kPublic}},
      {sequence("GpioSrc", 0, 8), true, {kPrivate}, "PXI_Trig", 0, pxiTrig},
      {{"GpioSrc8"}, false, {kPrivate}},
      {{"GpioSrc9"}, true, {kPrivate}, "PXI_Star", 0, {"PXI_Star"}},
      {{"GpioSrc10", "GpioSrc11"}, true, {kPrivate}, "PXIe_DStar", 0, {"PXIe_DStarA", "PXIe_DStarB"}},
      {sequence("GpioSrc", 12, 8), true, {kPrivate}, nullptr, 0, dio},
      {sequence("GpioSrc", 20, 12), false, {kPrivate}},
      {sequence("GpioDest", 0, 8), true, {kPrivate}, "PXI_Trig", 0, pxiTrig},
      {{"GpioDest8"}, false, {kPrivate}},
      {{"GpioDest9"}, true, {kPrivate}, "PXI_Star", 0, {"PXI_Star"}},
      {{"GpioDest10"}, true, {kPrivate}, "PXIe_DStar", 2, {"PXIe_DStarC"}},
      {{"GpioDest11"}, false, {kPrivate}},
      {sequence("GpioDest", 12, 8), true, {kPrivate}, nullptr, 0, dio},
      {sequence("GpioDest", 20, 12), false, {kPrivate}},
      {{"HighResGpioSrc0"}, false, {kPrivate}, nullptr, 0, {"PFI0"}},
      {sequence("HighResGpioSrc", 1, 31), false, {kPrivate}},
      {{"HighResGpioDest0"}, false, {kPrivate}, nullptr, 0, {"PFI0"}},
      {sequence("HighResGpioDest", 1, 31), false, {kPrivate}},
      {sequence("AppSrc", 0, 40), false, {kPrivate}},
      {{"AppSrc40", "AppSrc41"}, false, {kPrivate}, nullptr, 0, {"RegisterTriggerEvent", "ao/0/TxBlank"}},
      {sequence("AppSrc", 42, 4), false, {kPrivate}},
      {sequence("AppDest", 0, 9), false, {kPrivate}, nullptr, 0, appSrc({0, 1, 2, 8, 9, 10, 11, 3, 15})},
      {sequence("AppDest", 9, 10), false, {kPrivate}},
      {{"AppDest19", "AppDest20"}, false, {kPrivate}, nullptr, 0, appSrc({32, 33})},
      {sequence("AppDest", 21, 11), false, {kPrivate}},
      {sequence("GpioInputToAppDest", 0, 32), false, {kPrivate}},
      {{"Low", "High"}, false, {kAdvanced}},
      {sequence("UserSource", 0, 8), false, {kPublic}, nullptr, 0, sequence("AppSrc", 20, 8)},
      {sequence("UserDestination", 0, 8), false, {kPublic}, nullptr, 0, sequence("AppDest", 9, 8)},
      {prefixed("ai/0/", {"ReadyForStartEvent", "ReadyForAdvanceEvent", "ReadyForReferenceEvent", "EndOfRecordEvent",
                          "DoneEvent", "StartTrigger", "RecordAdvanceTrigger", "ReferenceTrigger",
                          "ArmReferenceTrigger"}),
       false, {kPublic}, nullptr, 0, appSrc({16, 17, 18, 19, 14, 1, 3, 2, 15})},
      {{"ao/0/StartTrigger"}, false, {kPublic}, nullptr, 0, {"AppSrc0"}},
      {{"ao/0/ReadyForStartEvent"}, false, {kPublic}},
      {prefixed("ao/0/", join({{"StartedEvent", "DoneEvent"}, sequence("Marker", 0, 4, "Event"),
                               sequence("ScriptTrigger", 0, 4)})),
       false, {kPublic}, nullptr, 0, appSrc({12, 13, 4, 5, 6, 7, 8, 9, 10, 11})},
      {{"ai/0/SyncPulseSource", "ai/0/SyncPulseDestination", "ai/0/Krel", "ao/0/SyncPulseSource",
        "ao/0/SyncPulseDestination", "ao/0/Krel"},
       false, {kAdvanced}, nullptr, 0, {"AppSrc28", "AppDest17", "AppSrc30", "AppSrc29", "AppDest18", "AppSrc31"}},
      {prefixed("ai/0/", configurationNames), false, configurationVisibility, nullptr, 0,
       {"AppSrc32", "AppSrc34", "AppDest23", "AppSrc38", "AppDest21", "AppSrc36"}},
      {prefixed("ao/0/", configurationNames), false, configurationVisibility, nullptr, 0,
       {"AppSrc33", "AppSrc35", "AppDest24", "AppSrc39", "AppDest22", "AppSrc37"}},
  };

  TableBuilder builder(texts);
  for (const Run& run : runs) builder.add(run);

  // Per-instance names of the lines a host most often routes.
  for (const auto& base : join({pxiTrig, {"PXI_Star"}, dStar, {"PFI0"}})) builder.addInstanceAliases(base, base);
  for (int i = 0; i < 8; ++i) {
    for (const char* kind : {"UserSource", "UserDestination"}) {
      const std::string base = kind + std::to_string(i);
      builder.addInstanceAliases(base, base);
    }
  }
  for (int i = 0; i < 8; ++i) builder.addInstanceAliases(dio[static_cast<size_t>(i)], "DIO/PFI" + std::to_string(i));
  return builder.take();
}

// The reference FPGA's topography: its terminals and the texts they point
// at, registered once it is whole.
struct ReferenceTopography {
  // texts is declared before terminals, so it exists when the builder writes into it, and info
  // comes after terminals, so its size and data are already set. A refused registration (full
  // registry) is ignored, and the topography then cannot be found by name.
  ReferenceTopography()
      : terminals(buildReferenceTerminals(texts)), info{"topTrxReferenceFpga", terminals.size(), terminals.data()} {
    static_cast<void>(registerTopographyInfo(&info));
  }
  // Copying is deleted because info points into terminals, and terminals points into texts.
  ReferenceTopography(const ReferenceTopography&) = delete;
  ReferenceTopography& operator=(const ReferenceTopography&) = delete;

  std::deque<std::string> texts;
  const std::vector<TerminalInfo> terminals;
  const TopographyInfo info;
};

// Built and registered while the library loads, or, when memory ran out
// then, by the first look-up (which raises std::bad_alloc when it cannot
// build it either, and leaves it to the next). Kept at the process's end,
// where a host's exit handler that runs after the library's tear-down may
// still open a routing session or walk its terminals; freed at an unload,
// after the library's end step.
const vqerr::boundary::KeptAtExitBuiltOnFirstUse<const ReferenceTopography> referenceOfLibrary{
    [] { return ReferenceTopography(); }};

}  // namespace

// On failure, compare_exchange_weak reloads position with the current count, so the loop retries
// until it claims a free slot or sees the registry full; concurrent callers always claim distinct
// slots.
size_t registerTopographyInfo(const TopographyInfo* info) noexcept {
  Registry& all = registry();
  size_t position = all.count.load();
  do {
    if (position >= kTopographyCapacity) return kTopographyCapacity;
  } while (!all.count.compare_exchange_weak(position, position + 1));
  all.entries[position].store(info);
  return position;
}

const TopographyInfo& findTopographyInfo(const char* name) {
  // Ensures the reference topography is built and registered before the scan; this can throw
  // std::bad_alloc.
  static_cast<void>(referenceOfLibrary.get());
  Registry& all = registry();
  const size_t count = std::min(all.count.load(), kTopographyCapacity);
  // A null name skips the scan and is reported with an empty name in the message.
  for (size_t i = 0; name != nullptr && i < count; ++i) {
    const TopographyInfo* info = all.entries[i].load();
    if (info != nullptr && std::strcmp(info->name, name) == 0) return *info;
  }
  vqerr::throwCode(vqerr::vqpalerr_badSelector, VQERR_LOCATION(vqpalerr_badSelector), [&](vqerr::Status& status) {
    const std::string message = std::string("Topography not found: ") + (name != nullptr ? name : "");
    status.addStringGrowing(status.jsonCursor(0), "vqark_debug", message.c_str());
  });
}

// Builds the reference topography on first use when the load-time build did not happen.
const TopographyInfo& referenceTopography() { return referenceOfLibrary->info; }

}  // namespace vqark
