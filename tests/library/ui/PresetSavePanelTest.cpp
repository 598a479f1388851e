// The save panel: its layout, how it fills itself from the processor's metadata, the title, tags,
// rename, pack and version rules of a save, the real preset file it leaves, the upload through
// the processor's client and the "Preset Saved" of its reply, and pictures of the panel.
#include "LibraryUITestSupport.h"
#include "common/PictureChecks.h"
#include "framework/StateTestSupport.h"
#include "library/ui/ImageBox.h"
#include "library/ui/LibraryUI.h"
#include "library/ui/PresetSavePanel.h"
#include "ui/editor/AP_Layout.h"
#include "ui/editor/Screen.h"
#include "modulation/ui/ModRow.h"
#include "ui/look/kit/SettingsWindow.h"

namespace
{
using namespace ovlin::test;

// The test effect with a version of its own.
class VersionedEffect : public SceneEffect
{
public:
    // The save writes this as two-decimal text: 1.5 becomes "1.50" in the metadata's
    // product_version and in the upload's field of the same name, and the upload test compares
    // both.
    float getPlugVersion() const override { return 1.5f; }
};

// Each test gets a fresh effect, but the login, the administrator list and the desktop's windows
// outlive a test, so they are reset at both ends. Panels are locals of the test bodies and are
// therefore gone before TearDown destroys the effect. The test that destroys the effect under a
// living panel does so on purpose.
class PresetSavePanelTest : public LibraryUITest
{
protected:
    // The base goes first. Login and administrator ids are then cleared, so a test starts logged
    // out with no administrators, whatever ran before it.
    void SetUp() override
    {
        LibraryUITest::SetUp();
        juce::File::getSpecialLocation(juce::File::userDesktopDirectory).deleteRecursively();
        shared->logout();
        shared->setAdminUserIds({});
        fx = std::make_unique<VersionedEffect>();
    }
    // The reverse of SetUp: the effect goes while the base's environment still stands, and the
    // base is torn down last.
    void TearDown() override
    {
        closeToasts();
        fx.reset();
        shared->logout();
        shared->setAdminUserIds({});
        LibraryUITest::TearDown();
    }

    // Logs in by handing over a user record directly, without a request. The id has to match the
    // text in setAdminUserIds (42 against "42") for the user to count as an administrator, and the
    // email comes back as the upload's user_email.
    void logIn(int id = 42)
    {
        juce::ValueTree reply("response");
        reply.setProperty("id", id, nullptr);
        reply.setProperty("email", "ann@example.org", nullptr);
        reply.setProperty("user_name", "Ann Example", nullptr);
        shared->update_QM_UserData(reply);
    }

    // Saves the current preset and then adds its file to the processor's presets, which gives the
    // pack box its names. The path is put together from the name as it stands, so use names that
    // are their own file name, like "Soft". A name with a blank would miss, since "Cold Pad" is
    // saved as ColdPad.fx. A failed ASSERT here leaves only this helper, and the calling test runs
    // on.
    void savePreset(const juce::String& name, const juce::String& pack)
    {
        fx->setPresetProperty("name", name);
        fx->setPresetProperty("pack", pack);
        ASSERT_TRUE(fx->saveCurrentPreset()) << name;
        ASSERT_TRUE(fx->addPreset(fx->getUserPresetFolder().getChildFile(name + ".fx"))) << name;
    }

    // Gives the processor a fresh current preset with these properties.
    void setMetadata(std::initializer_list<std::pair<const char*, juce::var>> properties)
    {
        // Without a new program first, values of an earlier table row would leak into the next:
        // the row with no properties at all would still find "Bright Keys".
        fx->newProgram();
        for (const auto& [key, value] : properties)
            fx->setPresetProperty(key, value);
    }

