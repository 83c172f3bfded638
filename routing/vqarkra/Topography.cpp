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
  std::array<std::atomic<const TopographyInfo*>, kTopographyCapacity> entries{};
  std::atomic<size_t> count{0};
};

// Nothing to tear down: the registry stays as it is to the library's last
// step, and to the process's end.
static_assert(std::is_trivially_destructible_v<Registry>);

Registry& registry() noexcept {
  static Registry instance;
  return instance;
}

// ---------------------------------------------------------------- the reference FPGA's terminals

constexpr const char* kPublic = "public";
constexpr const char* kAdvanced = "advanced";
constexpr const char* kPrivate = "private";

// One run of terminals with consecutive ids. Names, visibilities and aliased
// names are lists of words (see words() below). The visibility list has one
// word for the whole run, or one per terminal; busType null means no bus,
// aliasOf null that the run's terminals are no aliases.
struct Run {
  const char* names;
  bool external;
  const char* visibility;
  const char* busType = nullptr;
  uint32_t firstBusLine = 0;
  const char* aliasOf = nullptr;
};

// The words of a list separated by spaces, each brace group expanded: a
// range of numbers "DIO{0-7}" stands for DIO0 .. DIO7, alternatives
// "ao/0/{Started,Done}Event" for ao/0/StartedEvent and ao/0/DoneEvent.
std::vector<std::string> words(const char* list) {
  std::vector<std::string> out;
  const std::string text = list;
  for (size_t at = text.find_first_not_of(' '); at != std::string::npos; at = text.find_first_not_of(' ', at)) {
    const size_t end = std::min(text.find(' ', at), text.size());
    const std::string word = text.substr(at, end - at);
    at = end;
    const size_t open = word.find('{');
    if (open == std::string::npos) {
      out.push_back(word);
      continue;
    }
    const size_t close = word.find('}', open);
    const std::string head = word.substr(0, open);
    const std::string tail = word.substr(close + 1);
    const std::string group = word.substr(open + 1, close - open - 1);
    const size_t dash = group.find('-');
    if (dash != std::string::npos && group.find(',') == std::string::npos) {
      const int last = std::atoi(group.c_str() + dash + 1);
      for (int i = std::atoi(group.c_str()); i <= last; ++i) out.push_back(head + std::to_string(i) + tail);
      continue;
    }
    for (size_t from = 0;;) {
      const size_t comma = std::min(group.find(',', from), group.size());
      out.push_back(head + group.substr(from, comma - from) + tail);
      if (comma == group.size()) break;
      from = comma + 1;
    }
  }
  return out;
}

const char* visibilityNamed(const std::string& word) {
  for (const char* level : {kPublic, kAdvanced, kPrivate}) {
    if (word == level) return level;
  }
  std::abort();  // the table below names only these
}

// Builds a terminal table whose texts go into the given store, which the
// table's owner keeps as long as the table.
class TableBuilder {
 public:
  explicit TableBuilder(std::deque<std::string>& texts) noexcept : texts_(texts) {}

  void add(const Run& run) {
    const std::vector<std::string> names = words(run.names);
    const std::vector<std::string> aliasOf = run.aliasOf != nullptr ? words(run.aliasOf) : std::vector<std::string>();
    std::vector<const char*> visibility;
    for (const std::string& word : words(run.visibility)) visibility.push_back(visibilityNamed(word));
    for (size_t i = 0; i < names.size(); ++i) {
      const bool alias = !aliasOf.empty();
      TerminalInfo info{};
      info.name = keep(names[i]);
      info.id = nextId_++;
      info.isExternal = run.external;
      info.isOwned = !run.external;
      info.visibility = visibility.size() == 1 ? visibility[0] : visibility[i];
      info.busType = run.busType;
      info.busLine = run.busType != nullptr ? run.firstBusLine + static_cast<uint32_t>(i) : kNoBusLine;
      info.busName = nullptr;
      info.isAlias = alias;
      info.canonicalName = alias ? find(aliasOf[i]).name : info.name;
      info.isMaskedOut = false;
      terminals_.push_back(info);
    }
  }

  // "ai/0/" and "ao/0/" names for a base terminal, sharing its id and bus.
  void addInstanceAliases(const std::string& base, const std::string& shownAs) {
    const TerminalInfo baseInfo = find(base);
    for (const char* instance : {"ai/0/", "ao/0/"}) {
      TerminalInfo info = baseInfo;
      info.name = keep(instance + shownAs);
      info.visibility = kPrivate;
      info.isAlias = true;
      info.canonicalName = baseInfo.name;
      terminals_.push_back(info);
    }
  }

  std::vector<TerminalInfo> take() { return std::move(terminals_); }

