/*
 * Gives the transceiver wrapper its filter lookup: setFilters hands sendFilters a function that
 * maps each filter value through the table of the wrapper's path and refuses an unknown path or
 * value.
 */
#include "rfconfig/RFConfigHALImpl/RFConfigV1ProxyWrapper.h"

#include "rfconfig/common/ConfigRecords.h"

namespace RFConfigV1 {

namespace {

// Filter value to hardware filter code, per RF path.
constexpr vqconfig::FilterCode kPath0Filters[] = {
    {56, 225},  {88, 229},  {100, 204}, {104, 236}, {108, 220}, {112, 212}, {116, 244},
    {117, 108}, {118, 172}, {119, 44},  {120, 227}, {152, 228}, {184, 226}, {216, 230},
};
constexpr vqconfig::FilterCode kPath1Filters[] = {
    {48, 241},  {80, 245},  {100, 204}, {104, 236}, {105, 84},  {106, 148}, {107, 20},
    {108, 220}, {112, 243}, {116, 228}, {120, 212}, {144, 244}, {176, 242}, {208, 246},
};

uint32_t pathFilterCode(uint32_t pathIndex, uint32_t value) {
  const vqconfig::FilterTable tables[] = {kPath0Filters, kPath1Filters};
  // Only path indices 0 and 1 have a table; any other index is refused.
  if (pathIndex >= std::size(tables)) {
    vqconfig::refuseKernelParameter();
  }
  const auto code = vqconfig::filterCode(tables[pathIndex], value);
  // A value missing from the path's table is refused; for example, 56 is listed for path 0 but not
  // for path 1.
  if (!code) {
    vqconfig::refuseKernelParameter();
  }
  return *code;
}

}  // namespace

RFConfigV1ProxyWrapper::~RFConfigV1ProxyWrapper() = default;

void RFConfigV1ProxyWrapper::setFilters(const RFConfigItem* items, uint32_t count) {
  sendFilters(items, count, &pathFilterCode);
}

}  // namespace RFConfigV1
