#pragma once
// Test seams of the settings files.
#include <string>

#include "platform/profile.h"

namespace platform {

void SetApplicationNameForTest(const std::string& name);

}  // namespace platform
