// The library view: how it groups and orders the library, what a search shows, which branches stay
// open across rebuilds, when a library change rebuilds it, and its paints.
#include "LibraryViewTestSupport.h"
#include "library/LibraryReader.h"

using namespace ovlin::test;

namespace
{
juce::StringArray topLabels(LibraryView& view)
{
    return childLabels(view.getTree().getRootItem());
}
} // namespace

TEST_F(LibraryViewTest, SamplesAndTracksAreGroupedByArtistPerCategory)
{
    addSample("kick", "Ann");
    addSample("snare", "Ann");
    addSample("hat", "Bob");
    addSample("clap", "Ann");
    addSample("noise", "");
    addTrack("song", "Ann");
    LibraryView view(nullptr);

    auto* samples = childWithLabel(view.getTree().getRootItem(), "Samples");
    ASSERT_NE(samples, nullptr);
    const auto node = samples->getNode();
    ASSERT_EQ(node.getNumChildren(), 3) << "one artist node per artist, the empty artist included";
    const struct
    {
        const char* artist;
        const char* titles;
    } expected[] = {{"Ann", "kick,snare,clap"}, {"Bob", "hat"}, {"", "noise"}};
    for (const auto& e : expected)
    {
        const auto artist = node.getChildWithProperty("artist", e.artist);
        ASSERT_TRUE(artist.isValid()) << e.artist;
        EXPECT_EQ(artist.getType().toString(), "Artist");
        juce::StringArray titles;
        for (const auto& item : artist)
            titles.add(item["title"].toString());
        EXPECT_EQ(titles.joinIntoString(","), e.titles) << e.artist;
    }

    // The track's artist has a node of its own under Tracks.
    auto* tracks = childWithLabel(view.getTree().getRootItem(), "Tracks");
    ASSERT_NE(tracks, nullptr);
    ASSERT_EQ(tracks->getNode().getNumChildren(), 1);
    EXPECT_EQ(tracks->getNode().getChild(0)["artist"].toString(), "Ann");
    EXPECT_EQ(tracks->getNode().getChild(0).getChild(0)["title"].toString(), "song");

    // The display trees are copies: the library's own items keep their parents.
    EXPECT_EQ(library->samplesTree.getNumChildren(), 5);
    EXPECT_FALSE(node.getChild(0).getChild(0) == library->samplesTree.getChild(0));
}

TEST_F(LibraryViewTest, CategoriesPacksAndArtistsAreOrderedAsListed)
{
    LibraryViewEffect fx;
    addPreset(fx, "Zeta", "Warm");
    addPreset(fx, "Alpha", "Warm");
    addPreset(fx, "Lost", "");
    addPreset(fx, "Stray", juce::var());
    addPreset(fx, "Beta", "Bright");
    addSample("a", "first");
    addSample("b", "second");
    addSample("c", "third");
    addTrack("t", "first");
    addPlugin("Synth", true);
    addPlugin("Delay", false);
    addPlugin("Chorus", false);
    LibraryView view(&fx);

    const struct
    {
        const char* path; // labels from the top, "/" between levels
        const char* children;
    } table[] = {
        {"", "Presets,Effects,Tracks,Samples"},
        // "No Pack" has no name and comes first; the packs of the presets tree ("User" for the
        // preset with an empty pack) follow by name.
        {"Presets", "No Pack,Bright,User,Warm"},
        {"Presets/Warm", "Alpha,Zeta"},
        {"Presets/No Pack", "Lost,Stray"},
        // Nameless siblings: the first stays first, the others follow in reverse.
        {"Samples", "first,third,second"},
        // One instrument and two effects: no Instruments category, the effects by name.
        {"Effects", "Chorus,Delay"},
    };
    for (const auto& row : table)
    {
        juce::TreeViewItem* item = view.getTree().getRootItem();
        for (const auto& step : juce::StringArray::fromTokens(row.path, "/", ""))
            item = childWithLabel(item, step);
        ASSERT_NE(item, nullptr) << row.path;
        EXPECT_EQ(childLabels(item).joinIntoString(","), row.children) << row.path;
    }

    auto* effects = childWithLabel(view.getTree().getRootItem(), "Effects");
    const auto delay = dynamic_cast<LibraryTreeItem*>(effects->getSubItem(1))->getNode();
    EXPECT_EQ(delay.getType().toString(), "effect");
    EXPECT_TRUE(delay["identString"].toString().startsWith("VST3-Delay"));
    EXPECT_EQ(effects->getSubItem(1)->getDragSourceDescription().toString(), delay["identString"].toString());
    EXPECT_FALSE(effects->getSubItem(1)->mightContainSubItems());
}

