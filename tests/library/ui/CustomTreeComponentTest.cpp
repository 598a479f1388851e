// The library view's rows: layout, kinds, colours and buttons, the administrator menu, the row
// buttons' actions (a Delete never removes a file outside our folders), double-click, drag, the
// web deletion of presets, and the picture sheet of the view and its rows.
#include "common/TestHelpers.h"
#include "common/PictureChecks.h"
#include "LibraryViewTestSupport.h"
#include "framework/StateFiles.h"
#include "online/LocalFileForDownload.h"

using namespace ovlin::test;

namespace
{
// Builds an event for calling a component's mouse handler directly, with no window and no real
// pointer. It holds no buttons or modifiers, and the press position equals the current one, so the
// event never counts as a drag. The double-click test passes 2 for `clicks`.
juce::MouseEvent eventOn(juce::Component& c, juce::Point<float> at, int clicks = 1)
{
    return juce::MouseEvent(juce::Desktop::getInstance().getMainMouseSource(), at, {}, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, &c, &c,
                            juce::Time::getCurrentTime(), at, juce::Time::getCurrentTime(), clicks, false);
}

juce::ModifierKeys leftButton() { return juce::ModifierKeys().withFlags(juce::ModifierKeys::leftButtonModifier); }

// Puts the display's pointer there too: hovering and button clicks ask where it really is.
void movePointer(juce::Point<int> global)
{
    // The move may take a moment to show, so the message loop runs until the position is reported.
    // The result of the wait is ignored: if the pointer never gets there, the caller's own
    // expectations fail rather than this helper.
    juce::Desktop::setMousePosition(global);
    pumpUntil([&]
              { return juce::Desktop::getMousePosition() == global; },
              1000);
}

// Moves the real pointer first and sends the event second, so a handler that asks for the
// pointer's position while it deals with the event already finds it over the component. `at` is
// local to the component, which must be on screen for the conversion to a global point to mean
// anything.
void hover(juce::Component& c, juce::Point<float> at)
{
    movePointer(c.localPointToGlobal(at.roundToInt()));
    Events::send(c, at, {});
    pumpFor(5);
}

// Hovers before clicking because a row's buttons are hidden until the pointer is over the row.
void clickAt(juce::Component& c, juce::Point<float> at)
{
    hover(c, at);
    Events::click(c, at);
}

// Moves the pointer away from every test window.
void leave(juce::Component& c)
{
    // The point is local to the component, so it lies 35 pixels above and to the left of its top
    // left corner: for a component at (200, 150) on the screen the pointer goes to (165, 115).
    const juce::Point<float> away(-35.0f, -35.0f);
    movePointer(c.localPointToGlobal(away.roundToInt()));
    Events::send(c, away, {});
    pumpFor(5);
}

// Joins the two strings as they are. Callers give the path without a leading slash
// ("clips/missing.mp3"), while the service's own calls name the same file with one
// ("/files/setup.pkg").
juce::String linkAt(LoopbackService& service, const juce::String& path) { return toJuce(service.base()) + path; }

// A short mono wav the scan files as a sample.
void writeClip(const juce::File& file)
{
    file.getParentDirectory().createDirectory();
    // A FileOutputStream opened on an existing file continues at its end, so a clip left from an
    // earlier run has to go first or the new wav would be appended to it.
    file.deleteFile();
    auto stream = std::make_unique<juce::FileOutputStream>(file);
    juce::WavAudioFormat wav;
    // The writer takes over the stream only when it is created successfully. Until that is known
    // the unique_ptr keeps the stream, so a failure does not leak it.
    std::unique_ptr<juce::AudioFormatWriter> writer(wav.createWriterFor(stream.get(), 1000.0, 1, 16, {}, 0));
    // A failed ASSERT leaves this helper only. The calling test goes on and fails later, where it
    // looks for the clip.
    ASSERT_NE(writer, nullptr) << file.getFullPathName();
    // From here the writer owns the stream. Without the release both would delete it.
    stream.release();
    // 500 samples at 1000 Hz make half a second of mono sound.
    juce::AudioBuffer<float> buffer(1, 500);
    for (int i = 0; i < buffer.getNumSamples(); ++i)
        buffer.setSample(0, i, 0.1f * std::sin(0.05f * (float) i));
    // The file is complete once the writer is destroyed at the end of the function, which closes
    // the stream. Callers may scan it as soon as this returns.
    writer->writeFromAudioSampleBuffer(buffer, 0, buffer.getNumSamples());
}

// Gives an empty block for a file that cannot be read, so callers comparing two results also check
// that the file exists.
juce::MemoryBlock bytesOf(const juce::File& file)
{
    juce::MemoryBlock bytes;
    file.loadFileAsData(bytes);
    return bytes;
}

// Hovers a row showing `copy` in a window of its own and clicks its delete button.
void clickDeleteOn(juce::ValueTree copy)
{
    // A ValueTree is a handle to a shared node, so passing `copy` by value still lets the caller
    // see that the row took its node out of the parent.
    CustomTreeComponent row(copy);
    row.setSize(200, 20);
    TestWindow window(row);
    hover(row, {40.0f, 10.0f});
    // Taking a snapshot paints the row at once instead of waiting for the window's next repaint,
    // so the button is looked at after a paint in the hovered state.
    row.createComponentSnapshot(row.getLocalBounds());
    ASSERT_TRUE(row.getDeleteButton().isVisible());
    clickAt(row, row.getDeleteButton().getBounds().getCentre().toFloat());
    // The pointer leaves while the row and its window still exist, so it is not left resting where
    // the next test window may open.
    leave(row);
}

// A component that can start drags, holding one row.
struct DragHost : juce::Component, juce::DragAndDropContainer
{
};
} // namespace

