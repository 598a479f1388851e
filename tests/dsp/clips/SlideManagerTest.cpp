/*
 * Drives a SlideManager with hand-made voice pitches and notes and checks which voice glides to
 * which note. Most tests share one sequence: updateActiveVoices hands over the voices, noteOn and
 * noteOff collect notes while a window is open, and moveTimer ages that window until it closes at
 * 15 ms and the notes start. TestSynthOwner supplies the synthesiser, whose SineVoice objects
 * count starts and glides, so results can be read from getGlideAssignments and from the voices.
 * The breadth gate is queried alone, without a synthesiser.
 */
#include "dsp/clips/SlideManager.h"
#include "SynthTestSupport.h"
#include "common/RealtimeAudit.h"

#include <gtest/gtest.h>

using namespace ovlin::test::clips;

namespace
{
// The note ID is overwritten so that a test can name the same note later in noteOff; it is cut to
// 16 bits, so ids must stay within 0..65535.
juce::MPENote noteAt(int number, int id)
{
    juce::MPENote n(1, number, juce::MPEValue::from7BitInt(100), juce::MPEValue::centreValue(), juce::MPEValue::centreValue(), juce::MPEValue::centreValue());
    n.noteID = (juce::uint16) id;
    return n;
}

std::vector<SlideManager::VoiceState> voicesAt(std::initializer_list<float> pitches)
{
    std::vector<SlideManager::VoiceState> v;
    int i = 0;
    for (float p : pitches)
        v.push_back({i++, p, true});
    return v;
}
} // namespace

TEST(SlideManager, PairingsOfReleasingVoicesAndNewNotes)
{
    using Pairs = std::vector<std::pair<float, float>>; // (start pitch, target pitch) per assignment
    struct Case
    {
        std::vector<float> voices, notes;
        Pairs glides;
        std::vector<std::pair<int, int>> startedOnVoice; // (voice index, note) after the window
        const char* label;
    };
    // Glides are compared as an ordered list: the lowest pair comes first, then the highest, then
    // the inner ones. With voices 48, 60 and notes 50, 53, 55, 62 that gives 48 to 50, 60 to 62,
    // then 48 to 53 and 48 to 55.
    const Case cases[] = {
        {{60, 64}, {64, 67}, {{60, 67}}, {{1, 64}, {0, 67}}, "common tone restarts its voice, the rest glides"},
        {{48, 55, 60, 64}, {50, 57}, {{48, 50}, {64, 57}}, {{0, 50}, {3, 57}}, "more voices than notes: outer pairs, inner keep releasing"},
        {{48, 60}, {50, 53, 55, 62}, {{48, 50}, {60, 62}, {48, 53}, {48, 55}}, {{0, 55}, {1, 62}}, "more notes than voices: inner notes share the lowest voice"},
        {{60}, {62, 65, 69}, {{60, 62}, {60, 65}}, {{0, 65}}, "one voice: the last note gets none"},
        {{40, 50, 60, 70}, {41, 51, 61, 71}, {{40, 41}, {70, 71}, {50, 51}, {60, 61}}, {{0, 41}, {1, 51}, {2, 61}, {3, 71}}, "equal counts pair in order"},
    };
    for (const auto& c : cases)
    {
        TestSynthOwner owner((int) c.voices.size(), false);
        auto& slides = owner.slides;
        std::vector<SlideManager::VoiceState> states;
        for (size_t i = 0; i < c.voices.size(); ++i)
            states.push_back({(int) i, c.voices[i], true});
        slides.updateActiveVoices(states);
        int id = 1;
        for (float n : c.notes)
            slides.noteOn(noteAt((int) n, id++));
        EXPECT_TRUE(slides.isCollecting());
        slides.moveTimer(10.0f);
        for (int v = 0; v < (int) c.voices.size(); ++v)
            EXPECT_EQ(owner.voice(v).starts, 0) << c.label;
        slides.moveTimer(5.0f); // 15 ms: the window closes
        EXPECT_FALSE(slides.isCollecting());

        Pairs glides;
        for (const auto& a : slides.getGlideAssignments())
            glides.emplace_back(a.startPitch, a.targetPitch);
        EXPECT_EQ(glides, c.glides) << c.label;
        // A voice given several notes keeps only the last in startedNote, which is why voice 0
        // ends on 55 after taking 50, 53 and 55.
        for (auto [voice, note] : c.startedOnVoice)
            EXPECT_EQ(owner.voice(voice).startedNote, note) << c.label << " voice " << voice;
    }
}

TEST(SlideManager, NotesReleasedInsideTheWindowNeverStart)
{
    TestSynthOwner owner(2, false);
    owner.slides.updateActiveVoices(voicesAt({60, 64}));
    owner.slides.noteOn(noteAt(67, 5));
    owner.slides.noteOff(5);
    owner.slides.moveTimer(15.0f);
    EXPECT_EQ(owner.voice(0).starts + owner.voice(1).starts, 0);
    EXPECT_FALSE(owner.slides.isCollecting());

    // The released ids are forgotten with the window: the same id may start in the next one.
    owner.slides.noteOn(noteAt(67, 5));
    // The voices are not handed over again: the pitches given before the first window still serve
    // this one, so 67 glides from voice 0.
    owner.slides.moveTimer(20.0f);
    EXPECT_EQ(owner.voice(0).startedNote, 67);
    EXPECT_EQ(owner.voice(0).glides, 1);
}

TEST(SlideManager, BreadthGate)
{
    SlideManager s;
    struct Case
    {
        std::vector<float> voices, notes;
        bool open;
    };
    // The gate compares spans. Voices 60..72 span 12: notes spanning 36 pass and 37 do not. A much
    // narrower chord is refused too (60 against 1), while an empty side leaves the gate open.
    for (const auto& c : {Case{{60, 72}, {40, 76}, true}, Case{{60, 72}, {40, 77}, false}, Case{{}, {40, 90}, true}, Case{{60}, {}, true}, Case{{30, 90}, {60, 61}, false}})
    {
        std::vector<SlideManager::VoiceState> v;
        for (float p : c.voices)
            v.push_back({0, p, true});
        std::vector<SlideManager::IncomingNote> n;
        for (float p : c.notes)
            n.push_back({noteAt((int) p, 1), p});
        EXPECT_EQ(s.checkBreadthGate(v, n), c.open);
    }
}

TEST(SlideManager, CollectingAndPairingAllocateAndWaitForNothing)
{
    if (!rtaudit::available())
        GTEST_SKIP() << "the real-time audit needs the allocator, which this build's sanitiser owns";
    // The owner and the states are built before the audit begins, because creating voices and
    // filling a vector allocate.
    TestSynthOwner owner(8, false);
    const auto states = voicesAt({48, 52, 55, 60, 64, 67, 71, 74});
    const auto counted = rtaudit::audit([&]
                                        {
        for (int round = 0; round < 20; ++round)
        {
            owner.slides.updateActiveVoices(states);
            for (int i = 0; i < 6; ++i)
                owner.slides.noteOn(noteAt(50 + 3 * i + round % 5, 100 + i));
            owner.slides.noteOff(101);
            // No note carries this id, so the path of an unmatched release is audited as well.
            owner.slides.noteOff(60000);
            owner.slides.moveTimer(8.0f);
            // Two steps of 8 ms make 16 ms, so every round closes its window and runs the pairing.
            owner.slides.moveTimer(8.0f);
        } });
    EXPECT_TRUE(counted.clean()) << rtaudit::describe(counted);
}