TEST_F(LibraryViewTest, AViewWithoutProcessorOrContentShowsOnlyWhatThereIs)
{
    // Without processor, audio or plug-ins: empty Samples and Tracks and nothing else.
    LibraryView view(nullptr);
    EXPECT_EQ(topLabels(view).joinIntoString(","), "Samples,Tracks");
    view.showAudio = false;
    view.buildTreeView();
    EXPECT_TRUE(topLabels(view).isEmpty());
}

TEST_F(LibraryViewTest, SearchShowsMatchesWithTheirBranches)
{
    LibraryViewEffect fx;
    addPreset(fx, "Soft Keys", "Velvet Room");
    addPreset(fx, "Hard Keys", "Velvet Room");
    addPreset(fx, "Glassy", "Other");
    addSample("kick", "Ann");
    addSample("glass break", "Bob");
    LibraryView view(&fx);

    const struct
    {
        const char* text;
        const char* expected; // category>pack-or-artist:items; categories separated by "|"
    } table[] = {
        // Only the pack's name has it (in another case): the pack with all its presets.
        {"VELVET", "Presets>Velvet Room:Hard Keys,Soft Keys"},
        // Only one preset's name has it: its category and pack with only that preset.
        {"soft k", "Presets>Velvet Room:Soft Keys"},
        {"glass", "Presets>Other:Glassy|Samples>Bob:glass break"},
        {"nothing like it", ""},
    };
    for (const auto& row : table)
    {
        view.searchFor(row.text);
        auto* root = view.getTree().getRootItem();
        ASSERT_EQ(root, view.getSearchRootItem()) << row.text;
        juce::StringArray categories;
        for (int c = 0; c < root->getNumSubItems(); ++c)
        {
            auto* category = root->getSubItem(c);
            EXPECT_TRUE(category->isOpen()) << row.text;
            juce::String text = CustomTreeComponent(dynamic_cast<LibraryTreeItem*>(category)->getNode()).getLabel();
            for (int g = 0; g < category->getNumSubItems(); ++g)
            {
                auto* group = category->getSubItem(g);
                text << ">" << CustomTreeComponent(dynamic_cast<LibraryTreeItem*>(group)->getNode()).getLabel() << ":"
                     << childLabels(group).joinIntoString(",");
            }
            categories.add(text);
        }
        EXPECT_EQ(categories.joinIntoString("|"), row.expected) << row.text;
    }

    // An empty text shows the whole tree again; the library's trees were not touched.
    view.searchFor({});
    EXPECT_EQ(view.getTree().getRootItem(), view.getRootItem());
    EXPECT_EQ(library->samplesTree.getNumChildren(), 2);
    EXPECT_EQ(fx.presetsTree.getNumChildren(), 3);
}

