// In-process test types of the registry: known by their type identity only.
#pragma once
#include "caldata/CalDataC/iCalData.h"

namespace SdiDataServer_test {

class ConfigDataTestClass : public CalDataC::CalDataCNoSerialize {};
class ConfigDataTestClass2 : public ConfigDataTestClass {};

}  // namespace SdiDataServer_test
