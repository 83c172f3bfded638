#include "caldata/CalDataC/IqDcOffsetScalarCalDataStructure.h"

#include <utility>

#include "caldata/CalDataC/RecordCodec.h"

CALDATA_DEFINE_RECORD(CalDataC::IqDcOffsetScalarCalDataStructure)

namespace CalDataC {

namespace {

constexpr uint8_t kElevenValueVersion = 2;
constexpr uint64_t kElevenValues = 11;

using Elements = std::vector<IqDcOffsetScalarCalDataStructure::Element>;

// Version 2: each element a list of values and entries of 11 values, which
// become the first 11 of an entry's 13. Counts are sized as every array's
// are (sizable()); an entry at which the input ends keeps the values read
// before it, the rest 0. Read into an empty list: what the input does not
// reach stays empty or 0.
void readElevenValueElements(Elements& elements, tDataReader& reader, tStatus& status) {
  const uint32_t count = reader.readU32(status);
  if (stopped(status) || !reader.sizable(count, 8, sizeof(IqDcOffsetScalarCalDataStructure::Element), status)) {
    return;
  }
  elements.resize(count);
  for (IqDcOffsetScalarCalDataStructure::Element& element : elements) {
    if (stopped(status)) {
      return;
    }
    CodecFor<std::vector<double>>::read(element.axis, reader, status);
    const uint32_t entries = reader.readU32(status);
    if (stopped(status) || !reader.sizable(entries, kElevenValues * sizeof(double),
                                           sizeof(IqDcOffsetScalarCalDataStructure::Entry), status)) {
      return;
    }
    element.entries.resize(entries);
    for (IqDcOffsetScalarCalDataStructure::Entry& entry : element.entries) {
      if (stopped(status)) {
        return;
      }
      double v[kElevenValues] = {};
      for (double& value : v) {
        value = reader.readF64(status);
      }
      entry.value = v[0];
      entry.values = IqDcOffsetScalarCalDataStructure::Twelve{v[1], v[2], v[3], v[4], v[5], v[6],
                                                              v[7], v[8], v[9], v[10], 0.0, 0.0};
    }
  }
}

}  // namespace

void IqDcOffsetScalarCalDataStructure::ElementsField::read(IqDcOffsetScalarCalDataStructure& owner,
                                                           tDataReader& reader, tStatus& status) const {
  if (status.isError()) {
    return;
  }
  if (owner.header.version == kElevenValueVersion) {
    // The version-2 list is read on its own and then replaces the elements
    // whole, also when the input ended before or inside it: nothing of an
    // earlier read is left behind.
    Elements converted;
    readElevenValueElements(converted, reader, status);
    owner.*member = std::move(converted);
  } else if (!stopped(status)) {
    CodecFor<Elements>::read(owner.*member, reader, status);
  }
}

void IqDcOffsetScalarCalDataStructure::ElementsField::write(const IqDcOffsetScalarCalDataStructure& owner,
                                                            tDataWriter& writer, tStatus& status) const {
  CodecFor<Elements>::write(owner.*member, writer, status);
}

}  // namespace CalDataC