    // The caller owns the panel, which is already a desktop window of its own when it is returned.
    // Setting the default size runs its layout, so the bounds can be read at once.
    std::unique_ptr<PresetSavePanel> makePanel()
    {
        auto panel = std::make_unique<PresetSavePanel>(fx.get());
        panel->setSize(PresetSavePanel::defaultWidth, PresetSavePanel::defaultHeight);
        return panel;
    }

    // Toasts are top-level windows, so they are found by walking the desktop's components and
    // picking those of the toast type. It is static so that a lambda without captures can call it
    // from a wait loop.
    static juce::StringArray toasts()
    {
        juce::StringArray texts;
        auto& desktop = juce::Desktop::getInstance();
        for (int i = 0; i < desktop.getNumComponents(); ++i)
            if (auto* toast = dynamic_cast<DisplayWindow*>(desktop.getComponent(i)))
                texts.add(toast->getText());
        return texts;
    }
    static void closeToasts()
    {
        auto& desktop = juce::Desktop::getInstance();
        // Counts down because deleting a window takes it off the desktop and moves the later ones
        // up: with three toasts, deleting index 2 leaves 0 and 1 where they were, while counting
        // up would skip one.
        for (int i = desktop.getNumComponents(); --i >= 0;)
            if (auto* toast = dynamic_cast<DisplayWindow*>(desktop.getComponent(i)))
                delete toast;
    }

    // Panels and frames are built on this pointer and do not own it. A test may empty it early,
    // because resetting an empty pointer in TearDown does nothing.
    std::unique_ptr<VersionedEffect> fx;
};
} // namespace

TEST_F(PresetSavePanelTest, LayoutOfTheFieldsAndCaptions)
{
    logIn();
    auto panel = makePanel();
    EXPECT_TRUE(panel->isOnDesktop());
    EXPECT_EQ(panel->getBounds().getWidth(), 300);
    EXPECT_EQ(panel->getBounds().getHeight(), 420);

    // The fields are the panel's width less 20, so 300 gives 280. They sit at fixed heights,
    // except the user box, which hangs 104 above the bottom: 420 gives 316 and 150 gives 46.
    // Captions are the width less 40, stopped at zero, so the 30 wide panel has captions 0 wide
    // and not -10.
    const struct
    {
        int w, h;
        juce::Rectangle<int> title, pack, tags, comments, share, save, user;
        int captionWidth;
    } sizes[] = {
        {300, 420, {10, 30, 280, 20}, {10, 75, 280, 20}, {10, 120, 280, 20}, {10, 165, 280, 60}, {10, 227, 280, 20}, {10, 229, 280, 30}, {10, 316, 280, 100}, 260},
        {200, 300, {10, 30, 180, 20}, {10, 75, 180, 20}, {10, 120, 180, 20}, {10, 165, 180, 60}, {10, 227, 180, 20}, {10, 229, 180, 30}, {10, 196, 180, 100}, 160},
        {30, 150, {10, 30, 10, 20}, {10, 75, 10, 20}, {10, 120, 10, 20}, {10, 165, 10, 60}, {10, 227, 10, 20}, {10, 229, 10, 30}, {10, 46, 10, 100}, 0},
    };
    for (const auto& s : sizes)
    {
        // The first row equals the size the panel already has, and JUCE does not lay out again for
        // an unchanged size, so that row checks the layout left by makePanel. The other two rows
        // check a real resize.
        panel->setSize(s.w, s.h);
        EXPECT_EQ(panel->getTitleEditor().getBounds(), s.title) << s.w;
        EXPECT_EQ(panel->getPackBox().getBounds(), s.pack) << s.w;
        EXPECT_EQ(panel->getTagsEditor().getBounds(), s.tags) << s.w;
        EXPECT_EQ(panel->getCommentsEditor().getBounds(), s.comments) << s.w;
        EXPECT_EQ(panel->getShareToggle().getBounds(), s.share) << s.w;
        EXPECT_EQ(panel->getSaveButton().getBounds(), s.save) << s.w;
        EXPECT_EQ(panel->getUserBox().getBounds(), s.user) << s.w;
        // The toggle's bounds overlap the save button's (y 227 and y 229), which does no harm as
        // long as it stays hidden. It must stay on even so.
        EXPECT_FALSE(panel->getShareToggle().isVisible());
        EXPECT_TRUE(panel->getShareToggle().getToggleState());

        const auto captions = panel->getCaptions();
        // An ASSERT, since the loop below indexes the five expected entries by the captions'
        // count.
        ASSERT_EQ(captions.size(), 5u);
        // Four captions stand at fixed heights. The last follows the user box, 16 above it: at a
        // height of 420 that is 316 - 16 = 300.
        const std::pair<const char*, int> expected[] = {{"Title ", 13}, {"Pack", 60}, {"Tags", 105}, {"Comments ", 150}, {"Preset by ", s.user.getY() - 16}};
        for (size_t i = 0; i < captions.size(); ++i)
        {
            EXPECT_EQ(captions[i].text, expected[i].first);
            EXPECT_EQ(captions[i].area, juce::Rectangle<int>(10, expected[i].second, s.captionWidth, 15)) << captions[i].text;
        }
    }
}

