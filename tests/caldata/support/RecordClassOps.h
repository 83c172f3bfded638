// Every described record class behind plain function pointers. Checks that
// run over all classes are written (and compiled) once against this table,
// not once per class; only the per-class parts below are made per class,
// in the support library's own sources.
#pragma once
#include <cstdint>
#include <memory>
#include <typeinfo>
#include <vector>

#include "caldata/CalDataC/iCalData.h"

namespace caldatatest {

class RecordSampler;

struct RecordClassOps {
  const char* name;
  bool topLevel;
  const std::type_info* type;
  // A fresh record of the class.
  std::unique_ptr<CalDataC::iCalData> (*make)();
  // Contents from the sampler that the stored form holds exactly.
  void (*fill)(CalDataC::iCalData& record, RecordSampler& sampler);
  // Whether every stored field is zero or empty, as in a fresh record.
  bool (*isZero)(const CalDataC::iCalData& record);
  // The record's status-passing field reader and writer.
  void (*readFields)(CalDataC::iCalData& record, sdiSerialization::tDataReader& reader, nVQAPALS100::tStatus& status);
  void (*writeFields)(const CalDataC::iCalData& record, sdiSerialization::tDataWriter& writer,
                      nVQAPALS100::tStatus& status);
};

// Every top-level class (the partition included), then every nested class,
// in the order of the class lists.
const std::vector<RecordClassOps>& everyRecordClass();

// A record of the class filled by RecordSampler(seed, maxCount).
std::unique_ptr<CalDataC::iCalData> sampledRecord(const RecordClassOps& ops, uint64_t seed, uint32_t maxCount);

}  // namespace caldatatest