TEST_F(LibraryViewTest, RowLayoutTable)
{
    // The expected places follow from the width w and height h. The icon is a square of h - 8 at
    // (4, 4) and the label starts at h. Buttons are squares of h - 4 set against the right edge:
    // for 200 x 30 the side is 26, so Delete starts at 200 - 26 = 174 and the other two at 174 -
    // 26 = 148. At 40 x 8 the icon shrinks to nothing but keeps its corner.
    const struct
    {
        int w, h;
        juce::Rectangle<float> icon;
        int labelX;
        juce::Rectangle<int> deleteButton, otherButtons;
    } table[] = {
        {100, 20, {4, 4, 12, 12}, 20, {84, 2, 16, 16}, {68, 2, 16, 16}},
        {200, 30, {4, 4, 22, 22}, 30, {174, 2, 26, 26}, {148, 2, 26, 26}},
        {40, 8, {4, 4, 0, 0}, 8, {36, 2, 4, 4}, {32, 2, 4, 4}},
    };
    juce::ValueTree node("Sample");
    node.setProperty("title", "kick", nullptr);
    CustomTreeComponent row(node);
    // The size is read before any setSize, so this is what the constructor gives the row.
    EXPECT_EQ(row.getWidth(), 100);
    EXPECT_EQ(row.getHeight(), 20);
    EXPECT_TRUE(row.getWantsKeyboardFocus());
    EXPECT_TRUE(row.isFocusContainer());
    for (const auto& t : table)
    {
        // One row is resized through all the cases, so a layout made only once at construction
        // would fail from the second case on.
        row.setSize(t.w, t.h);
        EXPECT_EQ(row.getIconArea(), t.icon) << t.w << "x" << t.h;
        EXPECT_EQ(row.getLabelX(), t.labelX) << t.w << "x" << t.h;
        EXPECT_EQ(row.getDeleteButton().getBounds(), t.deleteButton) << t.w << "x" << t.h;
        EXPECT_EQ(row.getDownloadButton().getBounds(), t.otherButtons) << t.w << "x" << t.h;
        // Buy and Download share one place. The hover table further down has no state that shows
        // both.
        EXPECT_EQ(row.getBuyButton().getBounds(), t.otherButtons) << t.w << "x" << t.h;
    }
}

TEST_F(LibraryViewTest, RowKindsAndLabels)
{
    using Kind = CustomTreeComponent::Kind;
    // The known types decide the kind by themselves, and the type must match as a whole: "No Pack"
    // is not a pack. For an unknown type the properties decide: "preset_name" makes it a preset,
    // and "name" wins over "title". The label follows similar rules: a Sample shows its title even
    // when it has a name, a Preset prefers "preset_name" to "name", and a node with nothing to
    // show falls back to its type.
    const struct
    {
        const char* type;
        std::vector<std::pair<const char*, juce::var>> properties;
        Kind kind;
        const char* label;
    } table[] = {
        {"Artist", {{"artist", "Ann"}}, Kind::artist, "Ann"},
        {"Samples", {}, Kind::sample, "Samples"},
        {"Sample", {{"title", "kick"}, {"name", "n"}}, Kind::sample, "kick"},
        {"Tracks", {}, Kind::track, "Tracks"},
        {"Track", {{"title", "song"}}, Kind::track, "song"},
        {"Instruments", {}, Kind::instrument, "Instruments"},
        {"Effects", {}, Kind::effect, "Effects"},
        {"effect", {{"name", "Delay"}}, Kind::effect, "Delay"},
        {"pack", {{"name", "Warm"}}, Kind::pack, "Warm"},
        {"PresetPack", {{"name", "Cold"}}, Kind::pack, "Cold"},
        {"Preset", {{"name", "file name"}}, Kind::preset, "file name"},
        {"Preset", {{"name", "file name"}, {"preset_name", "Shown"}}, Kind::preset, "Shown"},
        {"Thing", {{"preset_name", "Other"}}, Kind::preset, "Other"},
        {"Thing", {{"name", "Named"}, {"title", "T"}}, Kind::named, "Named"},
        {"Thing", {{"title", "Titled"}}, Kind::titled, "Titled"},
        {"No Pack", {}, Kind::other, "No Pack"},
    };
    for (const auto& t : table)
    {
        juce::ValueTree node(t.type);
        for (const auto& [key, value] : t.properties)
            node.setProperty(key, value, nullptr);
        // The row is built after all the properties are set, so the cases say nothing about a node
        // that changes under an existing row.
        CustomTreeComponent row(node);
        EXPECT_EQ(row.getKind(), t.kind) << t.type << " " << t.label;
        EXPECT_EQ(row.getLabel(), t.label) << t.type;
    }
}