// The title prefers preset_name and falls back to name when preset_name is empty, as the first row
// shows. The second row has both, and "Bright Keys" wins over "Old". With nothing set the fields
// show the words "name", "tags" and "comments".
TEST_F(PresetSavePanelTest, TheFormIsFilledFromTheCurrentMetadata)
{
    const struct
    {
        std::initializer_list<std::pair<const char*, juce::var>> meta;
        const char *title, *tags, *comments;
        bool shared;
    } cases[] = {
        {{{"name", "Warm Pad"}, {"preset_name", ""}}, "Warm Pad", "tags", "comments", true},
        {{{"name", "Old"}, {"preset_name", "Bright Keys"}, {"tags", "keys,bright"}, {"comments", "played soft"}, {"shared", false}}, "Bright Keys", "keys,bright", "played soft", false},
        {{}, "name", "tags", "comments", true},
    };
    for (const auto& c : cases)
    {
        setMetadata(c.meta);
        auto panel = makePanel();
        EXPECT_EQ(panel->getTitleEditor().getText(), c.title);
        EXPECT_EQ(panel->getTagsEditor().getText(), c.tags);
        EXPECT_EQ(panel->getCommentsEditor().getText(), c.comments);
        EXPECT_TRUE(panel->getCommentsEditor().isMultiLine());
        EXPECT_EQ(panel->getSaveButton().getButtonText(), "save");
        // 3 is JUCE's connected-on-left (1) plus connected-on-right (2), which squares off the
        // button's corners on both sides.
        EXPECT_EQ(panel->getSaveButton().getConnectedEdgeFlags(), 3);
        // The share toggle is read without notice, then kept on and hidden by the layout.
        EXPECT_TRUE(panel->getShareToggle().getToggleState());
        // The panel works on the processor's own tree, not a copy.
        EXPECT_EQ(panel->getMetadata(), fx->getCurrentMetadata());
        (void) c.shared;
    }
}

