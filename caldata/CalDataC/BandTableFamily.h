// The shape shared by the wideband equalizer measurement table and the IQ
// impairments configuration table: a 16-bit value and a table of bands,
// each band three words, its settings, its measurement and filter
// parameters and its response. Names gives the class names and the version
// of one family; the settings, measurement and response records are the
// family's own.
#pragma once
#include <cstdint>
#include <vector>

#include "caldata/CalDataC/PlainElements.h"
#include "caldata/CalDataC/iCalData.h"

namespace CalDataC {

// {f64, i32, f64}: one filter description.
struct FilterDescription {
  double first = 0;
  int32_t order = 0;
  double second = 0;

  static constexpr auto describe() noexcept {
    return fields(&FilterDescription::first, &FilterDescription::order, &FilterDescription::second);
  }
};

// {f64, f64, {f64[], f64[]}}: a cell of a response grid.
struct BandResponseEntry {
  double first = 0;
  double second = 0;
  DoubleListPair lists;

  static constexpr auto describe() noexcept {
    return fields(&BandResponseEntry::first, &BandResponseEntry::second, &BandResponseEntry::lists);
  }
};

template <class Names>
struct BandFilterParameters : Record<BandFilterParameters<Names>> {
  static constexpr const char* kClassName = Names::kFilterParameters;

  double value = 0;
  FilterDescription first;
  FilterDescription second;

  static constexpr auto describe() noexcept {
    return fields(&BandFilterParameters::value, &BandFilterParameters::first, &BandFilterParameters::second);
  }
};

template <class Names>
struct BandQCorrections : Record<BandQCorrections<Names>> {
  static constexpr const char* kClassName = Names::kQCorrections;

  double first = 0;
  double second = 0;
  double third = 0;

  static constexpr auto describe() noexcept {
    return fields(&BandQCorrections::first, &BandQCorrections::second, &BandQCorrections::third);
  }
};

template <class Names, class SettingsT, class MeasurementT, class ResponseT>
struct BandOfTable : Record<BandOfTable<Names, SettingsT, MeasurementT, ResponseT>> {
  static constexpr const char* kClassName = Names::kBand;

  uint32_t first = 0;
  uint32_t second = 0;
  uint32_t third = 0;
  std::vector<SettingsT> settings;
  MeasurementT measurement;
  BandFilterParameters<Names> filter;
  ResponseT response;

  static constexpr auto describe() noexcept {
    return fields(&BandOfTable::first, &BandOfTable::second, &BandOfTable::third, &BandOfTable::settings,
                  &BandOfTable::measurement, &BandOfTable::filter, &BandOfTable::response);
  }
};

template <class Names, class BandT>
struct BandTable : Record<BandTable<Names, BandT>> {
  static constexpr const char* kClassName = Names::kTable;

  std::vector<BandT> bands;
  double value = 0;
  uint128 stamp{};

  static constexpr auto describe() noexcept {
    return fields(&BandTable::bands, &BandTable::value, &BandTable::stamp);
  }
};

template <class Names, class TableT>
struct BandTableRecord : TopLevelRecord<BandTableRecord<Names, TableT>> {
  static constexpr const char* kClassName = Names::kRecord;
  static constexpr Versions kVersions = onlyVersion(Names::kVersion);

  uint16_t value = 0;
  TableT table;

  // Names may give kValueZeroedWhenRefused = true: the value then reads as 0
  // when the read has stopped before it (a refused header, say).
  static constexpr auto describe() noexcept {
    if constexpr (requires { Names::kValueZeroedWhenRefused; }) {
      static_assert(Names::kValueZeroedWhenRefused);
      return fields(zeroedWhenStopped(&BandTableRecord::value), &BandTableRecord::table);
    } else {
      return fields(&BandTableRecord::value, &BandTableRecord::table);
    }
  }
};

}  // namespace CalDataC
