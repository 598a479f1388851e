#include "ModelBandBench.h"

// The same band as the model rows, run the way CreativeFilter runs a stereo band whose controls
// rest: one processStereoBlock call for both channels (models without a paired path run their two
// mono blocks inside it), so the rows show what the paired path saves.
namespace
{
using namespace ovlin::bench::models;

const auto pairedBlock = [](Band& band, int len)
{ band.left->processStereoBlock(*band.right, band.l.data(), band.r.data(), len); };

const bool registered = registerModelRows("paired ", pairedBlock);
} // namespace