TEST_F(PresetSavePanelTest, PacksAreChosenOnlyByAnAdministrator)
{
    // Saved in the opposite order to the one expected in the box. "pack 2" comes before "Warm
    // Pack" only if case is ignored, because a plain character sort puts the capital W first.
    // "User" follows the sorted names and so takes id 3.
    savePreset("Soft", "Warm Pack");
    savePreset("Calm", "pack 2");
    logIn(42);

    // An ordinary user gets "User" even when the metadata names an existing pack. An administrator
    // gets the metadata's pack, "User" if it has none, and an empty selection if the pack is not
    // in the list.
    const struct
    {
        bool admin;
        const char* currentPack; // nullptr: none in the metadata
        const char* selected;
    } cases[] = {
        {false, "pack 2", "User"},
        {true, "pack 2", "pack 2"},
        {true, nullptr, "User"},
        {true, "Not A Pack", ""},
    };
    for (const auto& c : cases)
    {
        // Has to be set before the panel is made, because the panel is checked straight after its
        // construction with no further layout.
        shared->setAdminUserIds(c.admin ? juce::StringArray{"42"} : juce::StringArray{});
        setMetadata({{"name", "Soft"}});
        if (c.currentPack != nullptr)
            fx->setPresetProperty("pack", c.currentPack);
        else
            fx->removePresetProperty("pack");
        auto panel = makePanel();
        auto& box = panel->getPackBox();
        ASSERT_EQ(box.getNumItems(), 3);
        EXPECT_EQ(box.getItemText(0), "pack 2");
        EXPECT_EQ(box.getItemText(1), "Warm Pack");
        EXPECT_EQ(box.getItemText(2), "User");
        EXPECT_EQ(box.getItemId(2), 3);
        EXPECT_EQ(box.isTextEditable(), c.admin);
        EXPECT_EQ(box.isEnabled(), c.admin);
        EXPECT_EQ(box.getText(), c.selected) << (c.admin ? "admin " : "user ") << (c.currentPack ? c.currentPack : "-");
    }
}

TEST_F(PresetSavePanelTest, TitleAndTagRules)
{
    // A title needs at least one letter or digit, so blanks, underscores and punctuation alone are
    // refused. The word "name", which the empty form shows, is refused too, but only in that exact
    // case: "Name" passes.
    const struct
    {
        const char* title;
        bool accepted;
    } titles[] = {{"name", false}, {"", false}, {"   ", false}, {"__ _", false}, {"!!!", false}, {"Name", true}, {"warm_pad", true}, {"Cold Pad", true}};
    for (const auto& t : titles)
        EXPECT_EQ(PresetSavePanel::isAcceptableTitle(t.title), t.accepted) << "'" << t.title << "'";

    // The text is split at commas outside quotes, each tag is trimmed, and tags shorter than two
    // characters are dropped: "a" and "x" go, "ab" stays. Blanks inside a tag are kept, as in "lo
    // fi", and so are the quotes around "dark, wide". When nothing is left the result is empty
    // text.
    const struct
    {
        const char *text, *saved;
    } tags[] = {
        {"a, bass ,x,  lo fi  ", "bass,lo fi"},
        {"tags", "tags"},
        {"\"dark, wide\", pad", "\"dark, wide\",pad"},
        {" , ,, ", ""},
        {"ab,cd,ef", "ab,cd,ef"},
    };
    for (const auto& t : tags)
        EXPECT_EQ(PresetSavePanel::normaliseTags(t.text), t.saved) << t.text;
}

TEST_F(PresetSavePanelTest, ARefusedTitleShowsTheMessageAndSavesNothing)
{
    logIn();
    for (const char* title : {"name", "   ", "!!!"})
    {
        // A message left over from the previous title would satisfy the wait below before this
        // title had been judged.
        closeToasts();
        setMetadata({{"name", "Kept"}});
        auto panel = makePanel();
        panel->getTitleEditor().setText(title, false);
        // JUCE delivers a triggered click through the message queue, so nothing has happened when
        // this returns. Each test has to pump messages before it looks at the result.
        panel->getSaveButton().triggerClick();
        EXPECT_TRUE(pumpUntil([]
                              { return toasts().contains("You must name the preset"); },
                              2000))
            << title;
        EXPECT_TRUE(panel->isVisible());
        EXPECT_EQ(fx->getCurrentMetadata()["name"].toString(), "Kept");
    }
    // The folder need not exist at all when nothing was ever saved, so its files are counted only
    // if it does.
    EXPECT_FALSE(fx->getUserPresetFolder().exists() && fx->getUserPresetFolder().getNumberOfChildFiles(juce::File::findFiles) > 0);
    EXPECT_EQ(service.countTo("/presets/upload_preset/"), 0u);
}

