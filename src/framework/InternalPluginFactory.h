#pragma once

#include "framework/InternalPlugin.h"

#include <memory>

// Makes an internal effect from its type id (INTERNAL_PLUGIN_TYPE). Each effect joins the factory
// with one entry in the .cpp table when it is built; an unknown id gives null. The effect comes
// complete and shuts down first when it is deleted (makeInternalPlugin).
std::unique_ptr<InternalPlugin> createInternalPlugin(int type);

// True when createInternalPlugin(type) makes an effect.
bool isInternalPluginType(int type);