TEST_F(LibraryViewTest, OpenBranchesStayOpenAcrossRebuildsWhenOwnershipChanges)
{
    LibraryViewEffect fx;
    addPreset(fx, "Alpha", "Warm");
    addPreset(fx, "Beta", "Cold");
    addSample("kick", "Ann");
    LibraryView view(&fx);

    auto* presets = childWithLabel(view.getTree().getRootItem(), "Presets");
    auto* warm = childWithLabel(presets, "Warm");
    ASSERT_NE(warm, nullptr);
    warm->setOpen(true);
    auto* oldRoot = view.getRootItem();

    fx.presetsTree.getChild(0).setProperty("owned", true, nullptr);
    view.refreshView();
    ASSERT_NE(view.getRootItem(), oldRoot) << "a refresh builds new items";

    presets = nullptr;
    auto* root = view.getTree().getRootItem();
    for (int i = 0; i < root->getNumSubItems(); ++i)
        if (CustomTreeComponent(dynamic_cast<LibraryTreeItem*>(root->getSubItem(i))->getNode()).getLabel() == "Presets")
            presets = dynamic_cast<LibraryTreeItem*>(root->getSubItem(i));
    ASSERT_NE(presets, nullptr);
    EXPECT_TRUE(presets->isOpen());
    LibraryTreeItem* warmAgain = nullptr;
    LibraryTreeItem* cold = nullptr;
    for (int i = 0; i < presets->getNumSubItems(); ++i)
    {
        auto* item = dynamic_cast<LibraryTreeItem*>(presets->getSubItem(i));
        if (item->getNode()["name"] == "Warm")
            warmAgain = item;
        if (item->getNode()["name"] == "Cold")
            cold = item;
    }
    ASSERT_NE(warmAgain, nullptr);
    EXPECT_TRUE(warmAgain->isOpen());
    ASSERT_NE(cold, nullptr);
    EXPECT_FALSE(cold->isOpen());
    EXPECT_TRUE((bool) dynamic_cast<LibraryTreeItem*>(warmAgain->getSubItem(0))->getNode()["owned"]);

    // Names leave ownership and the download link out, and keep everything else.
    juce::ValueTree a("Preset"), b("Preset");
    a.setProperty("name", "X", nullptr);
    b.setProperty("name", "X", nullptr);
    b.setProperty("owned", true, nullptr);
    b.setProperty("download_link", "https://example.invalid/x", nullptr);
    EXPECT_EQ(LibraryTreeItem(a).getUniqueName(), LibraryTreeItem(b).getUniqueName());
    EXPECT_EQ(LibraryTreeItem(a).getUniqueName(), "PresetX");
    b.setProperty("pack", "P", nullptr);
    EXPECT_NE(LibraryTreeItem(a).getUniqueName(), LibraryTreeItem(b).getUniqueName());
}

TEST_F(LibraryViewTest, LibraryChangesRebuildOnlyAViewOnScreen)
{
    LibraryView view(nullptr);
    view.setSize(300, 300);
    auto* first = view.getRootItem();

    // Hidden: a change of the library leaves the tree as it was.
    addSample("kick", "Ann");
    library->sendChangeMessage();
    pumpFor(50);
    EXPECT_EQ(view.getRootItem(), first);
    auto* samples = childWithLabel(view.getTree().getRootItem(), "Samples");
    ASSERT_NE(samples, nullptr);
    EXPECT_EQ(samples->getNode().getNumChildren(), 0);

    // On screen: the next change rebuilds.
    TestWindow window(view);
    ASSERT_TRUE(pumpUntil([&]
                          { return view.isShowing(); }));
    addSample("snare", "Bob");
    library->sendChangeMessage();
    ASSERT_TRUE(pumpUntil([&]
                          { return view.getRootItem() != first; }));
    samples = childWithLabel(view.getTree().getRootItem(), "Samples");
    ASSERT_NE(samples, nullptr);
    EXPECT_EQ(samples->getNode().getNumChildren(), 2);
    EXPECT_FALSE(view.isWaitingForLibrary());

    // While a mouse button is down over a row the rebuild waits (the row being dragged would
    // otherwise outlive its item); it follows once the button is up.
    samples->setOpen(true);
    pumpFor(20);
    auto rows = rowsBelow(view);
    ASSERT_FALSE(rows.isEmpty());
    auto* row = rows.getFirst();
    const auto pressed = juce::ModifierKeys().withFlags(juce::ModifierKeys::leftButtonModifier);
    Events::send(*row, {30.0f, 10.0f}, {});
    Events::send(*row, {30.0f, 10.0f}, pressed);
    Events::send(*row, {30.0f, 16.0f}, pressed);
    auto* second = view.getRootItem();
    library->sendChangeMessage();
    pumpFor(250);
    EXPECT_EQ(view.getRootItem(), second);
    Events::send(*row, {30.0f, 16.0f}, {});
    ASSERT_TRUE(pumpUntil([&]
                          { return view.getRootItem() != second; }));
}