TEST_F(PresetSavePanelTest, WithoutALoginTheSaveButtonIsDisabled)
{
    auto panel = makePanel();
    EXPECT_FALSE(panel->getSaveButton().isEnabled());
    logIn();
    // The login happened behind the panel's back. Laying it out again makes it look at the login
    // afresh, and the button follows.
    panel->resized();
    EXPECT_TRUE(panel->getSaveButton().isEnabled());
}

// The typed title becomes a display name first: underscores turn into blanks and words get
// capitals, so "warm_pad" is "Warm Pad". That is compared with the old name without regard to
// case. A match keeps the record's four ids, and a different name drops them all, so the save
// counts as a new preset.
TEST_F(PresetSavePanelTest, ANewDisplayNameMakesANewRecordAndTheSameOneKeepsIt)
{
    logIn();
    const struct
    {
        const char* title;
        bool keepsRecord;
        const char* name;
    } cases[] = {{"warm_pad", true, "Warm Pad"}, {"WARM PAD", true, "WARM PAD"}, {"Cold Pad", false, "Cold Pad"}};
    for (const auto& c : cases)
    {
        // Set again for each title, because the save before it has rewritten the name and may have
        // removed the ids.
        setMetadata({{"name", "Warm Pad"}, {"id", 7}, {"AssetId", 8}, {"userId", 9}, {"pack_id", 10}});
        auto panel = makePanel();
        panel->getTitleEditor().setText(c.title, false);
        panel->getSaveButton().triggerClick();
        // A successful save ends by hiding the panel, so its disappearance is the signal that the
        // metadata can be read.
        ASSERT_TRUE(pumpUntil([&]
                              { return !panel->isVisible(); }));
        const auto m = fx->getCurrentMetadata();
        EXPECT_EQ(m["name"].toString(), c.name) << c.title;
        EXPECT_EQ(m["preset_name"].toString(), c.name);
        for (const char* key : {"id", "AssetId", "userId", "pack_id"})
            EXPECT_EQ(m.hasProperty(key), c.keepsRecord) << c.title << " " << key;
        EXPECT_FALSE(panel->isVisible());
    }
}

