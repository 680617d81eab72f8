// The profile side of the scripted runtime: profile manager, profile, codec
// catalogue, stream configuration and its views.
#pragma once

#include "object.h"

namespace scripted {

IWMProfileManager* make_profile_manager(ScriptedRuntime& runtime);

}  // namespace scripted