TEST_F(LibraryViewTest, RowColoursAndHoverButtons)
{
    // Both links have a local file name, but a file is created for the first one alone. That
    // difference separates the "on disk" rows from the one that offers a download.
    const auto onDisk = linkAt(service, "clips/on_disk.mp3");
    const auto notOnDisk = linkAt(service, "clips/missing.mp3");
    const auto file = getLocalFileForDownload(juce::URL(onDisk));
    ASSERT_NE(file, juce::File());
    file.getParentDirectory().createDirectory();
    // The content is plain text, so the colours below cannot depend on the file being playable
    // audio.
    ASSERT_TRUE(file.replaceWithText("audio"));

    // The values index the `expected` array below, so the two must keep the same order.
    enum Mix
    {
        plain,
        greenish,
        golden,
        reddish,
        dimmed
    };
    // A void entry means the property is missing, which differs from false: with the file on disk,
    // `owned` false offers Buy and mixes in gold, and true mixes in green. An id without a link
    // gives red, and a link without a local file dims the text and offers Download. Delete is
    // offered while hovered in every state.
    const struct
    {
        const char* label;
        juce::var previewLink;
        juce::var owned;
        juce::var id;
        Mix mix;
        bool buyWhileHovered, downloadWhileHovered;
    } table[] = {
        {"on disk and owned", onDisk, true, {}, greenish, false, false},
        {"on disk for sale", onDisk, false, {}, golden, true, false},
        {"unknown asset", {}, {}, 12, reddish, false, false},
        {"not on disk", notOnDisk, {}, {}, dimmed, false, true},
        {"no links", {}, {}, {}, plain, false, false},
    };
    for (const auto& t : table)
    {
        juce::ValueTree node("Sample");
        node.setProperty("title", t.label, nullptr);
        if (!t.previewLink.isVoid())
            node.setProperty("preview_link", t.previewLink, nullptr);
        // A var holding false is not void, so the "for sale" row does get its `owned` property.
        if (!t.owned.isVoid())
            node.setProperty("owned", t.owned, nullptr);
        if (!t.id.isVoid())
            node.setProperty("id", t.id, nullptr);
        CustomTreeComponent row(node);
        row.setSize(200, 20);
        TestWindow window(row);
        // The new window may open under the pointer, so it is moved away before the unhovered
        // state is checked.
        leave(row);
        row.createComponentSnapshot(row.getLocalBounds());
        EXPECT_FALSE(row.isHovered()) << t.label;
        EXPECT_FALSE(row.getBuyButton().isVisible()) << t.label;
        EXPECT_FALSE(row.getDownloadButton().isVisible()) << t.label;
        EXPECT_FALSE(row.getDeleteButton().isVisible()) << t.label;

        // This point lies on the label: in a 200 x 20 row the icon ends at 16 and the leftmost
        // button starts at 168.
        hover(row, {40.0f, 10.0f});
        EXPECT_TRUE(row.isHovered()) << t.label;
        row.createComponentSnapshot(row.getLocalBounds());
        EXPECT_EQ(row.getBuyButton().isVisible(), t.buyWhileHovered) << t.label;
        EXPECT_EQ(row.getDownloadButton().isVisible(), t.downloadWhileHovered) << t.label;
        EXPECT_TRUE(row.getDeleteButton().isVisible()) << t.label;

        // The expected colours are worked out from the row's own text colour with the same JUCE
        // calls the comparison needs, so the test holds for whatever the style gives and can ask
        // for exact equality. Each tint is halfway between the text colour and the named colour.
        const auto text = row.findColour(StyleSheet::textColourId);
        const juce::Colour expected[] = {text, text.interpolatedWith(juce::Colours::greenyellow, 0.5f),
                                         text.interpolatedWith(juce::Colours::goldenrod, 0.5f),
                                         text.interpolatedWith(juce::Colours::red, 0.5f), text.withMultipliedBrightness(0.6f)};
        // This is the colour used in the hovered snapshot just taken. Being hovered must not
        // change the text's mix.
        EXPECT_EQ(row.getLastTextColour(), expected[t.mix]) << t.label;

        // Over its Delete button the row stays hovered; leaving the row from there ends it.
        hover(row, row.getDeleteButton().getBounds().getCentre().toFloat());
        EXPECT_TRUE(row.isHovered()) << t.label;
        leave(row);
        EXPECT_FALSE(row.isHovered()) << t.label;
    }
}