TEST_F(PresetSavePanelTest, SavingWritesFilesUploadsAndTheReplySaysPresetSaved)
{
    logIn();
    // The reply's id 555 differs from the 7 set below, and the renamed preset loses its 7 anyway,
    // so finding 555 at the end proves that the reply was taken over.
    service.setReply("/presets/upload_preset/", R"({"preset": [{"id": 555, "name": "Cold Pad"}]})");
    setMetadata({{"name", "Warm Pad"}, {"id", 7}});
    auto panel = makePanel();
    // Declared after the panel, so it is destroyed before the panel it holds.
    LibraryTestWindow window(*panel);
    panel->getTitleEditor().setText("cold_pad", false);
    panel->getTagsEditor().setText("a, bass ,x,  lo fi  ", false);
    panel->getCommentsEditor().setText("two lines\nof notes", false);
    panel->getSaveButton().triggerClick();
    ASSERT_TRUE(pumpUntil([&]
                          { return !panel->isVisible(); }));

    const auto m = fx->getCurrentMetadata();
    EXPECT_EQ(m["name"].toString(), "Cold Pad");
    EXPECT_EQ(m["tags"].toString(), "bass,lo fi");
    EXPECT_EQ(m["group"].toString(), "");
    EXPECT_EQ(m["comments"].toString(), "two lines\nof notes");
    EXPECT_EQ(m["pack"].toString(), "User");
    EXPECT_EQ(m["product_name"].toString(), "State Test FX");
    EXPECT_EQ(m["product_version"].toString(), "1.50");

    // The processor's file: the display name reduced to a file name, a real preset with the metadata.
    const auto file = fx->getUserPresetFolder().getChildFile("ColdPad.fx");
    // The blank is gone from the file name but stays in the metadata: the name is "Cold Pad", the
    // file ColdPad.fx.
    ASSERT_TRUE(file.existsAsFile());
    EXPECT_TRUE(file.loadFileAsString().contains("Cold Pad"));
    // The new file has to be in the processor's list as well. An entry counts if it matches either
    // by the file's bare name or by its full path.
    EXPECT_TRUE(fx->presetsTree.getChildWithProperty("name", "ColdPad").isValid() || fx->presetsTree.getChildWithProperty("path", file.getFullPathName()).isValid());

    // Uploaded through the processor's client, multipart with the file.
    ASSERT_TRUE(pumpUntil([&]
                          { return service.countTo("/presets/upload_preset/") == 1; }));
    const auto upload = service.requestsTo("/presets/upload_preset/").at(0);
    EXPECT_TRUE(juce::String(upload.contentType).startsWith("multipart/form-data"));
    EXPECT_EQ(upload.field("name"), "Cold Pad");
    EXPECT_EQ(upload.field("tags"), "bass,lo fi");
    EXPECT_EQ(upload.field("user_email"), "ann@example.org");
    EXPECT_EQ(upload.field("product_version"), "1.50");
    EXPECT_EQ(upload.field("pack"), "User");
    ASSERT_EQ(upload.files.size(), 1u);
    EXPECT_EQ(upload.files[0].filename, "ColdPad.fx");
    // Equal sizes show that the file was sent whole, and after the save had finished writing it.
    EXPECT_EQ(upload.files[0].size, (size_t) file.getSize());

    // The processor's reply handling announces it and takes the service's record.
    ASSERT_TRUE(pumpUntil([&]
                          {
                              // The list of shown messages is shared, so it is read under its
                              // lock, which is released between two polls.
                              const std::lock_guard<std::mutex> l(lock);
                              return shown.contains("Preset Saved"); }));
    // Waited for separately, so the test does not depend on whether the announcement or the new id
    // comes first.
    ASSERT_TRUE(pumpUntil([&]
                          { return (int) fx->getCurrentMetadata().getProperty("id", 0) == 555; }));
    EXPECT_EQ(panel->getClient().getNumQueuedRequests(), 0); // nothing went through the panel's own client
}

TEST_F(PresetSavePanelTest, NothingIsSavedOnceTheProcessorIsGone)
{
    logIn();
    setMetadata({{"name", "Warm Pad"}});
    auto panel = makePanel();
    panel->getTitleEditor().setText("Gone Pad", false);
    // The panel stays alive with its processor gone, and the click still reaches it. It must leave
    // the files alone, send nothing and stay open, since hiding would look like a finished save.
    fx.reset();
    panel->getSaveButton().triggerClick();
    // There is no event to wait for when nothing is meant to happen, so a fixed time is given for
    // the queued click to be handled.
    pumpFor(100);
    EXPECT_TRUE(panel->isVisible());
    EXPECT_EQ(service.countTo("/presets/upload_preset/"), 0u);
    // The folder is spelled out from the effect's name because there is no processor left to ask
    // for it.
    EXPECT_FALSE(presetDir().getChildFile("State Test FX").getChildFile("GonePad.fx").exists());
    fx = std::make_unique<VersionedEffect>();
}

TEST_F(PresetSavePanelTest, RepliesToThePanelsOwnClientUpdateItsMetadata)
{
    setMetadata({{"name", "Warm Pad"}});
    auto panel = makePanel();
    auto& client = panel->getClient();
    // Both replies are put straight into the client's store, and the callback is then run by hand,
    // so no request is made. With the two waiting together, the panel has to choose by address:
    // the upload's reply goes into the metadata, the other is left out of it.
    client.saveResponse(juce::URL(API_Adaptor::getApiBase() + "presets/upload_preset/"), R"({"status": "stored", "ok": 2})");
    client.saveResponse(juce::URL(API_Adaptor::getApiBase() + "presets/get_preset/"), R"({"other": 1})");
    panel->changeListenerCallback(&client);
    EXPECT_EQ(fx->getCurrentMetadata()["status"].toString(), "stored");
    EXPECT_FALSE(fx->getCurrentMetadata().hasProperty("other"));
}

