// The conversion rule, the scalar and vector kernels bit for bit over every
// wrapper, destination alignment and stream range, and the feature probe.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cfenv>
#include <cmath>
#include <cstring>
#include <iterator>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "status/errors/Exception.h"
#include "wgen/WGenHALImpl/CpuFeatures.h"
#include "wgen/WGenHALImpl/DataWrappers.h"
#include "wgen/WGenHALImpl/SampleKernels.h"

namespace {

using wgenhal::CpuFeatures;
using wgenhal::KernelLevel;
using wgenhal::SourceKind;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kDenormal = std::numeric_limits<double>::denorm_min();

TEST(ConversionRule, ScalarTruncatesAndKeepsTheLow16Bits) {
  struct Case {
    double product;
    int16_t expected;
  };
  const Case cases[] = {
      {32767.0, 32767}, {-32767.0, -32767}, {2.7, 2},         {-2.7, -2},          {2.5, 2},
      {-2.5, -2},       {0.5, 0},           {-0.9, 0},        {40000.0, -25536},   {-40000.0, 25536},
      {70000.0, 4464},  {2147483647.0, -1}, {1e10, 0},        {-1e10, 0},          {kInf, 0},
      {-kInf, 0},       {kNaN, 0},          {kDenormal, 0},   {-0.0, 0},           {-32768.9, -32768},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(wgenhal::convertProduct(c.product), c.expected) << c.product;
  }
}

// The mechanics test uses products that every kernel converts alike (whole
// numbers in the int16 range); the rules of each path are tested below.
constexpr double kScale = 2.0;

std::vector<double> testValues(size_t count, uint32_t seed) {
  std::mt19937 random(seed);
  std::uniform_int_distribution<int> whole(-32768, 32767);
  std::vector<double> values(count);
  for (size_t i = 0; i < count; ++i) {
    values[i] = random() % 16 == 0 ? -0.0 : whole(random) / kScale;
  }
  return values;
}

// One wrapper of each kind over the same test data.
struct Sources {
  explicit Sources(size_t samples) : samples(samples) {
    doubles = testValues(2 * samples, 7);
    quadrature = testValues(samples, 11);
    floats.assign(doubles.begin(), doubles.end());
    floatQuadrature.assign(quadrature.begin(), quadrature.end());
    std::mt19937 random(3);
    ints.resize(2 * samples);
    for (int16_t& v : ints) v = static_cast<int16_t>(random());
  }

  // The wrapper of that kind whose kernel level the word selects; `withQ`
  // false leaves the separate sources without a Q array.
  // With `direct`, the range is converted by the stream conversion itself,
  // without a wrapper.
  void copy(SourceKind kind, uint16_t word, bool withQ, uint64_t count, uint64_t offset, uint8_t* out,
            bool direct = false) const {
    const CpuFeatures features(word);
    if (direct) {
      const void* first = kind == SourceKind::kUnscaledInt16 ? static_cast<const void*>(ints.data())
                          : kind == SourceKind::kInterleavedFloat || kind == SourceKind::kNonInterleavedFloat
                              ? static_cast<const void*>(floats.data())
                              : static_cast<const void*>(doubles.data());
      const void* second = !withQ || wgenhal::unitBytes(kind) != 4 ? nullptr
                           : kind == SourceKind::kNonInterleavedFloat ? static_cast<const void*>(floatQuadrature.data())
                                                                      : static_cast<const void*>(quadrature.data());
      const double scale = kind == SourceKind::kUnscaledInt16 ? 1.0 : kScale;
      wgenhal::copyStream(kind, wgenhal::chooseKernelLevel(features, kind), {first, second, scale}, count, offset,
                          out);
      return;
    }
    switch (kind) {
      case SourceKind::kInterleavedDouble:
        wgenhal::ScaledDataWrapperCopyInterleaved_DBL(features, doubles.data(), samples, kScale)
            .copyData(count, offset, out);
        break;
      case SourceKind::kInterleavedFloat:
        wgenhal::ScaledDataWrapperCopyInterleaved_Float(features, floats.data(), samples, kScale)
            .copyData(count, offset, out);
        break;
      case SourceKind::kNonInterleavedDouble:
        wgenhal::ScaledDataWrapperCopyNonInterleaved_DBL(features, doubles.data(),
                                                         withQ ? quadrature.data() : nullptr, samples, kScale)
            .copyData(count, offset, out);
        break;
      case SourceKind::kNonInterleavedFloat:
        wgenhal::ScaledDataWrapperCopyNonInterleaved_Float(features, floats.data(),
                                                           withQ ? floatQuadrature.data() : nullptr, samples, kScale)
            .copyData(count, offset, out);
        break;
      case SourceKind::kUnscaledInt16:
        wgenhal::UnscaledDataWrapperCopyInterleaved(features, ints.data(), samples).copyData(count, offset, out);
        break;
    }
  }