TEST_F(LibraryViewTest, AdministratorMenuListsTheNodeTheAssetAndTheLibrarysRecord)
{
    // At 25 characters this is longer than the 20 the menu keeps for some values. The last 20 are
    // shown, so "abcde" is dropped and the text starts at "f".
    const juce::String long25 = "abcdefghijklmnopqrstuvwxy";
    {
        juce::ValueTree asset("Sample");
        asset.setProperty("id", 7, nullptr);
        asset.setProperty("note", long25, nullptr);
        // The library's trees are changed under its lock, which is held for this block alone and
        // is free again when the menu is made.
        const juce::ScopedLock sl(library->libraryLock);
        library->samplesTree.appendChild(asset, nullptr);
    }
    juce::ValueTree node("Sample");
    // The same id as the asset above. This match is what brings the library's record into the menu
    // as "WF in library".
    node.setProperty("id", 7, nullptr);
    node.setProperty("title", long25, nullptr);
    juce::ValueTree assetMeta("asset");
    assetMeta.setProperty("meta", long25, nullptr);
    node.appendChild(assetMeta, nullptr);
    CustomTreeComponent row(node);

    juce::StringArray lines;
    // A std::function rather than a plain lambda, because the walk has to call itself for
    // submenus.
    std::function<void(const juce::PopupMenu&, const juce::String&)> walk = [&](const juce::PopupMenu& menu, const juce::String& indent)
    {
        // The iterator stays on one level unless told otherwise, so submenus are entered by hand
        // and their lines indented by two spaces.
        for (juce::PopupMenu::MenuItemIterator it(menu); it.next();)
        {
            const auto& item = it.getItem();
            if (item.isSeparator)
            {
                lines.add(indent + "---");
                continue;
            }
            // Writes an item as text and id, with "off" for a disabled one: the heading comes out
            // as "Sample [-1 off]".
            lines.add(indent + item.text + " [" + juce::String(item.itemID) + (item.isEnabled ? "" : " off") + "]");
            if (item.subMenu != nullptr)
                walk(*item.subMenu, indent + "  ");
        }
    };
    walk(row.makeAdminMenu(), {});
    // The order is part of the check: heading, Delete, the library's record, the child node's
    // properties, then the node's own. Delete is the one item with id 1, the result
    // `myMenuCallback` acts on. Values in the library's record appear in full, while those of the
    // child and of the node are cut to their last 20 characters.
    const juce::StringArray expected{"Sample [-1 off]",
                                     "Delete [1]",
                                     "---",
                                     "WF in library [0]",
                                     "  id: 7 [-1]",
                                     "  note: abcdefghijklmnopqrstuvwxy [-1]",
                                     "ASSET META [0]",
                                     "  meta: fghijklmnopqrstuvwxy [-1]",
                                     "id: 7 [-1]",
                                     "title: fghijklmnopqrstuvwxy [-1]"};
    // Joining the lines makes a failure print both whole menus rather than the first line that
    // differs.
    EXPECT_EQ(lines.joinIntoString("\n"), expected.joinIntoString("\n"));
}

TEST_F(LibraryViewTest, OnlyAnAdministratorsRightClickOpensTheMenu)
{
    juce::ValueTree node("Preset");
    node.setProperty("preset_name", "Soft", nullptr);
    CustomTreeComponent row(node);
    row.setSize(200, 20);
    TestWindow window(row);
    const juce::Point<float> at(40.0f, 10.0f);
    const auto rightButton = juce::ModifierKeys().withFlags(juce::ModifierKeys::rightButtonModifier);
    // An open popup menu is modal, so any modal component here stands for the menu.
    auto modal = []
    { return juce::Component::getCurrentlyModalComponent() != nullptr; };

    // The case without rights comes first because the login stays in force for the cases after it.
    // The row is built once, before anyone logs in, so the rights have to be asked for at the
    // click.
    const struct
    {
        bool admin;
        juce::ModifierKeys press;
        bool opens;
    } table[] = {{false, rightButton, false}, {true, leftButton(), false}, {true, rightButton, true}};
    for (const auto& t : table)
    {
        if (t.admin)
        {
            // The id in the list and the id logged in must agree for the user to count as an
            // administrator.
            shared->setAdminUserIds({"5"});
            logIn(5, "admin@example.invalid");
        }
        // Three events make one click: the pointer arrives with no button, the button goes down,
        // and it comes up again.
        Events::send(row, at, {});
        Events::send(row, at, t.press);
        Events::send(row, at, {});
        // Leaves time for a menu to open, which matters most in the two cases where none may
        // appear.
        pumpFor(50);
        EXPECT_EQ(modal(), t.opens) << t.admin;
        juce::PopupMenu::dismissAllActiveMenus();
        // Closing is not immediate. A menu still modal here would be taken for one opened by the
        // next case.
        ASSERT_TRUE(pumpUntil([&]
                              { return !modal(); }));
    }
    leave(row);
}