TEST_F(PresetSavePanelTest, TheFramesSaveButtonOpensThePanelInAFloatingWindow)
{
    // Comes before the frame's button is used, since this registers the maker that builds the
    // panel for it.
    registerLibraryUI();
    ASSERT_TRUE(AP_Layout::hasPanelMaker(AP_Layout::Panel::presetSave));
    setMetadata({{"name", "Warm Pad"}});
    AP_Layout frame(new juce::Component("effect"), fx.get());
    frame.setSize(600, 300);
    // Called by hand so the test need not wait for the frame's timer. The button is then checked,
    // because JUCE ignores a triggered click on a disabled one.
    frame.timerCallback();
    ASSERT_TRUE(frame.getSaveButton().isEnabled());
    frame.getSaveButton().triggerClick();
    pumpFor(30);
    Screen* screen = nullptr;
    auto& desktop = juce::Desktop::getInstance();
    for (int i = 0; i < desktop.getNumComponents(); ++i)
        if (auto* s = dynamic_cast<Screen*>(desktop.getComponent(i)); s != nullptr && !s->isClosing())
            screen = s;
    ASSERT_NE(screen, nullptr);
    // The panel is nested: the screen holds a settings window, and that window's content is the
    // save panel. Each step is asserted before the next one uses its pointer.
    auto* window = dynamic_cast<SettingsWindow*>(screen->getPanel());
    ASSERT_NE(window, nullptr);
    auto* found = dynamic_cast<PresetSavePanel*>(window->getContent());
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->getTitleEditor().getText(), "Warm Pad");
    EXPECT_FALSE(found->isOnDesktop()); // it lives inside the floating window now
    // Closed here, while the frame and the effect still exist. The pump afterwards lets calls that
    // are still queued run before those go.
    delete screen;
    pumpFor(20);
}

