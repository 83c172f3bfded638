// Reading and writing a partition of about 8 MB of mixed records through the
// configuration data store: every item found (and so parsed) on the way in,
// every parsed item written on the way out. A plain copy of the same bytes
// is the reference.
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "bench/Ratios.h"
#include "caldata/CalDataC/RecordClasses.h"
#include "caldata/CalDataC/RecordCodec.h"
#include "dataserver/DataServer/DynamicConfigDataProvider.h"
#include "tests/caldata/RecordSampler.h"
#include "tests/dataserver/DataServerTestSupport.h"

namespace {

using namespace SdiDataServer;

// Builds, once, a partition of a little over 8 MiB of serialized records of four classes taken in
// turn, then times three loops over it: a provider built over the bytes that looks up every key,
// an already-read provider that writes its partition out again, and a memcpy of the same bytes.
// Each loop's time per iteration is kept by name, and the report printed when the program ends
// divides the read and write times by the copy time.
constexpr uint64_t kPartitionBytes = 8u << 20;
constexpr uint32_t kPartitionId = 9;

struct Kind {
  const char* className;
  ConfigDataType type;
  std::string (*sample)(uint64_t seed);
};

// Fills a record of class T from a sampler seeded with seed and returns its serialized bytes,
// which become one element's payload.
template <class T>
std::string sample(uint64_t seed) {
  caldatatest::RecordSampler sampler(seed, 48);
  T record;
  sampler.fill(record);
  nVQAPALS100::tStatus status;
  sdihal::nVQAPAL000::tVector<char> out(1024, status);
  sdiSerialization::tDataWriter writer(out);
  record.write(writer);
  return std::string(out.begin(), out.end());
}

const Kind kKinds[] = {
    {"Key Values Config Data.tbclass", ConfigDataType(51), sample<CalDataC::KeyValues>},
    {"Instruction Scripts Config Data.tbclass", ConfigDataType(18), sample<CalDataC::InstructionScripts>},
    {"Redirect.tbclass", ConfigDataType(73), sample<CalDataC::Redirect>},
    {"JsonText Config Data.tbclass", ConfigDataType(103), sample<CalDataC::Jsontext>},
};

struct Workload {
  dstest::Bytes bytes;
  std::vector<ConfigDataKey> keys;
};

const Workload& workload() {
  // Built on first use and shared by all three benchmarks, so the partition is generated once per
  // process.
  static const Workload built = [] {
    Workload w;
    std::vector<dstest::Group> groups;
    for (const Kind& kind : kKinds) {
      groups.push_back({kind.className, {}, ""});
    }
    uint64_t total = 0;
    // Records are added until the running total reaches kPartitionBytes, so the last one carries
    // the partition past 8 MiB; the 9 added per element counts toward that total along with the
    // payload.
    for (uint32_t n = 0; total < kPartitionBytes; ++n) {
      // n % 4 picks the class and n / 4 the owner, so each owner gets one record of each class and
      // every (owner, type) key is distinct; n = 5 gives class 1 (InstructionScripts) and owner 1.
      const size_t k = n % std::size(kKinds);
      const uint16_t owner = static_cast<uint16_t>(n / 4);
      dstest::Element element{0, 0, kKinds[k].sample(n), owner, 0};
      total += element.payload.size() + 9;
      groups[k].elements.push_back(std::move(element));
      w.keys.push_back(ConfigDataKey{ConfigDataUID(owner, 0), kKinds[k].type});
    }
    w.bytes = dstest::partitionBytes(kPartitionId, groups);
    return w;
  }();
  return built;
}

// Returns the provider so that the write benchmark can reuse one that has already been read; the
// found list is reused for every lookup.
std::unique_ptr<DynamicConfigDataProvider> readAll(dstest::MemoryAccessor& accessor, const Workload& w) {
  auto provider = std::make_unique<DynamicConfigDataProvider>(false, kPartitionId, accessor,
                                                              std::span<const uint8_t>(w.bytes), 1, nullptr);
  ConfigDataProvider::ItemList found;
  for (const ConfigDataKey& key : w.keys) {
    provider->find(key, found);
    benchmark::DoNotOptimize(found.data());
  }
  return provider;
}

void BM_ReadPartition(benchmark::State& state) {
  const Workload& w = workload();
  dstest::MemoryAccessor accessor;
  benchratio::Stopwatch watch;
  // The stopwatch runs across the whole loop, and keep divides by the iteration count.
  watch.start();
  for (auto _ : state) {
    auto provider = readAll(accessor, w);
    benchmark::DoNotOptimize(provider.get());
  }
  watch.stop();
  benchratio::keep(state, "read", watch.seconds());
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * w.bytes.size()));
}

void BM_WritePartition(benchmark::State& state) {
  const Workload& w = workload();
  dstest::MemoryAccessor accessor;
  // Reading happens before the timed loop, so only the writing is measured.
  auto provider = readAll(accessor, w);
  std::vector<uint8_t> out;
  benchratio::Stopwatch watch;
  watch.start();
  for (auto _ : state) {
    // Called before every getPartitionBytes, so each round writes a partition marked as modified.
    provider->markModified();
    provider->getPartitionBytes(out);
    benchmark::DoNotOptimize(out.data());
  }
  watch.stop();
  benchratio::keep(state, "write", watch.seconds());
  // Compares the last round's output with the input bytes; any difference marks the run as an
  // error.
  if (out != w.bytes) {
    state.SkipWithError("the written partition differs from the one read");
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * w.bytes.size()));
}

void BM_CopyReference(benchmark::State& state) {
  const Workload& w = workload();
  std::vector<uint8_t> out(w.bytes.size());
  benchratio::Stopwatch watch;
  watch.start();
  for (auto _ : state) {
    std::memcpy(out.data(), w.bytes.data(), w.bytes.size());
    benchmark::DoNotOptimize(out.data());
  }
  watch.stop();
  benchratio::keep(state, "copy", watch.seconds());
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * w.bytes.size()));
}

// A namespace-scope object: its destructor prints both ratios at exit, leaving out any line whose
// two names were not both measured.
const benchratio::Report report("partition time / plain copy of its bytes (no goal set; tracked)",
                                 {{"read, every item parsed", "read", "copy"},
                                  {"write, every item serialized", "write", "copy"}});

}  // namespace

BENCHMARK(BM_ReadPartition)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WritePartition)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CopyReference)->Unit(benchmark::kMillisecond);
