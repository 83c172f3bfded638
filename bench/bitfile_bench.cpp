// Reading a 16 MiB bitfile from its file and decoding its bitstream, against
// libb64 decoding the same base64 text alone. The reader is meant to cost at
// most 1.1 times the decoder; the ratio benchmarks print the ratio of the two,
// measured in the same run.
//
// Both ratios treat the two sides alike. In the first, libb64 decodes into
// one buffer, mapped once, and the reader's blocks are the allocator's
// recycled ones (it reuses freed large blocks once it has seen one). In the
// second, every large block is fresh from the kernel on both sides: libb64
// decodes into a new buffer each round and the reader's blocks are mapped
// anew, as in a process that reads one bitfile.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "bench/Ratios.h"
#include "fpga/atomicfpxddk/bitfile/Bitfile.h"
#include "tests/fpga/support/BitfileGenerator.h"

extern "C" {
#include <b64/cdecode.h>
}

namespace {

constexpr size_t kFileSize = size_t{16} << 20;

// The generated bitfile, written once to a temporary file.
struct Fixture {
  vqtest::GeneratedBitfile generated = vqtest::generateBitfileOfSize(kFileSize);
  std::filesystem::path path =
      std::filesystem::temp_directory_path() / ("vq-bitfile-bench-" + std::to_string(::getpid()) + ".xml");
  std::string base64;

  Fixture() {
    std::ofstream(path, std::ios::binary) << generated.text;
    const size_t begin = generated.text.find("<Bitstream>") + 11;
    base64 = generated.text.substr(begin, generated.text.find("</Bitstream>") - begin);
  }
  ~Fixture() { std::filesystem::remove(path); }
};

Fixture& fixture() {
  static Fixture instance;
  return instance;
}

void BM_ReadBitfileAndDecode(benchmark::State& state) {
  const Fixture& f = fixture();
  for (auto _ : state) {
    const vqfpx::Bitfile bitfile(f.path.c_str(), true, true);
    benchmark::DoNotOptimize(bitfile.getDecodedBitstream().data());
    if (bitfile.getDecodedBitstream().size() != f.generated.bitstream.size()) state.SkipWithError("wrong size");
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * f.generated.text.size()));
}

void BM_Libb64DecodeAlone(benchmark::State& state) {
  const Fixture& f = fixture();
  const auto decoded = std::make_unique<char[]>(f.base64.size());
  for (auto _ : state) {
    base64_decodestate decoder;
    base64_init_decodestate(&decoder);
    const int written = base64_decode_block(f.base64.data(), static_cast<int>(f.base64.size()), decoded.get(), &decoder);
    benchmark::DoNotOptimize(decoded.get());
    if (static_cast<size_t>(written) != f.generated.bitstream.size()) state.SkipWithError("wrong size");
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * f.generated.text.size()));
}

// Best of a few rounds of the reader and of libb64 decoding the same text
// into the buffer that decodeInto gives, the two interleaved so that both see
// the same load of the machine; kept under name for the ratio printed at the
// end.
template <class Buffer>
void ratioRounds(benchmark::State& state, const std::string& name, Buffer decodeInto) {
  const Fixture& f = fixture();
  const auto seconds = [](auto&& work) {
    const auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  };
  double reader = 1e9;
  double decoder = 1e9;
  for (auto _ : state) {
    reader = std::min(reader, seconds([&] {
                        const vqfpx::Bitfile bitfile(f.path.c_str(), true, true);
                        benchmark::DoNotOptimize(bitfile.getDecodedBitstream().data());
                      }));
    decoder = std::min(decoder, seconds([&] {
                         auto decoded = decodeInto();
                         base64_decodestate decodeState;
                         base64_init_decodestate(&decodeState);
                         benchmark::DoNotOptimize(base64_decode_block(
                             f.base64.data(), static_cast<int>(f.base64.size()), &*decoded, &decodeState));
                       }));
  }
  state.counters["reader_ms"] = reader * 1e3;
  state.counters["libb64_ms"] = decoder * 1e3;
  state.counters["ratio"] = reader / decoder;
  benchratio::times()[name + " reader"] = reader;
  benchratio::times()[name + " libb64"] = decoder;
}

// libb64 decodes into one buffer, mapped once.
void BM_RatioToLibb64(benchmark::State& state) {
  const auto decoded = std::make_unique<char[]>(fixture().base64.size());
  ratioRounds(state, "recycled", [&] { return decoded.get(); });
}

// As above, with every block of 64 KiB or more mapped fresh and returned to
// the kernel when freed. Runs last: the allocator keeps the setting.
void BM_RatioToLibb64FreshPages(benchmark::State& state) {
  ::mallopt(M_MMAP_THRESHOLD, 64 << 10);
  const size_t bytes = fixture().base64.size() / 4 * 3 + 3;
  ratioRounds(state, "fresh", [&] {
    return std::unique_ptr<char, decltype(&std::free)>(static_cast<char*>(std::malloc(bytes)), &std::free);
  });
}

const benchratio::Report report("bitfile read and decode / libb64 decoding alone (goal: at most 1.1)",
                                 {{"recycled pages", "recycled reader", "recycled libb64"},
                                  {"fresh pages", "fresh reader", "fresh libb64"}});

}  // namespace

BENCHMARK(BM_ReadBitfileAndDecode)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Libb64DecodeAlone)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RatioToLibb64)->Unit(benchmark::kMillisecond)->Iterations(15);
BENCHMARK(BM_RatioToLibb64FreshPages)->Unit(benchmark::kMillisecond)->Iterations(15);
