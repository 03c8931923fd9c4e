// The Wayland window file's implementation of the platform seam, as the table linux_main.cpp
// chooses from.
#pragma once

#include "app/platform.h"

extern const PlatformTable kWaylandPlatform;
