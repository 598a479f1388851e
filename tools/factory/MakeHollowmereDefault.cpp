// Writes the impulse-response reverb's factory content into a folder of the build: its default
// impulse (a mono, 48 kHz, 24-bit WAV of seeded, band-shaped, decaying noise behind a few early
// reflections), the default preset that names that impulse as its asset, and the C++ source and
// header that embed both files' bytes in the binary (OvlinFactoryContent.h/.cpp).
//
//   make_hollowmere_default <folder>
//
// Everything here is computed: the same build always writes the same bytes. No library is used, so
// the tool builds before anything else.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

namespace
{
constexpr int sampleRate = 48000;
constexpr double lengthSeconds = 1.8;
// The diffuse tail's decay to -60 dB, and where it rises out of the early part.
constexpr double rt60Seconds = 1.6;
constexpr double tailOnsetSeconds = 0.008, tailFullSeconds = 0.045;
constexpr double fadeOutSeconds = 0.12;
// High frequencies die sooner than low ones: the tail's low-pass glides down over its length.
constexpr double lowPassStartHz = 9000.0, lowPassEndHz = 1800.0;
constexpr double highPassHz = 120.0;
constexpr double peakLevel = 0.89; // -1 dBFS
constexpr std::uint64_t seed = 0x5eed0f4a11ULL;

// The link the preset's asset names, on the product's own service; its local file is the download
// cache's path below, where the product puts the embedded impulse when that file is missing.
constexpr const char* impulseLink = "https://api.quenmoor.example/API/Media/1/Hollowmere/Default.wav";
constexpr const char* impulseCachePath = "API/Media/1/Hollowmere/Default.wav";

struct Noise
{
    std::uint64_t state;
    // xorshift64*: the same numbers on every platform and standard library.
    double next()
    {
        state ^= state >> 12;
        state ^= state << 25;
        state ^= state >> 27;
        const std::uint64_t r = state * 0x2545F4914F6CDD1DULL;
        return (double) (r >> 11) * (1.0 / 9007199254740992.0) * 2.0 - 1.0;
    }
};

constexpr double pi = 3.14159265358979323846;

std::vector<double> makeImpulse()
{
    const int length = (int) (lengthSeconds * sampleRate);
    std::vector<double> h((size_t) length, 0.0);
    Noise noise{seed};

    // Diffuse tail: noise, band-shaped by a high-pass and a gliding one-pole low-pass, under an
    // exponential decay that fades in after the first reflections.
    const double hpCoeff = std::exp(-2.0 * pi * highPassHz / sampleRate);
    double hpIn = 0.0, hpOut = 0.0, lp = 0.0;
    for (int i = 0; i < length; ++i)
    {
        const double t = (double) i / sampleRate;
        const double x = noise.next();
        hpOut = hpCoeff * (hpOut + x - hpIn);
        hpIn = x;
        const double cutoff = lowPassStartHz * std::pow(lowPassEndHz / lowPassStartHz, t / lengthSeconds);
        const double a = 1.0 - std::exp(-2.0 * pi * cutoff / sampleRate);
        lp += a * (hpOut - lp);

        double onset = 0.0;
        if (t >= tailFullSeconds)
            onset = 1.0;
        else if (t > tailOnsetSeconds)
            onset = 0.5 - 0.5 * std::cos(pi * (t - tailOnsetSeconds) / (tailFullSeconds - tailOnsetSeconds));
        const double decay = std::exp(-6.907755 * t / rt60Seconds);
        h[(size_t) i] = 0.6 * lp * onset * decay;
    }

    // Early part: a handful of discrete reflections over the first 70 ms, each a little quieter.
    const double reflectionMs[] = {2.9, 7.3, 11.8, 17.1, 23.6, 31.2, 40.4, 52.7, 66.1};
    double gain = 0.9;
    for (double ms : reflectionMs)
    {
        const int at = (int) (ms * 0.001 * sampleRate);
        const double sign = noise.next() < 0.0 ? -1.0 : 1.0;
        h[(size_t) at] += sign * gain;
        h[(size_t) at + 1] += sign * gain * 0.35;
        gain *= 0.82;
    }

    // The end fades to nothing, so the file stops without a step.
    const int fade = (int) (fadeOutSeconds * sampleRate);
    for (int i = 0; i < fade; ++i)
        h[(size_t) (length - fade + i)] *= 0.5 + 0.5 * std::cos(pi * (double) i / fade);

    double peak = 0.0;
    for (double v : h)
        peak = std::max(peak, std::abs(v));
    for (auto& v : h)
        v *= peakLevel / peak;
    return h;
}

void put16(std::string& out, unsigned v)
{
    out.push_back((char) (v & 0xff));
    out.push_back((char) ((v >> 8) & 0xff));
}

void put32(std::string& out, std::uint32_t v)
{
    put16(out, v & 0xffff);
    put16(out, v >> 16);
}

std::string wavBytes(const std::vector<double>& h)
{
    constexpr unsigned channels = 1, bytesPerSample = 3;
    const auto dataBytes = (std::uint32_t)(h.size() * bytesPerSample);
    std::string out;
    out += "RIFF";
    put32(out, 36 + dataBytes);
    out += "WAVEfmt ";
    put32(out, 16);
    put16(out, 1); // PCM
    put16(out, channels);
    put32(out, sampleRate);
    put32(out, sampleRate * channels * bytesPerSample);
    put16(out, channels * bytesPerSample);
    put16(out, 8 * bytesPerSample);
    out += "data";
    put32(out, dataBytes);
    for (double v : h)
    {
        const double scaled = std::round(v * 8388607.0);
        const auto s = (std::int32_t) std::max(-8388608.0, std::min(8388607.0, scaled));
        const auto u = (std::uint32_t) s;
        out.push_back((char) (u & 0xff));
        out.push_back((char) ((u >> 8) & 0xff));
        out.push_back((char) ((u >> 16) & 0xff));
    }
    return out;
}

// The preset in the product's preset format (an XML state tree). It names the impulse as its asset
// and sets no parameter: loading it leaves the knobs where the new reverb has them.
std::string presetText()
{
    std::string text;
    text += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n\n";
    text += "<pluginState version=\"1\" plugType=\"39\" plugName=\"Hollowmere\" loaded_preset=\"Default\">\n";
    text += "  <meta name=\"Default\" preset_name=\"Default\" product_name=\"Hollowmere\" pack=\"Factory\">\n";
    text += "    <asset filename=\"Default.wav\" download_link=\"";
    text += impulseLink;
    text += "\"/>\n";
    text += "  </meta>\n";
    text += "  <scene/>\n";
    text += "</pluginState>\n";
    return text;
}

// Written beside the target and renamed over it, so a build never leaves half a file.
bool writeAtomically(const std::string& path, const std::string& bytes)
{
    const auto temporary = path + ".partial";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), (std::streamsize) bytes.size());
        out.flush();
        if (!out)
            return false;
    }
    if (std::rename(temporary.c_str(), path.c_str()) != 0)
    {
        std::remove(temporary.c_str());
        return false;
    }
    return true;
}

