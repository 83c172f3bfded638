/*
 * Defines the two platform interfaces' virtual destructors out of line.
 */
#include "platform/RFPlatImpl/RFPlatInterface.h"

namespace rfplat {

FlashInterface::~FlashInterface() = default;
RFPlatInterface::~RFPlatInterface() = default;

}  // namespace rfplat
