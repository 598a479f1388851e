// The picture sheet of the equaliser, swept-filter and XY pad editors, for a person to look at. The
// editors run on real effects fed with pink noise; it shows windows, so it runs on screen.
#include "ui/editor/GraphicEQUI.h"
#include "ui/editor/MultiBandEQ_UI.h"
#include "ui/editor/SarnwickUI.h"
#include "ui/graphs/RunningEffect.h"
#include "ui/graphs/XY.h"

using namespace ovlin::test;

namespace
{
constexpr int cellW = 480, cellH = 280, labelH = 18, columns = 3;

class Sheet
{
public:
    explicit Sheet(int rows) : image(juce::Image::ARGB, columns * cellW, rows * (cellH + labelH), true) { juce::Graphics(image).fillAll(juce::Colour(0xff101214)); }

    void add(const juce::String& label, juce::Component& c)
    {
        const auto picture = c.createComponentSnapshot(c.getLocalBounds(), true, 1.0f);
        const int x = (count % columns) * cellW, y = (count / columns) * (cellH + labelH);
        juce::Graphics g(image);
        g.setColour(juce::Colours::white);
        g.setFont(13.0f);
        g.drawText(label, x + 4, y, cellW - 8, labelH, juce::Justification::centredLeft);
        const auto area = juce::Rectangle<int>(x + 4, y + labelH, cellW - 8, cellH - 4);
        const float scale = juce::jmin(1.0f, (float) area.getWidth() / (float) picture.getWidth(), (float) area.getHeight() / (float) picture.getHeight());
        g.drawImage(picture, juce::Rectangle<float>((float) area.getX(), (float) area.getY(), picture.getWidth() * scale, picture.getHeight() * scale), juce::RectanglePlacement::stretchToFit);
        ++count;
    }

    juce::Image image;
    int count = 0;
};

const juce::ModifierKeys leftDown = juce::ModifierKeys().withFlags(juce::ModifierKeys::leftButtonModifier);
} // namespace

using EqEditorsPictures = GraphTest;

TEST_F(EqEditorsPictures, SheetOfTheEqualiserFilterAndPadEditors)
{
    Sheet sheet(4);

    {
        RunningEffect<GraphicEQProcessor> e(GraphicEQProcessor::typeId);
        GraphicEQUI editor(e.fx);
        ShownAt shown(editor, 450, 150);
        for (int j = 0; j < 31; ++j)
            e.fx->getMidiParam(j + 2)->updateValue(0.55f + 0.3f * std::sin((float) j / 31.0f * 6.0f), true, 0.0);
        pump(1500);
        sheet.add("graphic equaliser, 31 bands, painted curve, pink noise", editor);
    }
    {
        RunningEffect<MultiBandEQProcessor> e(MultiBandEQProcessor::typeId);
        MultiBandEQ_UI editor(e.fx);
        ShownAt shown(editor, 450, 250);
        pump(1500);
        sheet.add("multiband 450 x 250", editor);
    }

    RunningEffect<SarnwickProcessor> e(SarnwickProcessor::typeId);
    e.fx->setLFOEnabled(false);
    e.fx->getFilterParam(0)->setParamValue(1200.0f);
    e.fx->getFilterParam(1)->updateValue(0.7f, true, 0.0);
    struct Model
    {
        FilterTopologyType model;
        const char* name;
    };
    for (const auto& m : {Model{linearSVF, "standard (LP)"}, Model{morphFilter, "Morph"}})
    {
        e.fx->setTopology(m.model);
        ASSERT_TRUE(e.waitBlocks(4));
        SarnwickUI editor(e.fx);
        ShownAt shown(editor, 720, 400);
        pump(1200);
        sheet.add(juce::String("swept filter 720 x 400, ") + m.name, editor);
        editor.setSize(699, 400);
        pump(600);
        sheet.add(juce::String("swept filter compact 699 x 400, ") + m.name, editor);
    }

    {
        e.fx->setTopology(ladderFilter);
        FilterGraph graph(e.fx);
        ShownAt shown(graph, 480, 260);
        pump(300);
        graph.getModelPicker().setVisible(true);
        graph.getTypePicker().setVisible(true);
        pump(800);
        sheet.add("filter graph with its pickers shown", graph);
    }
    {
        XY pad;
        ShownAt shown(pad, 300, 200);
        pad.setXY(110.0f, 120.0f);
        pump(200);
        sheet.add("XY pad idle", pad);
        Mouse::down(pad, {200.0f, 60.0f});
        Mouse::send(pad, {230.0f, 50.0f}, leftDown);
        pump(150);
        sheet.add("XY pad while dragged", pad);
        Mouse::up(pad, {230.0f, 50.0f});
    }

    const auto file = uiPicturesFolder().getChildFile("eq-editors.png");
    ASSERT_TRUE(writePng(sheet.image, file));
    EXPECT_TRUE(file.existsAsFile());
}
