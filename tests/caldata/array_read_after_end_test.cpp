// An array read that starts once the input has ended (the status holds the
// end-of-data warning) leaves the array as it was, in every array form:
// byte blocks, bool[], the scalar arrays, arrays of strings, of plain
// elements, of nested records and of arrays. The same bytes read with a
// clear status replace the array, so every case would show a read that ran.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "caldata/CalDataC/PlainElements.h"
#include "caldata/CalDataC/RecordCodec.h"
#include "caldata/CalDataC/Uid.h"
#include "tests/caldata/Fixtures.h"

namespace {
namespace arrayafterend {

using caldatatest::Bytes;
using namespace CalDataC;
using sdiSerialization::kEndOfData;

using caldatatest::hexBytes;

// The stored form of a value: what an array holds, compared without an
// equality of its element type.
template <class T>
Bytes storedForm(const T& value) {
  tStatus status;
  sdihal::nVQAPAL000::tVector<char> output(64, status);
  tDataWriter writer(output);
  CodecFor<T>::write(value, writer, status);
  EXPECT_EQ(status.code, 0);
  return Bytes(output.begin(), output.end());
}

// Reads an array of the stored form over value, starting with the status
// code given; the status code after it.
template <class T>
int64_t readOver(T& value, const Bytes& stored, int64_t startCode) {
  tStatus status;
  status.code = startCode;
  tDataReader reader(stored.data(), stored.size());
  CodecFor<T>::read(value, reader, status);
  return status.code;
}

struct Case {
  const char* form;
  // Reads the stored array over the case's array, starting with the code;
  // the code after it and whether the array then writes as before.
  std::function<std::pair<int64_t, bool>(int64_t startCode)> read;
};

template <class T>
Case makeCase(const char* form, T before, const char* stored) {
  return {form, [before, stored](int64_t startCode) {
            T value = before;
            const int64_t code = readOver(value, hexBytes(stored), startCode);
            return std::make_pair(code, storedForm(value) == storedForm(before));
          }};
}

TEST(Codec, AnArrayReadStartedAtTheEndOfTheInputLeavesTheArrayUntouched) {
  const Case cases[] = {
      makeCase("bytes", Bytes{1, 2}, "00000001 09"),
      makeCase("bool[]", std::vector<bool>{true, false}, "00000001 00"),
      makeCase("int16[]", std::vector<int16_t>{1, -2}, "00000001 0009"),
      makeCase("uint32[]", std::vector<uint32_t>{1, 2}, "00000001 00000009"),
      makeCase("int32[]", std::vector<int32_t>{1, -2}, "00000001 00000009"),
      makeCase("float32[]", std::vector<float>{1.0f, 2.0f}, "00000001 41100000"),
      makeCase("float64[]", std::vector<double>{1.0, 2.0}, "00000001 4022000000000000"),
      makeCase("{float64, float64}[]", std::vector<DoublePair>{{1.0, 2.0}},
               "00000001 4022000000000000 4022000000000000"),
      makeCase("{float64[], float64[]}[]", std::vector<DoubleListPair>{{{1.0}, {2.0}}}, "00000001 00000000 00000000"),
      makeCase("string[]", std::vector<String>(2), "00000001 00000001 41"),
      makeCase("Uid[]", std::vector<Uid>{Uid(1, 2), Uid(3, 4)}, "00000001 000909"),
      makeCase("uint32[][]", std::vector<std::vector<uint32_t>>{{1, 2}}, "00000001 00000001 00000009"),
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.form);
    const auto [codeAfterEnd, keptAfterEnd] = c.read(kEndOfData);
    EXPECT_EQ(codeAfterEnd, kEndOfData);
    EXPECT_TRUE(keptAfterEnd) << "the array changed";
    const auto [code, kept] = c.read(0);
    EXPECT_EQ(code, 0);
    EXPECT_FALSE(kept) << "with a clear status the stored array replaces it";
  }
}

}  // namespace arrayafterend
}  // namespace