TEST_F(LibraryViewTest, RowDeleteRemovesTheLibrarysNodeAndNeverAFileOutsideOurFolders)
{
    const auto outside = ovlin::test::testHome().getChildFile("ovlin-libview-outside");
    outside.createDirectory();
    // The three files lie in a folder of the test's own, inside the download folder, and two
    // levels above the download folder. The node goes in all three cases, but a file is removed in
    // the second alone.
    const struct
    {
        const char* label;
        juce::File file;
        bool deleted;
    } table[] = {
        {"outside", outside.getChildFile("keep me.wav"), false},
        {"downloads", downloadDirectory().getChildFile("clips").getChildFile("delete me.wav"), true},
        {"through ..", downloadDirectory().getChildFile("..").getChildFile("..").getChildFile("escape.wav"), false},
    };
    for (const auto& t : table)
    {
        t.file.getParentDirectory().createDirectory();
        ASSERT_TRUE(t.file.replaceWithText("audio")) << t.label;
        juce::ValueTree own("Sample");
        own.setProperty("title", t.label, nullptr);
        own.setProperty("path", t.file.getFullPathName(), nullptr);
        {
            const juce::ScopedLock sl(library->libraryLock);
            library->samplesTree.appendChild(own, nullptr);
        }
        // The row shows a copy, as the view does.
        juce::ValueTree parent("Artist");
        // The copy is a separate node with no link back to the original, so the row has to find
        // the library's node by what the properties say. The parent must stay in scope until the
        // checks: a node does not keep its parent alive, and without one the copy would look
        // removed already.
        auto copy = own.createCopy();
        parent.appendChild(copy, nullptr);

        CustomTreeComponent row(copy);
        row.setSize(200, 20);
        TestWindow window(row);
        hover(row, {40.0f, 10.0f});
        row.createComponentSnapshot(row.getLocalBounds());
        ASSERT_TRUE(row.getDeleteButton().isVisible()) << t.label;
        clickAt(row, row.getDeleteButton().getBounds().getCentre().toFloat());
        leave(row);

        // A node without a valid parent has been taken out of its tree. `own` and `copy` are
        // handles held here, so both can still be asked after the removal.
        EXPECT_FALSE(own.getParent().isValid()) << t.label << ": the library's own node goes";
        EXPECT_FALSE(copy.getParent().isValid()) << t.label;
        EXPECT_EQ(!t.file.existsAsFile(), t.deleted) << t.label;
    }
    outside.deleteRecursively();
    // The file of the "through .." case, reached here by going up twice from the download folder.
    downloadDirectory().getParentDirectory().getParentDirectory().getChildFile("escape.wav").deleteFile();
}

// The scan files a clip of the user's own music folder and one the service downloaded; each row's
// delete takes the node away, but only the downloaded clip loses its file. The user's file stays
// byte for byte, and the next scan files it again.
TEST_F(LibraryViewTest, RowDeleteKeepsTheUsersScannedFileAndRemovesADownloadedOne)
{
    const auto music = ovlin::test::testHome().getChildFile("ovlin-libview-music");
    const struct
    {
        const char* label;
        juce::File file;
        bool deleted;
    } table[] = {
        {"the user's scanned folder", music.getChildFile("Artist").getChildFile("own loop.wav"), false},
        {"a downloaded clip", downloadDirectory().getChildFile("clips").getChildFile("Artist").getChildFile("bought loop.wav"), true},
    };
    // Both clips must be on the disk before the scan starts.
    for (const auto& t : table)
        writeClip(t.file);
    auto folder = music;
    // Only the music folder is named, yet the loop below expects the clip in the download folder
    // to be filed too.
    library->scanDirectory(folder);
    // The scan goes on after the call returns, so the library is not searched until it reports the
    // end.
    ASSERT_TRUE(pumpUntil([&]
                          { return !library->isScanning(); }));
    pumpFor(5);

    for (const auto& t : table)
    {
        const auto path = t.file.getFullPathName();
        // Read before the delete, to compare with what is left afterwards.
        const auto before = bytesOf(t.file);
        juce::ValueTree own;
        {
            const juce::ScopedLock sl(library->libraryLock);
            // The node is looked up under the lock, but the handle is kept and used after the lock
            // is released.
            own = library->getItemWithPath(path);
        }
        ASSERT_TRUE(own.isValid()) << t.label << ": the scan filed " << path;
        // Equality of two ValueTrees means the same node, not equal content, so this proves the
        // clip sits directly in the samples tree.
        ASSERT_EQ(own.getParent(), library->samplesTree) << t.label;
        // The row shows a copy, as the view does.
        juce::ValueTree parent("Artist");
        auto copy = own.createCopy();
        parent.appendChild(copy, nullptr);

        clickDeleteOn(copy);

        EXPECT_FALSE(own.getParent().isValid()) << t.label << ": the library's node goes";
        EXPECT_FALSE(copy.getParent().isValid()) << t.label;
        EXPECT_EQ(!t.file.existsAsFile(), t.deleted) << t.label;
        if (!t.deleted)
            EXPECT_TRUE(bytesOf(t.file) == before) << t.label << ": the file is left byte for byte";
    }

    // A later scan files the user's clip again.
    library->scanDirectory(folder);
    // The second scan has to be over before the search, as with the first.
    ASSERT_TRUE(pumpUntil([&]
                          { return !library->isScanning(); }));
    {
        const juce::ScopedLock sl(library->libraryLock);
        // The first table entry is the user's own clip, the one whose file was kept.
        EXPECT_TRUE(library->getItemWithPath(table[0].file.getFullPathName()).isValid());
        // The shared library outlives this test: it forgets the folder again.
        auto directories = library->libraryTree.getChildWithName("directories");
        // Goes from the last child to the first so that a removal does not shift the ones still to
        // be visited. If there is no "directories" node the count is zero and nothing happens.
        for (int i = directories.getNumChildren(); --i >= 0;)
            if (directories.getChild(i).getProperty("path").toString() == music.getFullPathName())
                directories.removeChild(i, nullptr);
    }
    music.deleteRecursively();
}