std::string byteArray(const char* name, const std::string& bytes)
{
    std::string out = "extern const unsigned char " + std::string(name) + "[] = {";
    char hex[8];
    for (size_t i = 0; i < bytes.size(); ++i)
    {
        if (i % 24 == 0)
            out += "\n    ";
        std::snprintf(hex, sizeof hex, "%u,", (unsigned) (unsigned char) bytes[i]);
        out += hex;
    }
    out += "0};\nextern const int " + std::string(name) + "Size = " + std::to_string(bytes.size()) + ";\n";
    return out;
}

std::string headerText()
{
    std::string text;
    text += "#pragma once\n\n";
    text += "// Written by make_hollowmere_default: the factory content the binary carries.\n";
    text += "namespace OvlinFactoryContent\n{\n";
    text += "// The impulse-response reverb's default impulse (a WAV file) and the default preset (XML text)\n";
    text += "// that names it as its asset. Each array ends in one extra zero byte not counted in its size.\n";
    text += "extern const unsigned char hollowmereDefaultImpulse[];\nextern const int hollowmereDefaultImpulseSize;\n";
    text += "extern const unsigned char hollowmereDefaultPreset[];\nextern const int hollowmereDefaultPresetSize;\n";
    text += "// The preset's name, and where the link of its asset leads inside the download cache.\n";
    text += "inline constexpr const char* hollowmereDefaultPresetName = \"Default\";\n";
    text += "inline constexpr const char* hollowmereDefaultImpulseCachePath = \"" + std::string(impulseCachePath) + "\";\n";
    text += "inline constexpr const char* hollowmereDefaultImpulseLink = \"" + std::string(impulseLink) + "\";\n";
    text += "} // namespace OvlinFactoryContent\n";
    return text;
}

std::string sourceText(const std::string& impulse, const std::string& preset)
{
    std::string text;
    text += "// Written by make_hollowmere_default.\n#include \"OvlinFactoryContent.h\"\n\n";
    text += "namespace OvlinFactoryContent\n{\n";
    text += byteArray("hollowmereDefaultImpulse", impulse);
    text += byteArray("hollowmereDefaultPreset", preset);
    text += "} // namespace OvlinFactoryContent\n";
    return text;
}
} // namespace

int main(int argc, char** argv)
{
    if (argc != 2)
    {
        std::fprintf(stderr, "usage: %s <folder>\n", argv[0]);
        return 2;
    }
    const std::string folder = std::string(argv[1]) + "/";
    const auto impulse = wavBytes(makeImpulse());
    const auto preset = presetText();
    if (!writeAtomically(folder + "HollowmereDefault.wav", impulse) || !writeAtomically(folder + "HollowmereDefault.fx", preset) || !writeAtomically(folder + "OvlinFactoryContent.h", headerText()) || !writeAtomically(folder + "OvlinFactoryContent.cpp", sourceText(impulse, preset)))
    {
        std::fprintf(stderr, "could not write the factory content into %s\n", argv[1]);
        return 1;
    }
    return 0;
}
