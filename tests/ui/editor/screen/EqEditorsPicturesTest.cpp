// The picture sheet of the equaliser, swept-filter and XY pad editors, for a person to look at. The
// editors run on real effects fed with pink noise; it shows windows, so it runs on screen.
#include "common/PictureChecks.h"
#include "ui/editor/GraphicEQUI.h"
#include "ui/editor/MultiBandEQ_UI.h"
#include "ui/editor/SarnwickUI.h"
#include "ui/graphs/RunningEffect.h"
#include "ui/graphs/XY.h"

using namespace ovlin::test;
using namespace ovlin::test::pictures;

namespace
{
constexpr int cellW = 480, cellH = 280, labelH = 18, columns = 3;

class Sheet
{
public:
    explicit Sheet(int rows) : image(juce::Image::ARGB, columns * cellW, rows * (cellH + labelH), true) { juce::Graphics(image).fillAll(juce::Colour(0xff101214)); }

    // Adds the component's picture to the sheet and returns it, after the checks every cell gets:
    // drawn and not one flat colour, every label's whole text inside its box and the view.
    juce::Image add(const juce::String& label, juce::Component& c)
    {
        const auto picture = c.createComponentSnapshot(c.getLocalBounds(), true, 1.0f);
        SCOPED_TRACE(label);
        EXPECT_TRUE(isDrawn(picture, picture.getBounds(), 500));
        expectLabelsFit(c, picture);
        const int x = (count % columns) * cellW, y = (count / columns) * (cellH + labelH);
        juce::Graphics g(image);
        g.setColour(juce::Colours::white);
        g.setFont(13.0f);
        g.drawText(label, x + 4, y, cellW - 8, labelH, juce::Justification::centredLeft);
        const auto area = juce::Rectangle<int>(x + 4, y + labelH, cellW - 8, cellH - 4);
        const float scale = juce::jmin(1.0f, (float) area.getWidth() / (float) picture.getWidth(), (float) area.getHeight() / (float) picture.getHeight());
        g.drawImage(picture, juce::Rectangle<float>((float) area.getX(), (float) area.getY(), picture.getWidth() * scale, picture.getHeight() * scale), juce::RectanglePlacement::stretchToFit);
        ++count;
        return picture;
    }

    juce::Image image;
    int count = 0;
};

// Pixels of two same-sized pictures that differ by more than `tolerance` within `area`.
int differingIn(const juce::Image& a, const juce::Image& b, juce::Rectangle<int> area, int tolerance = 24)
{
    area = area.getIntersection(a.getBounds()).getIntersection(b.getBounds());
    int n = 0;
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            n += channelDistance(a.getPixelAt(x, y), b.getPixelAt(x, y)) > tolerance ? 1 : 0;
    return n;
}

int differingPixels(const juce::Image& a, const juce::Image& b) { return differingIn(a, b, a.getBounds().getUnion(b.getBounds())); }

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
    std::vector<juce::Image> pictures;
    for (const auto& m : {Model{linearSVF, "standard (LP)"}, Model{morphFilter, "Morph"}})
    {
        e.fx->setTopology(m.model);
        ASSERT_TRUE(e.waitBlocks(4));
        SarnwickUI editor(e.fx);
        ShownAt shown(editor, 720, 400);
        pump(1200);
        pictures.push_back(sheet.add(juce::String("swept filter 720 x 400, ") + m.name, editor));
        editor.setSize(699, 400);
        pump(600);
        const auto compact = sheet.add(juce::String("swept filter compact 699 x 400, ") + m.name, editor);
        // The compact layout is laid out anew, not the wide one cut off.
        EXPECT_GT(differingPixels(pictures.back().getClippedImage(compact.getBounds()), compact), 2000) << m.name;
    }

    // Each filter model draws an editor of its own.
    ASSERT_EQ(pictures.size(), 2u);
    EXPECT_GT(differingPixels(pictures[0], pictures[1]), 2000);

    {
        e.fx->setTopology(ladderFilter);
        FilterGraph graph(e.fx);
        ShownAt shown(graph, 480, 260);
        pump(300);
        graph.getModelPicker().setVisible(true);
        graph.getTypePicker().setVisible(true);
        pump(800);
        const auto picture = sheet.add("filter graph with its pickers shown", graph);
        EXPECT_TRUE(isDrawn(picture, boundsIn(graph, graph.getModelPicker()), 20)) << "model picker";
        EXPECT_TRUE(isDrawn(picture, boundsIn(graph, graph.getTypePicker()), 20)) << "type picker";
    }
    {
        XY pad;
        ShownAt shown(pad, 300, 200);
        pad.setXY(110.0f, 120.0f);
        pump(200);
        const auto idleHandle = pad.getHandlePosition().roundToInt();
        const auto idle = sheet.add("XY pad idle", pad);
        Mouse::down(pad, {200.0f, 60.0f});
        Mouse::send(pad, {230.0f, 50.0f}, leftDown);
        pump(150);
        const auto draggedHandle = pad.getHandlePosition().roundToInt();
        const auto dragged = sheet.add("XY pad while dragged", pad);
        Mouse::up(pad, {230.0f, 50.0f});
        // The handle is drawn where it is: the picture changes around the old and the new place.
        EXPECT_GT(idleHandle.getDistanceFrom(draggedHandle), 40) << idleHandle.toString() << " " << draggedHandle.toString();
        for (const auto& at : {idleHandle, draggedHandle})
            EXPECT_GT(differingIn(idle, dragged, juce::Rectangle<int>(24, 24).withCentre(at)), 20) << at.toString();
    }

    const auto file = uiPicturesFolder().getChildFile("eq-editors.png");
    ASSERT_TRUE(writePng(sheet.image, file));
    EXPECT_TRUE(file.existsAsFile());
}
