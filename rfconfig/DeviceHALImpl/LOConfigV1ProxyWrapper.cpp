/*
 * Implements the own-LO wrapper's overrides. Both filter setters refuse a null or empty list, then
 * hand the items to the base class's sendFilters together with loFilterCode, which maps an LO
 * index and a filter value through that LO's table. waitUntilSettled ignores its arguments.
 */
#include "rfconfig/DeviceHALImpl/LOConfigV1ProxyWrapper.h"

#include <iterator>

#include "rfconfig/common/ConfigRecords.h"
#include "status/errors/Exception.h"

namespace LOConfigV1 {

namespace {

// Filter value to hardware filter code, per LO.
constexpr vqconfig::FilterCode kLO0Filters[] = {
    {5, 17}, {6, 18}, {7, 16}, {8, 23}, {12, 27}, {16, 7}, {20, 11}, {24, 15},
};
constexpr vqconfig::FilterCode kLO1Filters[] = {
    {7, 16}, {11, 20}, {15, 24}, {16, 7}, {17, 5}, {18, 6}, {23, 8}, {27, 12},
};

// LO index 0 or 1 picks kLO0Filters or kLO1Filters; any other index, or a value absent from the
// chosen table, is an invalid parameter.
uint32_t loFilterCode(uint32_t loIndex, uint32_t value) {
  const vqconfig::FilterTable tables[] = {kLO0Filters, kLO1Filters};
  if (loIndex >= std::size(tables)) {
    VQERR_THROW(vqapalerr_invalidParameter);
  }
  const auto code = vqconfig::filterCode(tables[loIndex], value);
  if (!code) {
    VQERR_THROW(vqapalerr_invalidParameter);
  }
  return *code;
}

void checkFilterItems(const LOConfigItem* items, uint32_t count) {
  if (items == nullptr || count == 0) {
    VQERR_THROW(vqapalerr_invalidParameter);
  }
}

}  // namespace

LOConfigV1ProxyWrapper::~LOConfigV1ProxyWrapper() = default;

void LOConfigV1ProxyWrapper::setFilters(const LOConfigItem* items, uint32_t count) {
  checkFilterItems(items, count);
  // No reservation pointer is passed here; setReservableFilters passes the address of its
  // reservation instead.
  sendFilters(items, count, nullptr, &loFilterCode);
}

void LOConfigV1ProxyWrapper::setReservableFilters(const LOConfigItem* items, uint32_t count, uint32_t reservation) {
  checkFilterItems(items, count);
  sendFilters(items, count, &reservation, &loFilterCode);
}

void LOConfigV1ProxyWrapper::waitUntilSettled(uint8_t /*selector*/, uint32_t /*timeLimitMs*/) {}

}  // namespace LOConfigV1
