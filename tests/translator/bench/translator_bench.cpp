// One translator describing status elaborations of the status layer, one
// after another, as a host that logs every error would; and the cost of
// building a translator (its interpreter state and scripts).
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "status/errors/Exception.h"
#include "translator/vqxlator/Registry.h"
#include "translator/vqxlatorlua/LuaTranslator.h"

namespace {

// The number of distinct elaborations made, and the number described in each benchmark iteration.
constexpr size_t kElaborations = 10000;

// Walks the circular registration list, where the list head is its own end marker. It returns the
// registration info of the node named "mxlator_vq8217HAL", or "{}" when no node has that name.
const char* builtInRegistration() {
  for (auto* node = vqxlator::registrationList.next; node != &vqxlator::registrationList; node = node->next) {
    if (std::strcmp(node->name, "mxlator_vq8217HAL") == 0) {
      return node->registrationInfo;
    }
  }
  return "{}";
}

// Each status carries code −52005 at one fixed site, plus usage values that vary with i. For
// example, i = 3 gives "waveform3", value −3, max length 3000009 and attribute 3.
std::vector<std::string> makeElaborations() {
  static constexpr vqerr::ErrorLocation kSite{"wgen/WGenHALSession", 812, "vq8217hal", "vqapalerr_invalidParameter"};
  std::vector<std::string> elaborations;
  elaborations.reserve(kElaborations);
  for (size_t i = 0; i < kElaborations; ++i) {
    vqerr::Status status;
    status.setCodeWithLocation(-52005, &kSite);
    const std::string name = "waveform" + std::to_string(i);
    vqerr::translatorWriter(status)
        .addUsageString("kUsageTypeWaveformName", name.c_str())
        .addUsageInt32("kUsageTypeValue", -static_cast<int32_t>(i))
        .addUsageUInt64("kUsageTypeMaxLength", i * 1000003u)
        .addUsageUInt32("kUsageTypeAttributeIdentifier", static_cast<uint32_t>(i))
        .addElaboration("kUsageTypeBadValue");
    elaborations.emplace_back(status.text());
  }
  return elaborations;
}

// The allocation callback ignores its context and status arguments and uses malloc. That is why
// each description is released with std::free.
void* allocate(void*, size_t n, void*, vq8217hal_Status*) { return std::malloc(n); }

// The elaborations and the translator are made before the state loop, so only getDynamicDesc and
// strlen/free are timed.
void BM_DynamicDescriptions(benchmark::State& state) {
  const std::vector<std::string> elaborations = makeElaborations();
  vqerr::Status created;
  vqxlator::Translator* translator =
      vqxlator::LuaTranslator::create("mxlator_vq8217HAL", builtInRegistration(), &created);
  if (translator == nullptr) {
    state.SkipWithError(created.text());
    return;
  }
  size_t bytes = 0;
  for (auto _ : state) {
    for (const std::string& elaboration : elaborations) {
      vqerr::Status status;
      char* text = translator->getDynamicDesc(translator, elaboration.c_str(), 0, "json1", &allocate, nullptr, status.record());
      // break leaves only the inner loop; SkipWithError then makes the state loop stop.
      if (text == nullptr) {
        state.SkipWithError(status.text());
        break;
      }
      bytes += std::strlen(text);
      std::free(text);
    }
  }
  // With the fixed 5 iterations, this reports 50000 items.
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kElaborations));
  // This is the mean length of a description: total bytes divided by the number of descriptions
  // produced.
  state.counters["bytes_per_description"] =
      static_cast<double>(bytes) / static_cast<double>(state.iterations() * kElaborations);
  translator->destroy(translator);
}
BENCHMARK(BM_DynamicDescriptions)->Unit(benchmark::kMillisecond)->Iterations(5);

// Each iteration times one complete create and destroy. The registration text is looked up once,
// outside the timed loop.
void BM_CreateTranslator(benchmark::State& state) {
  const char* registration = builtInRegistration();
  for (auto _ : state) {
    vqerr::Status status;
    vqxlator::Translator* translator = vqxlator::LuaTranslator::create("mxlator_vq8217HAL", registration, &status);
    if (translator == nullptr) {
      state.SkipWithError(status.text());
      break;
    }
    translator->destroy(translator);
  }
}
BENCHMARK(BM_CreateTranslator)->Unit(benchmark::kMillisecond);

}  // namespace