// A web clip's row whose preview the service downloaded removes that preview file with the node.
TEST_F(LibraryViewTest, RowDeleteOfAWebClipRemovesItsDownloadedPreview)
{
    const auto link = linkAt(service, "clips/Artist/web_loop_p.mp3");
    const auto preview = getLocalFileForDownload(juce::URL(link));
    // The delete removes files inside the download folder only, so a preview mapped elsewhere
    // would make the last expectation fail for the wrong reason.
    ASSERT_TRUE(StateFiles::isInside(preview, downloadDirectory())) << preview.getFullPathName();
    preview.getParentDirectory().createDirectory();
    ASSERT_TRUE(preview.replaceWithText("preview"));

    // The node has no "path", so the link is the one thing here that leads to the file.
    juce::ValueTree own("sample");
    own.setProperty("id", 77, nullptr);
    own.setProperty("title", "web loop", nullptr);
    own.setProperty("preview_link", link, nullptr);
    {
        const juce::ScopedLock sl(library->libraryLock);
        library->samplesTree.appendChild(own, nullptr);
    }
    juce::ValueTree parent("Artist");
    auto copy = own.createCopy();
    parent.appendChild(copy, nullptr);

    clickDeleteOn(copy);

    EXPECT_FALSE(own.getParent().isValid());
    EXPECT_FALSE(copy.getParent().isValid());
    EXPECT_FALSE(preview.existsAsFile());
}

TEST_F(LibraryViewTest, RowDownloadTakesTheLastLinkPresentAndBuyChangesNothing)
{
    // The service can serve both files, so a request for the wrong one would succeed and show up
    // in the counts.
    service.setFile("/files/setup.pkg", "installer");
    service.setFile("/files/preview_p.mp3", "preview");
    juce::ValueTree node("Sample");
    node.setProperty("title", "both links", nullptr);
    node.setProperty("preview_link", linkAt(service, "files/preview_p.mp3"), nullptr);
    node.setProperty("installer_link_mac", linkAt(service, "files/setup.pkg"), nullptr);
    CustomTreeComponent row(node);
    row.setSize(200, 20);
    TestWindow window(row);
    hover(row, {40.0f, 10.0f});
    row.createComponentSnapshot(row.getLocalBounds());
    // Neither link has a local file yet, which is what makes the button appear.
    ASSERT_TRUE(row.getDownloadButton().isVisible());
    clickAt(row, row.getDownloadButton().getBounds().getCentre().toFloat());
    leave(row);
    // The request leaves after the click has returned, so its arrival is waited for. The count for
    // the preview is read after that, when the choice between the links has been made.
    EXPECT_TRUE(pumpUntil([&]
                          { return service.countTo("/files/setup.pkg") > 0; }));
    EXPECT_EQ(service.countTo("/files/preview_p.mp3"), 0u);

    // Buy only repaints: no request leaves.
    const auto before = service.requests().size();
    // Called directly instead of clicked: this row shows Download, and Buy would take the same
    // place.
    row.buttonClicked(&row.getBuyButton());
    // Gives a request time to reach the service, so an unchanged count means none was sent.
    pumpFor(50);
    EXPECT_EQ(service.requests().size(), before);
}

TEST_F(LibraryViewTest, DoubleClickLoadsAPresetOnlyFromAPresetRowWhileTheProcessorLives)
{
    // Held by a unique_ptr so that the processor can be destroyed while the view and the rows are
    // still there.
    auto fx = std::make_unique<LibraryViewEffect>();
    fx->setPresetProperty("name", "Soft");
    ASSERT_TRUE(fx->saveCurrentPreset());
    // Saving leaves the preset current. Starting a new program clears the name, so a later "Soft"
    // can only come from a load.
    fx->newProgram();
    ASSERT_EQ(fx->getCurrentPresetName(), "");
    LibraryView view(fx.get());

    // This row counts as a preset and shows "Soft" as its label, but a load needs "preset_name".
    juce::ValueTree unnamed("Preset");
    unnamed.setProperty("name", "Soft", nullptr);
    CustomTreeComponent plain(unnamed);
    plain.mouseDoubleClick(eventOn(plain, {10, 10}, 2));
    // A load may finish after the double-click returns, so the name is checked after a wait to be
    // sure that none was started.
    pumpFor(100);
    EXPECT_EQ(fx->getCurrentPresetName(), "") << "a \"Preset\" without \"preset_name\" loads nothing";

    juce::ValueTree named("Preset");
    named.setProperty("preset_name", "Soft", nullptr);
    CustomTreeComponent row(named);
    row.mouseDoubleClick(eventOn(row, {10, 10}, 2));
    EXPECT_TRUE(pumpUntil([&]
                          { return fx->getCurrentPresetName() == "Soft"; }));

    // Once the processor is gone the row reaches nothing.
    fx.reset();
    // Nothing is expected afterwards: the call has to return without touching the destroyed
    // processor.
    row.mouseDoubleClick(eventOn(row, {10, 10}, 2));
}