  size_t samples;
  std::vector<double> doubles, quadrature;
  std::vector<float> floats, floatQuadrature;
  std::vector<int16_t> ints;
};

// The stream value by value, straight from the rule.
std::vector<uint8_t> expectedStream(const Sources& s, SourceKind kind, bool withQ) {
  std::vector<int16_t> values(2 * s.samples);
  for (size_t i = 0; i < s.samples; ++i) {
    for (size_t part = 0; part < 2; ++part) {
      const size_t k = 2 * i + part;
      switch (kind) {
        case SourceKind::kInterleavedDouble: values[k] = wgenhal::convertProduct(s.doubles[k] * kScale); break;
        case SourceKind::kInterleavedFloat: values[k] = wgenhal::convertProduct(s.floats[k] * kScale); break;
        case SourceKind::kNonInterleavedDouble:
          values[k] = part == 0 ? wgenhal::convertProduct(s.doubles[i] * kScale)
                                : (withQ ? wgenhal::convertProduct(s.quadrature[i] * kScale) : int16_t{0});
          break;
        case SourceKind::kNonInterleavedFloat:
          values[k] = part == 0 ? wgenhal::convertProduct(s.floats[i] * kScale)
                                : (withQ ? wgenhal::convertProduct(s.floatQuadrature[i] * kScale) : int16_t{0});
          break;
        case SourceKind::kUnscaledInt16: values[k] = s.ints[k]; break;
      }
    }
  }
  std::vector<uint8_t> bytes(values.size() * 2);
  std::memcpy(bytes.data(), values.data(), bytes.size());
  return bytes;
}

struct Level {
  const char* name;
  uint16_t word;
  bool available;
};

std::vector<Level> levels() {
  const CpuFeatures host;
  return {{"scalar", 0, true}, {"avx2", CpuFeatures::kAvx2Mask, host.isAvx2Usable()}};
}

constexpr SourceKind kKinds[] = {SourceKind::kInterleavedDouble, SourceKind::kInterleavedFloat,
                                 SourceKind::kNonInterleavedDouble, SourceKind::kNonInterleavedFloat,
                                 SourceKind::kUnscaledInt16};

// Every kernel writes exactly the bytes of the rule for every range of the
// stream at every destination alignment, and nothing outside it.
TEST(ConversionKernels, EveryLevelMatchesTheRuleBitForBitAtEveryAlignmentAndRange) {
  constexpr size_t kSamples = 300;
  const Sources sources(kSamples);
  const uint64_t streamBytes = 4 * kSamples;
  // (offset, count): whole stream, ranges starting and ending inside
  // samples and values, ranges shorter than any head, and empty ones.
  const std::pair<uint64_t, uint64_t> ranges[] = {
      {0, streamBytes}, {4, streamBytes - 4}, {1, 777}, {2, 513},  {3, 1},   {6, 3},   {0, 0},
      {128, 0},         {5, 130},            {16, 64}, {400, 31}, {0, 2},   {2, 2},   {37, streamBytes - 40},
  };
  size_t ran = 0;
  for (const Level& level : levels()) {
    if (!level.available) continue;
    for (SourceKind kind : kKinds) {
      for (bool withQ : {true, false}) {
        if (!withQ && wgenhal::unitBytes(kind) != 4) continue;
        const std::vector<uint8_t> expected = expectedStream(sources, kind, withQ);
        for (const auto& [offset, count] : ranges) {
          for (size_t alignment = 0; alignment < 128; ++alignment) {
            // The second 64 alignments convert without a wrapper.
            const bool direct = alignment >= 64;
            std::vector<uint8_t> out(count + 192, 0xA5);
            uint8_t* base = out.data() + (64 - reinterpret_cast<uintptr_t>(out.data()) % 64) % 64;
            sources.copy(kind, level.word, withQ, count, offset, base + alignment % 64, direct);
            const std::string where = std::string(level.name) + " kind " + std::to_string(int(kind)) + " offset " +
                                      std::to_string(offset) + " count " + std::to_string(count) +
                                      " alignment " + std::to_string(alignment % 64) +
                                      (direct ? " direct" : "");
            uint8_t* const at = base + alignment % 64;
            ASSERT_EQ(0, std::memcmp(at, expected.data() + offset, count)) << where;
            for (uint8_t* p = out.data(); p < at; ++p) ASSERT_EQ(*p, 0xA5) << where;
            for (uint8_t* p = at + count; p < out.data() + out.size(); ++p) {
              ASSERT_EQ(*p, 0xA5) << where;
            }
            ++ran;
          }
        }
      }
    }
  }
  EXPECT_GT(ran, 0u);
}

// 64 samples of one value (I and Q alike) through the wrapper of that kind,
// into an aligned destination: at the AVX2 level only the vector kernel runs.
std::vector<int16_t> convertAligned(SourceKind kind, uint16_t word, double value, double scale) {
  constexpr uint64_t kSamples = 64;
  const CpuFeatures features(word);
  const std::vector<double> doubles(2 * kSamples, value);
  const std::vector<float> floats(2 * kSamples, static_cast<float>(value));
  alignas(64) int16_t out[2 * kSamples];
  const uint64_t bytes = sizeof out;
  switch (kind) {
    case SourceKind::kInterleavedDouble:
      wgenhal::ScaledDataWrapperCopyInterleaved_DBL(features, doubles.data(), kSamples, scale).copyData(bytes, 0, out);
      break;
    case SourceKind::kInterleavedFloat:
      wgenhal::ScaledDataWrapperCopyInterleaved_Float(features, floats.data(), kSamples, scale).copyData(bytes, 0, out);
      break;
    case SourceKind::kNonInterleavedDouble:
      wgenhal::ScaledDataWrapperCopyNonInterleaved_DBL(features, doubles.data(), doubles.data(), kSamples, scale)
          .copyData(bytes, 0, out);
      break;
    case SourceKind::kNonInterleavedFloat:
      wgenhal::ScaledDataWrapperCopyNonInterleaved_Float(features, floats.data(), floats.data(), kSamples, scale)
          .copyData(bytes, 0, out);
      break;
    case SourceKind::kUnscaledInt16:
      break;
  }
  return {out, out + 2 * kSamples};
}

// Ready pairs from a source at a multiple of 64 (the vector copy's
// non-temporal loads) and one int16 off it: the same bytes at every level.
TEST(ConversionKernels, ReadyPairsCopyFromAlignedAndUnalignedSources) {
  alignas(64) int16_t source[2 * 80];
  for (size_t i = 0; i < std::size(source); ++i) source[i] = static_cast<int16_t>(i * 517 - 3000);
  for (const Level& level : levels()) {
    if (!level.available) continue;
    for (size_t skip : {size_t{0}, size_t{1}}) {
      const int16_t* first = source + skip;
      alignas(64) uint8_t out[4 * 64];
      wgenhal::UnscaledDataWrapperCopyInterleaved(CpuFeatures(level.word), first, 64).copyData(sizeof out, 0, out);
      EXPECT_EQ(0, std::memcmp(out, first, sizeof out)) << level.name << " skip " << skip;
    }
  }
}

// The scalar kernels truncate and keep the low 16 bits; the AVX2 kernels
// round in the current mode and saturate (a NaN or a product outside the
// int32 range becomes -32768). The separate float arrays' vector kernel
// keeps the scalar rule at both levels.
TEST(ConversionKernels, ScalarTruncatesWhereTheVectorKernelsRoundAndSaturate) {
  struct Case {
    double value;
    double scale;
    int16_t scalar;
    int16_t vector;
  };
  const Case cases[] = {
      {1.0, 32767.0, 32767, 32767},  {-1.0, 32767.0, -32767, -32767}, {2.7, 1.0, 2, 3},
      {-2.5, 1.0, -2, -2},           {3.5, 1.0, 3, 4},                {40000.0, 1.0, -25536, 32767},
      {-40000.0, 1.0, 25536, -32768}, {kNaN, 1.0, 0, -32768},          {1e10, 1.0, 0, -32768},
  };
  const bool avx2 = CpuFeatures().isAvx2Usable();
  constexpr SourceKind kScaledKinds[] = {SourceKind::kInterleavedDouble, SourceKind::kInterleavedFloat,
                                         SourceKind::kNonInterleavedDouble, SourceKind::kNonInterleavedFloat};
  for (const Case& c : cases) {
    for (SourceKind kind : kScaledKinds) {
      const std::string where = std::to_string(c.value) + " kind " + std::to_string(int(kind));
      for (int16_t v : convertAligned(kind, 0, c.value, c.scale)) ASSERT_EQ(v, c.scalar) << where;
      if (!avx2) continue;
      const int16_t vector = kind == SourceKind::kNonInterleavedFloat ? c.scalar : c.vector;
      for (int16_t v : convertAligned(kind, CpuFeatures::kAvx2Mask, c.value, c.scale)) {
        ASSERT_EQ(v, vector) << where << " avx2";
      }
    }
  }
}

// The scalar path truncates whatever the rounding mode; the AVX2 path
// converts in the processor's current mode.
TEST(ConversionKernels, OnlyTheVectorKernelsFollowTheRoundingMode) {
  struct Mode {
    int mode;
    int16_t vector;
  };
  const Mode modes[] = {{FE_TONEAREST, 2}, {FE_UPWARD, 3}, {FE_DOWNWARD, 2}, {FE_TOWARDZERO, 2}};
  const int saved = std::fegetround();
  for (const Mode& m : modes) {
    std::fesetround(m.mode);
    std::vector<int16_t> scalar = convertAligned(SourceKind::kInterleavedDouble, 0, 1.25, 2.0);  // products 2.5
    std::vector<int16_t> vector = CpuFeatures().isAvx2Usable()
                                      ? convertAligned(SourceKind::kInterleavedDouble, CpuFeatures::kAvx2Mask, 1.25, 2.0)
                                      : std::vector<int16_t>(128, m.vector);
    std::fesetround(saved);
    for (int16_t v : scalar) ASSERT_EQ(v, 2) << "mode " << m.mode;
    for (int16_t v : vector) ASSERT_EQ(v, m.vector) << "mode " << m.mode;
  }
}

// The conversion of one separate float value, written out from the rule on
// its own: widened to double, multiplied by the double scale, truncated
// toward zero; NaN and a truncated product outside the int32 range give
// 0x80000000; the low 16 bits are kept.
int16_t ruleOf(float value, double scale) {
  const double product = static_cast<double>(value) * scale;
  if (std::isnan(product)) return 0;
  const double whole = std::trunc(product);
  if (whole < -2147483648.0 || whole > 2147483647.0) return 0;
  return static_cast<int16_t>(static_cast<uint16_t>(static_cast<int64_t>(whole) & 0xFFFF));
}

// Values for one scale: NaNs, infinities, zeros, subnormals, the largest
// floats, ties, the floats whose products are nearest to (and on either side
// of) +-2^31, +-(2^31 - 1), +-32768, +-32767 and halves around them, and
// random values: in range, around the int16 range, and raw bit patterns.
std::vector<float> separateFloatValues(double scale, std::mt19937& random) {
  constexpr float kFloatNaN = std::numeric_limits<float>::quiet_NaN();
  constexpr float kFloatInf = std::numeric_limits<float>::infinity();
  std::vector<float> values = {
      kFloatNaN,
      -kFloatNaN,
      std::numeric_limits<float>::signaling_NaN(),
      std::bit_cast<float>(0x7FC12345u),
      kFloatInf,
      -kFloatInf,
      0.0f,
      -0.0f,
      std::numeric_limits<float>::denorm_min(),
      -std::numeric_limits<float>::denorm_min(),
      std::bit_cast<float>(0x007FFFFFu),  // the largest subnormal
      std::bit_cast<float>(0x807FFFFFu),
      std::numeric_limits<float>::min(),
      std::numeric_limits<float>::max(),
      std::numeric_limits<float>::lowest(),
      0.5f, -0.5f, 1.5f, -1.5f, 2.5f, -2.5f, 32767.5f, -32767.5f, 32768.5f, -32768.5f,
  };
  const double targets[] = {2147483648.0, -2147483648.0, 2147483647.0, -2147483647.0, 2147483647.5,
                            -2147483648.5, -2147483649.0, 2147483648.5, 32768.0,       -32768.0,
                            32767.0,      -32767.0,      32767.5,      -32768.5,      32769.0,
                            -32769.0,     65535.0,       65536.0,      -65536.0,      1.0,
                            -1.0,         0.5,           -0.5,         3.5,           -3.5};
  for (double target : targets) {
    const float nearest = static_cast<float>(target / scale);
    values.push_back(nearest);
    values.push_back(std::nextafter(nearest, kFloatInf));
    values.push_back(std::nextafter(nearest, -kFloatInf));
  }
  std::uniform_real_distribution<double> small(-1.0, 1.0);
  std::uniform_real_distribution<double> around(-70000.0, 70000.0);
  for (int i = 0; i < 64; ++i) {
    values.push_back(static_cast<float>(small(random) * 32768.0 / scale));
    values.push_back(static_cast<float>(around(random) / scale));
    values.push_back(std::bit_cast<float>(static_cast<uint32_t>(random())));
  }
  return values;
}

// The separate float arrays' AVX2-level kernel has two loops: 512-bit where
// AVX-512F is usable, 256-bit otherwise. A body names the level and whether
// the 512-bit loop is forbidden while it runs.
struct Body {
  std::string name;
  uint16_t word;
  bool narrow;
};

std::vector<Body> separateFloatBodies() {
  std::vector<Body> bodies = {{"scalar", 0, false}};
  if (CpuFeatures().isAvx2Usable()) {
    bodies.push_back({"avx2 256-bit loop", CpuFeatures::kAvx2Mask, true});
    if (wgenhal::wideSeparateFloatsUsable()) bodies.push_back({"avx2 512-bit loop", CpuFeatures::kAvx2Mask, false});
  }
  return bodies;
}

// Forbids the 512-bit loop for its lifetime when asked to.
class NarrowLoop {
 public:
  explicit NarrowLoop(bool narrow) { wgenhal::allowWideSeparateFloats(!narrow); }
  ~NarrowLoop() { wgenhal::allowWideSeparateFloats(true); }
  NarrowLoop(const NarrowLoop&) = delete;
  NarrowLoop& operator=(const NarrowLoop&) = delete;
};

// The vector kernel of the separate float arrays writes the rule's bytes at
// every destination alignment and stream offset (a range may start and end
// inside a sample), with and without a Q array, and nothing outside them,
// with either loop; the scalar kernel is held to the same rule.
TEST(ConversionKernels, SeparateFloatsMatchTheOneValueRuleAtEveryAlignmentAndOffset) {
  std::mt19937 random(82);
  std::uniform_real_distribution<double> exponent(-12.0, 24.0);
  std::vector<double> scales = {1.0, 0.5, 2.0, 3000.0, 32767.0, 32768.0, 65536.0, 2147483648.0, -1.0, -32767.0};
  for (int i = 0; i < 6; ++i) {
    scales.push_back((random() % 2 == 0 ? 1.0 : -1.0) * std::pow(2.0, exponent(random)));
  }
  const std::vector<Body> bodies = separateFloatBodies();
  const std::vector<uint8_t> guard(64 + 4096 + 64, 0xA5);
  for (double scale : scales) {
    const std::vector<float> in = separateFloatValues(scale, random);
    std::vector<float> quadrature(in.rbegin(), in.rend());
    std::rotate(quadrature.begin(), quadrature.begin() + 5, quadrature.end());
    const uint64_t samples = in.size();
    const uint64_t streamBytes = 4 * samples;
    ASSERT_LE(streamBytes, 4096u);
    for (bool withQ : {true, false}) {
      std::vector<int16_t> values(2 * samples);
      for (size_t i = 0; i < samples; ++i) {
        values[2 * i] = ruleOf(in[i], scale);
        values[2 * i + 1] = withQ ? ruleOf(quadrature[i], scale) : int16_t{0};
      }
      std::vector<uint8_t> expected(streamBytes);
      std::memcpy(expected.data(), values.data(), streamBytes);
      for (const Body& body : bodies) {
        const NarrowLoop loop(body.narrow);
        const wgenhal::ScaledDataWrapperCopyNonInterleaved_Float wrapper(
            CpuFeatures(body.word), in.data(), withQ ? quadrature.data() : nullptr, samples, scale);
        // Offsets: every byte of the first nine samples (all positions of a
        // sample in an eight-sample group), then a later one; the range runs
        // to the end of the stream or stops a few bytes short, inside a sample.
        for (uint64_t offset = 0; offset <= 40; offset += offset < 36 ? 1 : 4) {
          for (uint64_t shortBy : {uint64_t{0}, uint64_t{3}, streamBytes - offset - 37}) {
            const uint64_t count = streamBytes - offset - shortBy;
            for (size_t alignment = 0; alignment < 64; ++alignment) {
              alignas(64) uint8_t out[64 + 4096 + 64];
              std::memset(out, 0xA5, sizeof out);
              uint8_t* const at = out + 64 + alignment;
              wrapper.copyData(count, offset, at);
              const auto where = [&] {
                return body.name + " scale " + std::to_string(scale) + (withQ ? " with Q" : " no Q") +
                       " offset " + std::to_string(offset) + " count " + std::to_string(count) + " alignment " +
                       std::to_string(alignment);
              };
              if (std::memcmp(at, expected.data() + offset, count) != 0) {
                for (uint64_t b = 0; b < count; ++b) {
                  const uint64_t value = (offset + b) / 2;
                  const float source = value % 2 == 0 ? in[value / 2] : quadrature[value / 2];
                  ASSERT_EQ(at[b], expected[offset + b])
                      << where() << " byte " << offset + b << " value " << source << " ("
                      << std::bit_cast<uint32_t>(source) << ")";
                }
              }
              ASSERT_EQ(0, std::memcmp(out, guard.data(), 64 + alignment)) << where();
              ASSERT_EQ(0, std::memcmp(at + count, guard.data(), sizeof out - 64 - alignment - count)) << where();
            }
          }
        }
      }
    }
  }
}

// Truncation does not follow the rounding mode: the separate float arrays
// convert alike in every mode at both levels, with either loop.
TEST(ConversionKernels, SeparateFloatsTruncateInEveryRoundingMode) {
  const int saved = std::fegetround();
  for (int mode : {FE_TONEAREST, FE_UPWARD, FE_DOWNWARD, FE_TOWARDZERO}) {
    for (const Body& body : separateFloatBodies()) {
      const NarrowLoop loop(body.narrow);
      std::fesetround(mode);
      const std::vector<int16_t> values =
          convertAligned(SourceKind::kNonInterleavedFloat, body.word, -1.25, 2.0);  // -2.5
      std::fesetround(saved);
      for (int16_t v : values) ASSERT_EQ(v, -2) << body.name << " mode " << mode;
    }
  }
}

TEST(DataWrappers, CopyOnlyAndNotSupportedForDirectBytes) {
  const double in[4] = {1, 2, 3, 4};
  const int16_t ints[4] = {1, 2, 3, 4};
  wgenhal::ScaledDataWrapperCopyNonInterleaved_DBL separate(CpuFeatures(0), in, nullptr, 4, 1.0);
  wgenhal::UnscaledDataWrapperCopyInterleaved unscaled(CpuFeatures(0), ints, 2);
  EXPECT_EQ(separate.getNumberOfSamples(), 4u);
  EXPECT_EQ(unscaled.getNumberOfSamples(), 2u);
  const std::pair<const vqwgen::DataWrapperInterface*, const char*> wrappers[] = {
      {&separate, "WGenHALImpl/ScaledDataWrapperCopyNonInterleaved_DBL"},
      {&unscaled, "WGenHALImpl/UnscaledDataWrapperCopyInterleaved"}};
  for (const auto& [wrapper, file] : wrappers) {
    EXPECT_TRUE(wrapper->needDataCopy());
    try {
      wrapper->getBufferPtr(0);
      ADD_FAILURE() << "no failure";
    } catch (const vqerr::ExceptionBase& error) {
      EXPECT_EQ(error.status.code, vqerr::vqapalerr_featureUnsupported);
      EXPECT_NE(std::string(error.status.text()).find("\"getBufferPtr\":\"Unsupported when needDataCopy is only true.\""),
                std::string::npos)
          << error.status.text();
      EXPECT_NE(std::string(error.status.text()).find(std::string("\"file\":\"") + file + "\""), std::string::npos)
          << error.status.text();
    }
  }
}

TEST(DataWrappers, KernelLevelFollowsTheFeatureWord) {
  struct Case {
    uint16_t word;
    KernelLevel level;
  };
  const Case cases[] = {
      {0, KernelLevel::kScalar},
      {CpuFeatures::kAvx2 | CpuFeatures::kOsXsave, KernelLevel::kScalar},  // the system does not save YMM
      {CpuFeatures::kAvx2Mask, KernelLevel::kAvx2},
      {CpuFeatures::kAvx2Mask | CpuFeatures::kAvx512F | CpuFeatures::kAvx512BW | CpuFeatures::kOsSavesZmm,
       KernelLevel::kAvx2},  // two variants only: AVX-512 is not used
  };
  const double data[2] = {};
  for (const Case& c : cases) {
    EXPECT_EQ(wgenhal::ScaledDataWrapperCopyInterleaved_DBL(CpuFeatures(c.word), data, 1, 1.0).kernelLevel(), c.level)
        << c.word;
  }
  // The separate float arrays' kernels both align and split as (4, 3, 2);
  // the AVX2 one has a vector body of its own.
  const wgenhal::CopyKernel& floats = wgenhal::copyKernel(SourceKind::kNonInterleavedFloat, KernelLevel::kAvx2);
  const wgenhal::CopyKernel& scalar = wgenhal::copyKernel(SourceKind::kNonInterleavedFloat, KernelLevel::kScalar);
  for (const wgenhal::CopyKernel* kernel : {&floats, &scalar}) {
    EXPECT_EQ(kernel->alignmentBase, 4u);
    EXPECT_EQ(kernel->alignmentMask, 3u);
    EXPECT_EQ(kernel->blockShift, 2u);
  }
  EXPECT_NE(floats.block, scalar.block);
  EXPECT_EQ(wgenhal::ScaledDataWrapperCopyNonInterleaved_Float(CpuFeatures(CpuFeatures::kAvx2Mask), nullptr, nullptr,
                                                               0, 1.0)
                .kernelLevel(),
            KernelLevel::kAvx2);
}

uint64_t gXcr0 = 0;
int gXcr0Reads = 0;
uint64_t fakeXcr0() {
  ++gXcr0Reads;
  return gXcr0;
}

TEST(CpuFeatures, DecodesCpuidAndReadsXcr0OnlyWithAvxAndOsxsave) {
  struct Case {
    uint32_t ecx, edx, ebx;
    uint64_t xcr0;
    uint16_t word;
    int reads;
  };
  const uint32_t avxAndXsave = (1u << 28) | (1u << 27);
  const Case cases[] = {
      {0, (1u << 25) | (1u << 26), 0, 0x6, 0x3, 0},                      // SSE, SSE2
      {1u | (1u << 9) | (1u << 19) | (1u << 20), 0, 0, 0x6, 0x3C, 0},    // SSE3 to SSE4.2
      {1u << 28, 0, 1u << 5, 0x6, 0x0C0, 0},                             // AVX, AVX2, no OSXSAVE: no XCR0
      {avxAndXsave, 0, 1u << 5, 0x2, 0x4C0, 1},                          // YMM state not saved
      {avxAndXsave, 0, 1u << 5, 0x6, 0xCC0, 1},                          // AVX2 usable
      {avxAndXsave, 0, (1u << 5) | (1u << 16) | (1u << 30), 0xE6, 0x1FC0, 1},  // AVX-512 usable
      {avxAndXsave, 0, (1u << 16) | (1u << 30), 0x66, 0xF40, 1},         // ZMM state not saved
  };
  for (const Case& c : cases) {
    gXcr0 = c.xcr0;
    gXcr0Reads = 0;
    EXPECT_EQ(CpuFeatures::decode(c.ecx, c.edx, c.ebx, &fakeXcr0), c.word) << std::hex << c.word;
    EXPECT_EQ(gXcr0Reads, c.reads);
  }
  EXPECT_EQ(CpuFeatures(0x0C80).isAvx2Usable(), true);
  EXPECT_EQ(CpuFeatures(0x0C00).isAvx2Usable(), false);
}

}  // namespace
