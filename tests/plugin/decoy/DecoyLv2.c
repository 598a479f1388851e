/* Another maker's LV2 plug-in, as the plug-in tests find it installed beside ours: a stereo
   "analyser" that passes audio through and has one control, "Gain". Its URI sorts before ours, so
   a host that took the first plug-in it lists would load this one. */

#include <lv2/core/lv2.h>

#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#define DECOY_URI "http://other-maker.example/plugins/analyser"

typedef struct
{
    const float* in[2];
    float* out[2];
    const float* gain;
} Decoy;

static LV2_Handle instantiate(const LV2_Descriptor* descriptor, double rate, const char* bundle, const LV2_Feature* const* features)
{
    (void) descriptor;
    (void) rate;
    (void) bundle;
    (void) features;
    return (LV2_Handle) calloc(1, sizeof(Decoy));
}

static void connectPort(LV2_Handle instance, uint32_t port, void* data)
{
    Decoy* decoy = (Decoy*) instance;
    switch (port)
    {
        case 0:
            decoy->in[0] = (const float*) data;
            break;
        case 1:
            decoy->in[1] = (const float*) data;
            break;
        case 2:
            decoy->out[0] = (float*) data;
            break;
        case 3:
            decoy->out[1] = (float*) data;
            break;
        case 4:
            decoy->gain = (const float*) data;
            break;
        default:
            break;
    }
}

static void activate(LV2_Handle instance) { (void) instance; }

static void run(LV2_Handle instance, uint32_t numSamples)
{
    Decoy* decoy = (Decoy*) instance;
    const float gain = decoy->gain != NULL ? *decoy->gain : 1.0f;
    for (int ch = 0; ch < 2; ++ch)
    {
        if (decoy->in[ch] == NULL || decoy->out[ch] == NULL)
            continue;
        for (uint32_t i = 0; i < numSamples; ++i)
            decoy->out[ch][i] = gain * decoy->in[ch][i];
    }
}

static void deactivate(LV2_Handle instance) { (void) instance; }

static void cleanup(LV2_Handle instance) { free(instance); }

static const void* extensionData(const char* uri)
{
    (void) uri;
    return NULL;
}

static const LV2_Descriptor descriptor = {DECOY_URI, instantiate, connectPort, activate, run, deactivate, cleanup, extensionData};

LV2_SYMBOL_EXPORT const LV2_Descriptor* lv2_descriptor(uint32_t index)
{
    return index == 0 ? &descriptor : NULL;
}