TEST_F(LibraryViewTest, ADragStartsAtFivePixelsAndCarriesThePath)
{
    // A sample carries its "path" and an effect its "identString". An artist has neither, so no
    // drag starts however far the pointer goes.
    const struct
    {
        const char* type;
        const char* key;
        const char* value;
    } table[] = {{"Sample", "path", "/music/kick.wav"}, {"effect", "identString", "VST3-Delay-1"}, {"Artist", nullptr, nullptr}};
    for (const auto& t : table)
    {
        juce::ValueTree node(t.type);
        node.setProperty("title", "x", nullptr);
        if (t.key != nullptr)
            node.setProperty(t.key, t.value, nullptr);
        // JUCE looks for the drag container among a component's parents, so the row has to be a
        // child of one before it can start a drag.
        DragHost host;
        host.setSize(200, 20);
        CustomTreeComponent row(node);
        row.setSize(200, 20);
        host.addAndMakeVisible(row);
        TestWindow window(host);

        hover(row, {10, 10});
        Events::send(row, {10, 10}, leftButton());
        // From the press at x = 10 this is 4 pixels, one short of a drag. The next move, to 15,
        // makes 5 and starts it.
        Events::send(row, {14, 10}, leftButton());
        EXPECT_FALSE(host.isDragAndDropActive()) << t.type;
        Events::send(row, {15, 10}, leftButton());
        EXPECT_EQ(host.isDragAndDropActive(), t.key != nullptr) << t.type;
        if (t.key != nullptr)
            EXPECT_EQ(host.getCurrentDragDescription().toString(), t.value);
        // Letting go of the button ends the drag, but its end may come later, so the host is kept
        // until it reports that no drag is active.
        Events::send(row, {15, 10}, {});
        pumpFor(30);
        leave(row);
        ASSERT_TRUE(pumpUntil([&]
                              { return !host.isDragAndDropActive(); }));
        host.removeAllChildren();
    }
}

TEST_F(LibraryViewTest, DeletingFromTheServerDeletesOnlyAPresetFileWithASafeName)
{
    LibraryViewEffect fx;
    LibraryView view(&fx);
    // The logged-in user's address is expected in the request's "email" field below.
    logIn(9, "someone@example.invalid");
    const auto folder = presetDir().getChildFile(LibraryViewEffect::productName);
    // "Soft" is found in a pack's subfolder. The two "../Hard" files lie where that name would
    // lead if it were joined to a path: from the subfolder "Warm" to the product's folder, and
    // from the product's folder to the one above. Neither may be touched. "Missing" has no file,
    // and another preset's file beside it must stay.
    const struct
    {
        const char* name;
        juce::File file;
        bool deleted;
    } table[] = {
        {"Soft", folder.getChildFile("Warm").getChildFile("Soft.fx"), true},
        {"../Hard", folder.getChildFile("Hard.fx"), false},
        {"../Hard", presetDir().getChildFile("Hard.fx"), false},
        {"Missing", folder.getChildFile("Other.fx"), false},
    };
    int requests = 0;
    for (const auto& t : table)
    {
        t.file.getParentDirectory().createDirectory();
        ASSERT_TRUE(t.file.replaceWithText("<preset/>"));
        juce::ValueTree parent("pack");
        juce::ValueTree node("Preset");
        node.setProperty("id", 31, nullptr);
        node.setProperty("preset_name", t.name, nullptr);
        parent.appendChild(node, nullptr);
        CustomTreeComponent row(node);
        // Result 0 is what a menu gives when it is closed without a choice, and 1 is the id of its
        // Delete item.
        CustomTreeComponent::myMenuCallback(0, &row);
        EXPECT_TRUE(node.getParent().isValid()) << "another menu result does nothing";
        CustomTreeComponent::myMenuCallback(1, &row);
        ++requests;

        // The node goes in every case, also when no file is deleted.
        EXPECT_FALSE(node.getParent().isValid()) << t.name;
        EXPECT_EQ(!t.file.existsAsFile(), t.deleted) << t.name << " " << t.file.getFullPathName();
        // The service's list grows over the whole loop, so its size is compared with a running
        // count and the newest request is at the back. There is no wait in between: the request
        // has to arrive before the callback returns.
        const auto sent = service.requestsTo("/presets/delete/");
        // Has to stop the test on failure, because `back()` on an empty list is undefined.
        ASSERT_EQ((int) sent.size(), requests);
        EXPECT_EQ(sent.back().field("id"), "31");
        // The name goes to the server unchanged, even one that is refused as a file name.
        EXPECT_EQ(sent.back().field("preset_name"), t.name);
        EXPECT_EQ(sent.back().field("email"), "someone@example.invalid");
        // Clears away the files that were kept, so that no case starts with a file left by the one
        // before.
        t.file.deleteFile();
    }
}

