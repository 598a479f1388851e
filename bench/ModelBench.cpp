#include "ModelBandBench.h"

// Every filter model at the two ends of the slope range, each channel's instance running its own
// mono block.
namespace
{
using namespace ovlin::bench::models;

const auto monoBlocks = [](Band& band, int len)
{
    band.left->processBlock(band.l.data(), len);
    band.right->processBlock(band.r.data(), len);
};

const bool registered = registerModelRows("", monoBlocks);
} // namespace
