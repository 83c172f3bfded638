// Waveform-script compilation: a generated script of about 1 MB (some 50,000
// generates over 1,000 waveforms, with loops, waits, clears, subsets and
// markers) compiled and built into sequence instructions against a table of
// 10,000 waveforms. The stages are measured alone too (lexing; parsing, which
// lexes; compiling, which parses and translates), so that each stage's share
// of the end-to-end time is the difference of two neighbouring figures.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <vector>

#include "bench/Ratios.h"
#include "tests/wgen/ScriptCompilerFixture.h"
#include "wgen/vqWfmScriptCompiler/Lexer.h"
#include "wgen/vqWfmScriptCompiler/Translation.h"
#include "wgen/vqwgen/script/ScriptProcessor.h"

namespace {

// The table holds ten times as many waveforms as the script names. Generates step through it with
// a stride of kTableWaveforms / kScriptWaveforms = 10, giving wfm0000, wfm0010 and so on up to
// wfm9990, all of which are in the table.
constexpr int kTableWaveforms = 10000;
constexpr int kScriptWaveforms = 1000;
constexpr size_t kScriptBytes = 1 << 20;

// Zero-pads to four digits, matching the names the fixture adds for indices 0 to 9999; the 16-byte
// buffer is enough for "wfm" followed by any int.
std::string waveformName(int index) {
  char name[16];
  std::snprintf(name, sizeof name, "wfm%04d", index);
  return name;
}

// Scripts of 1,000 generates each until the text reaches 1 MB.
std::string makeScript() {
  // The size is checked only between scripts, so the text ends on a whole script and can pass 1 MB
  // by up to one script. The generate counter runs on across scripts: generate 1234 names (1234 %
  // 1000) × 10, which is wfm2340.
  std::string text;
  int generate = 0;
  for (int script = 0; text.size() < kScriptBytes; ++script) {
    text += "script s" + std::to_string(script) + "\n";
    // Each script has 100 groups of 10 generates. Groups 1, 5, 9 and so on (25 of them) repeat 2 +
    // group % 5 times, and groups 3, 13, 23 and so on clear trigger group % 4. Groups 9, 29, 49,
    // 69 and 89 wait, each inside its own repeat because those groups are also 1 mod 4.
    for (int group = 0; group < 100; ++group) {
      const bool loop = group % 4 == 1;
      if (loop) text += "  repeat " + std::to_string(2 + group % 5) + "\n";
      if (group % 10 == 3) text += "  clear scripttrigger" + std::to_string(group % 4) + "\n";
      for (int i = 0; i < 10; ++i, ++generate) {
        text += "  generate " + waveformName((generate % kScriptWaveforms) * (kTableWaveforms / kScriptWaveforms));
        if (i == 3) text += " subset(64, 1024)";
        if (i == 7) text += " marker0(0) marker1(512)";
        text += "\n";
      }
      if (group % 20 == 9) text += "  wait 256\n";
      if (loop) text += "  end repeat\n";
    }
    text += "end script\n";
  }
  return text;
}

// The constructor body fills the table after the member initializer has already generated text.
struct Fixture : scripttest::ScriptCompilerFixture {
  Fixture() {
    for (int i = 0; i < kTableWaveforms; ++i) addWaveform(waveformName(i));
  }

  const std::string text = makeScript();
};

// One fixture is built on first use, before any stopwatch starts, and all four benchmarks share
// it, so each times the same text against the same table.
Fixture& fixture() {
  static Fixture f;
  return f;
}

// Bytes are iterations × script size, so every stage reports its throughput over the same input.
void setBytes(benchmark::State& state) {
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * fixture().text.size()));
}

// Times a stage's loop under its name.
template <class Loop>
void timed(benchmark::State& state, const char* name, Loop loop) {
  benchratio::Stopwatch watch;
  watch.start();
  loop();
  watch.stop();
  benchratio::keep(state, name, watch.seconds());
}

// The lexer is reused and setScript restarts it each iteration; the count includes the
// end-of-script token that ends the do-while.
void BM_ScriptLex(benchmark::State& state) {
  Fixture& f = fixture();
  vqwfmscriptcompiler::Lexer lexer(f.configuration);
  vqwfmscriptcompiler::Token token;
  timed(state, "lex", [&] {
    for (auto _ : state) {
      lexer.setScript(f.text);
      size_t tokens = 0;
      do {
        lexer.nextToken(token);
        ++tokens;
      } while (token.type != vqwfmscriptcompiler::kTokenEndOfScript);
      benchmark::DoNotOptimize(tokens);
    }
  });
  setBytes(state);
}

void BM_ScriptParse(benchmark::State& state) {
  Fixture& f = fixture();
  // Created once, outside the timed loop, so only parsing is timed.
  auto parser = vqwfmscriptcompiler::ParserFactory::create(f.configuration);
  timed(state, "parse", [&] {
    for (auto _ : state) benchmark::DoNotOptimize(parser->parse(f.text));
  });
  setBytes(state);
}

void BM_ScriptCompile(benchmark::State& state) {
  Fixture& f = fixture();
  std::vector<vqwgen::SequenceDescription> descriptions;
  timed(state, "compile", [&] {
    for (auto _ : state) {
      f.processor.compile(f.text, descriptions);
      benchmark::DoNotOptimize(descriptions.data());
    }
  });
  setBytes(state);
}

void BM_ScriptEndToEnd(benchmark::State& state) {
  Fixture& f = fixture();
  std::vector<vqwgen::SequenceDescription> descriptions;
  size_t generates = 0;
  size_t instructions = 0;
  timed(state, "end to end", [&] {
    for (auto _ : state) {
      f.processor.compile(f.text, descriptions);
      // Reset on each pass, so the counter gives the instructions of one pass rather than the
      // total over all iterations.
      instructions = 0;
      for (auto& description : descriptions) {
        vqwgen::ScriptEntry entry;
        f.processor.buildInstructions(description, f.waveforms, entry);
        instructions += entry.instructions.size();
      }
      benchmark::DoNotOptimize(instructions);
    }
  });
  // Counted after timing from the last pass's descriptions, by summing the fetches of every block.
  for (const auto& description : descriptions) {
    for (const auto& block : description.blocks) generates += block.fetches.size();
  }
  state.counters["fetches"] = static_cast<double>(generates);
  state.counters["instructions"] = static_cast<double>(instructions);
  state.counters["scriptBytes"] = static_cast<double>(f.text.size());
  setBytes(state);
}

// Every row is in units of lexing time, so stages of very different cost compare on one scale.
const benchratio::Report report("script stage time / lexing the same text alone (no goal set; tracked)",
                                 {{"parse (lexes)", "parse", "lex"},
                                  {"compile (parses and translates)", "compile", "lex"},
                                  {"end to end (compiles, builds instructions)", "end to end", "lex"}});

BENCHMARK(BM_ScriptLex)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ScriptParse)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ScriptCompile)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ScriptEndToEnd)->Unit(benchmark::kMillisecond);

}  // namespace
