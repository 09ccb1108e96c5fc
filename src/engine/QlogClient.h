// The engine context's log service client lives with the rest of telemetry.
#pragma once

#include "telemetry/QlogClient.h"