 private:
  const char* keep(const std::string& text) { return texts_.emplace_back(text).c_str(); }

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

std::vector<TerminalInfo> buildReferenceTerminals(std::deque<std::string>& texts) {
  constexpr const char* kConfigurationVisibility = "public public advanced advanced advanced public";
  static constexpr Run kRuns[] = {
      {"FLOAT", false, "private"},
      {"PXI_Trig{0-7}", true, "public", "PXI_Trig", 0},
      {"PXI_Star", true, "public", "PXI_Star", 0},
      {"PXIe_DStar{A,B,C}", true, "advanced", "PXIe_DStar", 0},
      {"PFI0", false, "public"},
      {"RegisterTriggerEvent ao/0/TxBlank", false, "advanced"},
      {"DIO{0-7}", true, "public"},
      {"GpioSrc{0-7}", true, "private", "PXI_Trig", 0, "PXI_Trig{0-7}"},
      {"GpioSrc8", false, "private"},
      {"GpioSrc9", true, "private", "PXI_Star", 0, "PXI_Star"},
      {"GpioSrc10 GpioSrc11", true, "private", "PXIe_DStar", 0, "PXIe_DStarA PXIe_DStarB"},
      {"GpioSrc{12-19}", true, "private", nullptr, 0, "DIO{0-7}"},
      {"GpioSrc{20-31}", false, "private"},
      {"GpioDest{0-7}", true, "private", "PXI_Trig", 0, "PXI_Trig{0-7}"},
      {"GpioDest8", false, "private"},
      {"GpioDest9", true, "private", "PXI_Star", 0, "PXI_Star"},
      {"GpioDest10", true, "private", "PXIe_DStar", 2, "PXIe_DStarC"},
      {"GpioDest11", false, "private"},
      {"GpioDest{12-19}", true, "private", nullptr, 0, "DIO{0-7}"},
      {"GpioDest{20-31}", false, "private"},
      {"HighResGpioSrc0", false, "private", nullptr, 0, "PFI0"},
      {"HighResGpioSrc{1-31}", false, "private"},
      {"HighResGpioDest0", false, "private", nullptr, 0, "PFI0"},
      {"HighResGpioDest{1-31}", false, "private"},
      {"AppSrc{0-39}", false, "private"},
      {"AppSrc40 AppSrc41", false, "private", nullptr, 0, "RegisterTriggerEvent ao/0/TxBlank"},
      {"AppSrc{42-45}", false, "private"},
      {"AppDest{0-8}", false, "private", nullptr, 0, "AppSrc{0,1,2,8,9,10,11,3,15}"},
      {"AppDest{9-18}", false, "private"},
      {"AppDest19 AppDest20", false, "private", nullptr, 0, "AppSrc32 AppSrc33"},
      {"AppDest{21-31}", false, "private"},
      {"GpioInputToAppDest{0-31}", false, "private"},
      {"Low High", false, "advanced"},
      {"UserSource{0-7}", false, "public", nullptr, 0, "AppSrc{20-27}"},
      {"UserDestination{0-7}", false, "public", nullptr, 0, "AppDest{9-16}"},
      {"ai/0/{ReadyForStartEvent,ReadyForAdvanceEvent,ReadyForReferenceEvent,EndOfRecordEvent,DoneEvent,"
       "StartTrigger,RecordAdvanceTrigger,ReferenceTrigger,ArmReferenceTrigger}",
       false, "public", nullptr, 0, "AppSrc{16,17,18,19,14,1,3,2,15}"},
      {"ao/0/StartTrigger", false, "public", nullptr, 0, "AppSrc0"},
      {"ao/0/ReadyForStartEvent", false, "public"},
      {"ao/0/{StartedEvent,DoneEvent} ao/0/Marker{0-3}Event ao/0/ScriptTrigger{0-3}", false, "public", nullptr, 0,
       "AppSrc{12,13,4,5,6,7,8,9,10,11}"},
      {"ai/0/{SyncPulseSource,SyncPulseDestination,Krel} ao/0/{SyncPulseSource,SyncPulseDestination,Krel}", false,
       "advanced", nullptr, 0, "AppSrc28 AppDest17 AppSrc30 AppSrc29 AppDest18 AppSrc31"},
      {"ai/0/{ConfigurationListStepTrigger,ConfigurationSettledEvent,ConfigurationListTrigger1,"
       "ConfigurationListEvent1,TimerStartTrigger,TimerEvent}",
       false, kConfigurationVisibility, nullptr, 0, "AppSrc32 AppSrc34 AppDest23 AppSrc38 AppDest21 AppSrc36"},
      {"ao/0/{ConfigurationListStepTrigger,ConfigurationSettledEvent,ConfigurationListTrigger1,"
       "ConfigurationListEvent1,TimerStartTrigger,TimerEvent}",
       false, kConfigurationVisibility, nullptr, 0, "AppSrc33 AppSrc35 AppDest24 AppSrc39 AppDest22 AppSrc37"},
  };

  TableBuilder builder(texts);
  for (const Run& run : kRuns) builder.add(run);

  // Per-instance names of the lines a host most often routes.
  for (const std::string& base : words("PXI_Trig{0-7} PXI_Star PXIe_DStar{A,B,C} PFI0")) {
    builder.addInstanceAliases(base, base);
  }
  for (int i = 0; i < 8; ++i) {
    for (const char* kind : {"UserSource", "UserDestination"}) {
      const std::string base = kind + std::to_string(i);
      builder.addInstanceAliases(base, base);
    }
  }
  for (int i = 0; i < 8; ++i) builder.addInstanceAliases("DIO" + std::to_string(i), "DIO/PFI" + std::to_string(i));
  return builder.take();
}

// The reference FPGA's topography: its terminals and the texts they point
// at, registered once it is whole.
struct ReferenceTopography {
  ReferenceTopography()
      : terminals(buildReferenceTerminals(texts)), info{"topTrxReferenceFpga", terminals.size(), terminals.data()} {
    static_cast<void>(registerTopographyInfo(&info));
  }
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
  static_cast<void>(referenceOfLibrary.get());
  Registry& all = registry();
  const size_t count = std::min(all.count.load(), kTopographyCapacity);
  for (size_t i = 0; name != nullptr && i < count; ++i) {
    const TopographyInfo* info = all.entries[i].load();
    if (info != nullptr && std::strcmp(info->name, name) == 0) return *info;
  }
  vqerr::throwCode(vqerr::vqpalerr_badSelector, VQERR_LOCATION(vqpalerr_badSelector), [&](vqerr::Status& status) {
    const std::string message = std::string("Topography not found: ") + (name != nullptr ? name : "");
    status.addStringGrowing(status.jsonCursor(0), "vqark_debug", message.c_str());
  });
}

const TopographyInfo& referenceTopography() { return referenceOfLibrary->info; }

}  // namespace vqark
