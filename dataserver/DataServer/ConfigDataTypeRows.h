// The parts of the configuration data type table, one per record family,
// each in a translation unit of its own (every row instantiates the typed
// item of its class, so the parts compile in parallel).
#pragma once
#include <span>

#include "dataserver/DataServer/ConfigDataUtilities.h"

namespace SdiDataServer {

std::span<const ConfigDataClassMapping::ClassRow> componentsTypeRows() noexcept;
std::span<const ConfigDataClassMapping::ClassRow> gainAndSynthesizerTypeRows() noexcept;
std::span<const ConfigDataClassMapping::ClassRow> powerAndTimingTypeRows() noexcept;
std::span<const ConfigDataClassMapping::ClassRow> equalizerTypeRows() noexcept;
std::span<const ConfigDataClassMapping::ClassRow> reflectometerTypeRows() noexcept;

}  // namespace SdiDataServer