TEST_F(LibraryViewTest, RowsNeverReachAProcessorThatHasGone)
{
    auto fx = std::make_unique<LibraryViewEffect>();
    LibraryView view(fx.get());
    EXPECT_EQ(LibraryView::plug.get(), fx.get());
    fx.reset();
    EXPECT_EQ(LibraryView::plug.get(), nullptr);
    // A rebuild without the processor lists no presets.
    view.buildTreeView();
    EXPECT_EQ(childWithLabel(view.getTree().getRootItem(), "Presets"), nullptr);
}

TEST_F(LibraryViewTest, LayoutAndHeadlessPaints)
{
    LibraryViewEffect fx;
    addPreset(fx, "Alpha", "Warm");
    addSample("kick", "Ann");
    addPlugin("Delay", false);
    LibraryView view(&fx);
    EXPECT_EQ(view.getName(), "Lib Tree View");
    EXPECT_TRUE(view.isOpaque());
    EXPECT_EQ(view.getTree().getIndentSize(), 12);
    EXPECT_FALSE(view.getTree().isRootItemVisible());

    const struct
    {
        int w, h;
        juce::Rectangle<int> tree;
    } sizes[] = {{300, 400, {4, 4, 292, 392}}, {40, 30, {4, 4, 32, 22}}, {6, 6, {4, 4, 0, 0}}};
    for (const auto& s : sizes)
    {
        view.setSize(s.w, s.h);
        EXPECT_EQ(view.getTree().getBounds(), s.tree) << s.w;
        const auto image = view.createComponentSnapshot(view.getLocalBounds(), true, 1.0f);
        EXPECT_EQ(image.getWidth(), s.w);
        // The view is opaque: its background covers every pixel.
        EXPECT_EQ(image.getPixelAt(0, 0).getAlpha(), 255) << s.w;
        EXPECT_EQ(image.getPixelAt(s.w - 1, s.h - 1).getAlpha(), 255) << s.w;
    }
}

TEST(LibraryViewLoading, BeforeTheLibraryHasLoadedOnlyPresetsAreBuiltAndTheReadersBroadcastBringsTheAudio)
{
    appDir().deleteRecursively();
    LibraryReader::holdBeforeReading = true;
    // The library must be new: windows of earlier tests in this process (closing with a fade) let
    // the shared data go a moment later. Once nothing else holds it, the next holder makes it anew.
    const bool sharedDataFree = pumpUntil([]
                                          {
                                              juce::SharedResourcePointer<MySharedData> probe;
                                              return probe.getReferenceCount() == 1; },
                                          5000);
    if (!sharedDataFree)
        LibraryReader::holdBeforeReading = false;
    ASSERT_TRUE(sharedDataFree) << "an earlier test keeps the shared data alive";
    juce::SharedResourcePointer<MySharedData> shared;
    auto* library = shared->getLibrary();
    ASSERT_FALSE(library->isLibraryLoaded());

    LibraryViewEffect fx;
    juce::ValueTree preset("Preset");
    preset.setProperty("name", "Soft", nullptr);
    fx.presetsTree.appendChild(preset, nullptr);
    LibraryView view(&fx);
    EXPECT_TRUE(view.isWaitingForLibrary());
    EXPECT_EQ(topLabels(view).joinIntoString(","), "Presets");

    // The reader has not run, so nothing else writes the tree now.
    juce::ValueTree sample("Sample");
    sample.setProperty("title", "kick", nullptr);
    sample.setProperty("artist", "Ann", nullptr);
    library->samplesTree.appendChild(sample, nullptr);
    LibraryReader::holdBeforeReading = false;

    // The view is not on screen, and still takes the reader's broadcast.
    ASSERT_FALSE(view.isShowing());
    ASSERT_TRUE(pumpUntil([&]
                          { return !view.isWaitingForLibrary(); }));
    EXPECT_EQ(topLabels(view).joinIntoString(","), "Presets,Tracks,Samples");
    auto* samples = childWithLabel(view.getTree().getRootItem(), "Samples");
    ASSERT_NE(samples, nullptr);
    EXPECT_EQ(childLabels(childWithLabel(samples, "Ann")).joinIntoString(","), "kick");
    library->samplesTree.removeAllChildren(nullptr);
    appDir().deleteRecursively();
}
