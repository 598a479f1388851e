#include "framework/InternalPluginFactory.h"

std::unique_ptr<InternalPlugin> createInternalPlugin(int type)
{
    switch (type)
    {
        // One case per internal effect, e.g.
        //   case 40: return std::make_unique<CompressorProcessor>();
        default:
            break;
    }
    return nullptr;
}

bool isInternalPluginType(int type)
{
    return createInternalPlugin(type) != nullptr;
}
