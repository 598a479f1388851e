#include "dsp/filters/ModelReferenceScenario.h"

#include "dsp/filters/SaturatedSVF.h"

#include <gtest/gtest.h>

#include <juce_core/juce_core.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>

// The nonlinear models are rewritten for speed; the rewrite must not change their sound. Their
// output over a fixed programme (every type, three slopes, four resonance and drive settings,
// ramps, rests and type changes) was recorded once from the straightforward implementation and
// is compared here sample by sample.
namespace
{
constexpr int numTolerances = FilterTopology::maxStages;
// Largest difference from the recording, relative to the RMS of the recorded case.
constexpr double maxDeviationDb = -80.0;

juce::File referenceFile() { return juce::File(OVLIN_TEST_DATA_DIR).getChildFile("model_reference.bin.gz"); }

struct Recording
{
    int model = 0;
    int caseIndex = 0;
    std::array<float, numTolerances> tolerance{};
    std::vector<float> samples;
};

std::unique_ptr<FilterTopology> makeRecordedModel(int number, const std::array<float, numTolerances>* tolerance, std::array<float, numTolerances>& drawn)
{
    auto model = createFilterTopology(number);
    drawn.fill(1.0f);
    // The saturated model detunes its stages by random tolerances: replay the recorded ones.
    if (auto* saturated = dynamic_cast<SaturatedSVF*>(model.get()))
        for (int i = 0; i < numTolerances; ++i)
        {
            if (tolerance != nullptr)
                saturated->setTolerance(i, (*tolerance)[(size_t) i]);
            drawn[(size_t) i] = saturated->getTolerance(i);
        }
    return model;
}

std::vector<Recording> readRecordings()
{
    std::vector<Recording> recordings;
    juce::FileInputStream file(referenceFile());
    if (!file.openedOk())
        return recordings;
    juce::GZIPDecompressorInputStream in(&file, false, juce::GZIPDecompressorInputStream::gzipFormat);
    const int count = in.readInt();
    for (int r = 0; r < count && !in.isExhausted(); ++r)
    {
        Recording rec;
        rec.model = in.readInt();
        rec.caseIndex = in.readInt();
        for (auto& t : rec.tolerance)
            t = in.readFloat();
        rec.samples.resize((size_t) in.readInt());
        for (auto& x : rec.samples)
            x = in.readFloat();
        recordings.push_back(std::move(rec));
    }
    return recordings;
}
} // namespace

// Not a check but the recorder: run by hand with --gtest_also_run_disabled_tests and
// OVLIN_WRITE_MODEL_REFERENCE naming the output file.
TEST(ModelReference, DISABLED_WriteTheRecording)
{
    const char* target = std::getenv("OVLIN_WRITE_MODEL_REFERENCE");
    ASSERT_NE(target, nullptr) << "set OVLIN_WRITE_MODEL_REFERENCE to the file to write";

    juce::MemoryOutputStream raw;
    raw.writeInt((int) (modelreference::recordedModels.size() * (size_t) modelreference::numCases));
    for (const int number : modelreference::recordedModels)
        for (int c = 0; c < modelreference::numCases; ++c)
        {
            std::array<float, numTolerances> drawn{};
            auto model = makeRecordedModel(number, nullptr, drawn);
            const auto out = modelreference::render(*model, c);
            raw.writeInt(number);
            raw.writeInt(c);
            for (const float t : drawn)
                raw.writeFloat(t);
            raw.writeInt((int) out.size());
            for (const float x : out)
                raw.writeFloat(x);
        }

    juce::MemoryOutputStream packed;
    {
        juce::GZIPCompressorOutputStream gz(packed, 9, juce::GZIPCompressorOutputStream::windowBitsGZIP);
        gz.write(raw.getData(), raw.getDataSize());
    }
    ASSERT_TRUE(juce::File(target).replaceWithData(packed.getData(), packed.getDataSize()));
}

// Every recorded model and case, sample by sample, within -80 dB of the case's signal level.
TEST(ModelReference, NonlinearModelsReproduceTheRecordedOutput)
{
    const auto recordings = readRecordings();
    ASSERT_EQ(recordings.size(), modelreference::recordedModels.size() * (size_t) modelreference::numCases) << referenceFile().getFullPathName();

    std::map<int, double> worstDb;
    for (const auto& rec : recordings)
    {
        std::array<float, numTolerances> drawn{};
        auto model = makeRecordedModel(rec.model, &rec.tolerance, drawn);
        const auto out = modelreference::render(*model, rec.caseIndex);
        ASSERT_EQ(out.size(), rec.samples.size());

        double sumSquares = 0.0;
        double maxDiff = 0.0;
        int worstIndex = 0;
        for (size_t i = 0; i < out.size(); ++i)
        {
            sumSquares += (double) rec.samples[i] * rec.samples[i];
            const double d = std::abs((double) out[i] - (double) rec.samples[i]);
            if (!(d <= maxDiff))
            {
                maxDiff = d;
                worstIndex = (int) i;
            }
        }
        const double level = std::max(std::sqrt(sumSquares / (double) out.size()), 1.0e-3);
        const double db = 20.0 * std::log10(std::max(maxDiff / level, 1.0e-12));
        auto& worst = worstDb.try_emplace(rec.model, -240.0).first->second;
        worst = std::max(worst, db);
        EXPECT_LE(db, maxDeviationDb) << "model " << rec.model << " case " << rec.caseIndex << " worst at sample " << worstIndex << " (segment "
                                      << worstIndex / (modelreference::rampSamples + modelreference::restSamples) << ")";
    }

    for (const auto& [model, db] : worstDb)
        std::printf("model %2d: worst deviation %.1f dB\n", model, db);
}