TEST_F(LibraryViewTest, RowsPaintHeadlessAndThePictureSheet)
{
    const auto onDisk = linkAt(service, "clips/sheet.mp3");
    const auto file = getLocalFileForDownload(juce::URL(onDisk));
    file.getParentDirectory().createDirectory();
    file.replaceWithText("audio");

    // Headless paints of a row at its default and at a small size.
    for (const auto size : {juce::Point<int>(100, 20), juce::Point<int>(12, 6)})
    {
        juce::ValueTree node("Sample");
        node.setProperty("title", "kick", nullptr);
        CustomTreeComponent row(node);
        row.setSize(size.x, size.y);
        const auto image = row.createComponentSnapshot(row.getLocalBounds(), true, 1.0f);
        EXPECT_EQ(image.getWidth(), size.x);
        // The far corner must be opaque, so the background covers the row to its edge even at 12 x
        // 6, where there is hardly room for the content.
        EXPECT_EQ(image.getPixelAt(size.x - 1, size.y - 1).getAlpha(), 255);
    }

    // The sheet: a view with every category open, then rows in their colour states.
    LibraryViewEffect fx;
    // The library is filled before the view is built, so the view finds all of it at once.
    addPreset(fx, "Soft Keys", "Velvet Room");
    addPreset(fx, "Stray", juce::var());
    addSample("kick", "Ann");
    addSample("snare", "Ann");
    addTrack("long song", "Bob");
    addPlugin("Delay", false);
    LibraryView view(&fx);
    view.setSize(260, 330);
    std::function<void(juce::TreeViewItem*)> openAll = [&](juce::TreeViewItem* item)
    {
        // An item is opened before its children are counted, because a tree item may create them
        // when it opens.
        item->setOpen(true);
        for (int i = 0; i < item->getNumSubItems(); ++i)
            openAll(item->getSubItem(i));
    };
    openAll(view.getTree().getRootItem());
    TestWindow window(view);
    // The tree creates its row components while messages run, so there is nothing to count before
    // this.
    pumpFor(50);
    EXPECT_GT(rowsBelow(view).size(), 8);

    juce::Image sheet(juce::Image::ARGB, 500, 340, true);
    {
        // The drawing has a block of its own, so the Graphics is finished with the image before
        // the file is written.
        juce::Graphics g(sheet);
        g.fillAll(juce::Colours::black);
        using namespace ovlin::test::pictures;
        const auto whole = view.createComponentSnapshot(view.getLocalBounds(), true, 1.0f);
        g.drawImageAt(whole, 5, 5);
        // Every row the view shows is drawn with its text in its own colour.
        int shown = 0;
        for (auto* row : rowsBelow(view))
        {
            const auto area = boundsIn(view, *row).getIntersection(view.getTree().getBounds());
            // Skips rows that are scrolled partly or wholly out of sight: cut to the tree's area,
            // such a row is lower than its full height and its text may be missing.
            if (area.getHeight() < row->getHeight() || !row->isShowing())
                continue;
            ++shown;
            // Leaves out the icon, which could otherwise pass for drawn text.
            const auto textArea = area.withTrimmedLeft(row->getLabelX());
            EXPECT_TRUE(isDrawn(whole, textArea, 10)) << row->getLabelX();
            EXPECT_TRUE(showsColour(whole, textArea, row->getLastTextColour(), 40, 5)) << area.toString();
        }
        // Without this the loop would pass even if it had skipped every row.
        EXPECT_GT(shown, 8);

        const struct
        {
            const char* title;
            juce::var previewLink, owned, id;
            bool hovered;
        } states[] = {{"owned, on disk", onDisk, true, {}, false},
                      {"for sale, on disk", onDisk, false, {}, true},
                      {"unknown asset 12", {}, {}, 12, false},
                      {"not downloaded", linkAt(service, "clips/none.mp3"), {}, {}, true},
                      {"plain", {}, {}, {}, false}};
        // The rows stand to the right of the view, which ends at 5 + 260 = 265, and are 28 pixels
        // apart: 22 for a row and 6 between.
        int y = 5;
        std::vector<juce::Colour> stateColours;
        for (const auto& s : states)
        {
            juce::ValueTree node("Sample");
            node.setProperty("title", s.title, nullptr);
            if (!s.previewLink.isVoid())
                node.setProperty("preview_link", s.previewLink, nullptr);
            if (!s.owned.isVoid())
                node.setProperty("owned", s.owned, nullptr);
            if (!s.id.isVoid())
                node.setProperty("id", s.id, nullptr);
            CustomTreeComponent row(node);
            row.setSize(220, 22);
            TestWindow rowWindow(row, 400, 400);
            if (s.hovered)
                hover(row, {40.0f, 10.0f});
            // This first picture is thrown away. The one kept is taken once the row has been
            // through a full paint in its present state.
            row.createComponentSnapshot(row.getLocalBounds());
            const auto image = row.createComponentSnapshot(row.getLocalBounds(), true, 1.0f);
            // The row's state colours its text; hovering brightens its background.
            const auto panel = row.findColour(StyleSheet::panelColourId);
            // The background covers most of a row, so it is taken as the picture's dominant
            // colour. A hovered row is compared with the panel colour at one and a half times its
            // brightness.
            const auto background = s.hovered ? panel.withMultipliedBrightness(1.5f) : panel;
            EXPECT_LE(ovlin::test::pictures::channelDistance(ovlin::test::pictures::dominantColour(image, image.getBounds()), background), 6) << s.title;
            EXPECT_TRUE(ovlin::test::pictures::showsColour(image, image.getBounds().withTrimmedLeft(row.getLabelX()), row.getLastTextColour(), 40, 5)) << s.title;
            stateColours.push_back(row.getLastTextColour());
            g.drawImageAt(image, 272, y);
            leave(row);
            y += 28;
        }
        // Each state has a text colour of its own.
        for (size_t a = 0; a < stateColours.size(); ++a)
            for (size_t b = a + 1; b < stateColours.size(); ++b)
                EXPECT_GT(ovlin::test::pictures::channelDistance(stateColours[a], stateColours[b]), 10) << states[a].title << " / " << states[b].title;
    }
    const auto sheetFile = picturesFolder().getChildFile("library-view-rows.png");
    ASSERT_TRUE(writePng(sheet, sheetFile));
    std::cout << "[picture] " << sheetFile.getFullPathName() << std::endl;
}