TEST_F(PresetSavePanelTest, PictureSheet)
{
    logIn();
    savePreset("Soft", "Warm Pack");
    setMetadata({{"name", "Warm Pad"}, {"tags", "pad,warm"}, {"comments", "slow attack, long tail"}});
    using namespace ovlin::test::pictures;
    std::vector<SheetShot> shots;
    // Paints a component over a dark ground, so see-through parts look as they would on a dark
    // window. The picture is kept for the sheet and also returned for the checks. JUCE images
    // share their pixels, so this does not copy them.
    auto shoot = [&](const juce::String& caption, juce::Component& c)
    {
        juce::Image image(juce::Image::ARGB, c.getWidth(), c.getHeight(), true);
        juce::Graphics g(image);
        g.fillAll(juce::Colour(0xff1d2226));
        c.paintEntireComponent(g, true);
        shots.push_back({caption, image});
        return image;
    };
    // The panel: its captions written in their boxes, the fields and the save button drawn where
    // they are, the title in its field, every label fitting.
    auto checkPanel = [&](const juce::String& caption, PresetSavePanel& panel, const juce::Image& image)
    {
        EXPECT_TRUE(isDrawn(image, image.getBounds())) << caption;
        for (const auto& c : panel.getCaptions())
            EXPECT_TRUE(isDrawn(image, c.area, 8)) << caption << ": " << c.text;
        // A disabled control is drawn faintly on purpose: its ink is looked for with a small tolerance.
        for (juce::Component* field : {(juce::Component*) &panel.getTitleEditor(), (juce::Component*) &panel.getSaveButton(), (juce::Component*) &panel.getPackBox()})
            if (field->isVisible() && field->getWidth() > 10)
                EXPECT_GT(inkPixels(image, boundsIn(panel, *field), field->isEnabled() ? 40 : 6), 10) << caption << ": " << field->getName();
        // Cutting 200 off the right leaves the first 80 of the field's 280 pixels, where the title
        // starts. This needs the default width: at 200 wide the field is only 180 and nothing
        // would be left, so the small panel is checked more simply.
        EXPECT_GT(inkPixels(image, boundsIn(panel, panel.getTitleEditor()).withTrimmedRight(200)), 30) << caption << ": the title";
        if (panel.getSaveButton().isEnabled())
        {
            // The enabled save button in its own fill.
            const auto area = boundsIn(panel, panel.getSaveButton());
            // Compares a point inside the button, near its left end and away from the centred
            // caption, with one 4 pixels above it. At this layout that is y 225, just under the
            // comments field, which ends there.
            EXPECT_GT(channelDistance(image.getPixelAt(area.getX() + 8, area.getCentreY()), image.getPixelAt(area.getX() + 8, area.getY() - 4)), 8) << caption;
        }
        for (auto* child : panel.getChildren())
            if (auto* label = dynamic_cast<juce::Label*>(child); label != nullptr && label->isVisible() && label->getText().isNotEmpty())
                EXPECT_GT(inkPixels(image, boundsIn(panel, *label), 6), 6) << label->getText();
    };
    {
        auto panel = makePanel();
        checkPanel("logged in", *panel, shoot("save panel 300 x 420, logged in", *panel));
        EXPECT_EQ(panel->getTitleEditor().getText(), "Warm Pad");
        panel->setSize(200, 260);
        EXPECT_TRUE(isDrawn(shoot("small 200 x 260", *panel), {0, 0, 200, 260}));
    }
    {
        // Logged out before the panel is made, so its save button is disabled: the check uses the
        // fainter tolerance and skips the fill.
        shared->logout();
        auto panel = makePanel();
        checkPanel("logged out", *panel, shoot("logged out", *panel));
    }
    const auto bands = appDir().getChildFile("sheet-bands.png");
    // The picture is 240 x 80 and the box 300 x 100, both three to one, so filling and stretching
    // scale it alike by 1.25 and cut nothing off. Red, lime and blue must therefore appear in each
    // of the modes.
    writeBytes(bands, encodePicture(bandedPicture(240, 80), false));
    for (const auto& [mode, caption] : {std::pair{1, "image box tiled"}, std::pair{0, "image box filled"}, std::pair{3, "image box stretched"}})
    {
        ImageBox box;
        box.setSize(300, 100);
        box.setImageFile(bands);
        box.drawMode = mode;
        box.outlined = mode == 0;
        const auto image = shoot(caption, box);
        for (const auto colour : {juce::Colours::red, juce::Colours::lime, juce::Colours::blue})
            EXPECT_TRUE(showsColour(image, image.getBounds(), colour, 40, 300)) << caption << " " << colour.toString();
    }
    {
        ImageBox box;
        box.setSize(300, 100);
        // A file that does not exist must leave the box painted in its plain panel colour, tested
        // at the middle of the 300 x 100 area.
        box.setImageFile(appDir().getChildFile("missing.png"));
        const auto image = shoot("image box without picture", box);
        EXPECT_FALSE(showsColour(image, image.getBounds(), juce::Colours::red, 40));
        EXPECT_TRUE(colourAt(image, {150, 50}, box.findColour(StyleSheet::panelColourId), 16));
    }

    // Composed after the checks. Failed EXPECTs do not stop the test, so the sheet is still
    // written and can show what went wrong.
    const auto sheet = composeSheet(shots, 3, 12, 18, 13.0f);
    const auto file = picturesFolder().getChildFile("library-save-panel.png");
    ASSERT_TRUE(writePng(sheet, file));
    std::cout << "[picture] " << file.getFullPathName() << std::endl;
}
