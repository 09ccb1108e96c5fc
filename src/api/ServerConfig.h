// The option text a server may send with a subscription, applied to the session settings.
#pragma once

#include "engine/CdnSettings.h"

namespace zeqnet {

// Applies `text` (the options language, conditions on "_os", "_osv", "_sdkv" and "_dev" of the
// session's table 0) to the settings of `context` (the session context as an engine context) and
// returns a copy of the result. Values out of range are logged and leave the setting unchanged.
zeqmcdn::CdnSettings ProcessConfigFromServer(void* context, const char* text);

}  // namespace zeqnet
