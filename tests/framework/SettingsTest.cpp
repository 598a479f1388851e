#include "StateTestSupport.h"

#include "framework/SettingsStore.h"

using namespace ovlin::test;

namespace
{
class SettingsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // These tests need the shared data to go with its last processor. In this suite nothing
        // else holds it: the engine shows no message window without the editors.
        clearApplicationFolders();
    }
    void TearDown() override { clearApplicationFolders(); }

    static juce::File productSettingsFile() { return settingsDir().getChildFile("State Test FX.settings"); }
};
} // namespace

TEST_F(SettingsTest, ProductSettingsAreKeptAndReloaded)
{
    {
        SceneEffect fx;
        fx.setSetting("width", 820);
        fx.setSetting("UISeedColor", "ff336699");
        fx.setSetting("favorite0", "Warm Pad");
        // Another processor of the product shares the tree.
        SceneEffect second;
        EXPECT_EQ((int) second.getSettings().getProperty("width"), 820);
        EXPECT_EQ(second.getSettings(), fx.getSharedData().getSettingsFor("State Test FX"));
    }
    // The last holder of the shared data is gone: it saved every cached settings file.
    ASSERT_TRUE(productSettingsFile().existsAsFile());

    SceneEffect later;
    const auto settings = later.getSettings();
    EXPECT_TRUE(settings.hasType("settings"));
    EXPECT_EQ((int) settings.getProperty("width", 0), 820);
    EXPECT_EQ(settings.getProperty("UISeedColor").toString(), "ff336699");
    EXPECT_EQ(settings.getProperty("favorite0").toString(), "Warm Pad");
    EXPECT_FALSE(settings.hasProperty("formatVersion"));
}

TEST_F(SettingsTest, MasterLoadsItsSettingsOnTheLoadThreadAndSavesThemOnShutDown)
{
    juce::ValueTree stored("settings");
    stored.setProperty("height", 480, nullptr);
    ASSERT_TRUE(SettingsStore::writeTreeFile(productSettingsFile(), stored));

    juce::SharedResourcePointer<MySharedData> keepAlive;
    {
        SceneEffect master;
        master.setAsMasterProcessor();
        ASSERT_TRUE(runMessagesUntil([&]
                                     { return !master.isLoading() && keepAlive->getSettingsFor("State Test FX").hasProperty("height"); }));
        EXPECT_EQ((int) master.getSettings().getProperty("height"), 480);
        master.setSetting("height", 512);
    }

    // Written by the master on its way out, while the shared data still lives.
    const auto saved = SettingsStore::readTreeFile(productSettingsFile(), "settings");
    EXPECT_EQ((int) saved.getProperty("height"), 512);
}

TEST_F(SettingsTest, UnchangedSettingsAreNotWritten)
{
    {
        SceneEffect fx;
        fx.getSettings();
    }
    EXPECT_FALSE(productSettingsFile().exists());
}

TEST_F(SettingsTest, UserFileIsWrittenOnEveryChangeAndReadBack)
{
    {
        juce::SharedResourcePointer<MySharedData> shared;
        auto user = shared->getUserData();
        EXPECT_TRUE(user.hasType("userData"));
        user.setProperty("email", "someone@example.invalid", nullptr);
        // Written at once, not only at shut-down.
        EXPECT_TRUE(SettingsStore::userFile().existsAsFile());
        juce::ValueTree product("Ovlin_EQ");
        product.setProperty("version", 1.0, nullptr);
        user.appendChild(product, nullptr);
    }

    juce::SharedResourcePointer<MySharedData> shared;
    const auto user = shared->getUserData();
    EXPECT_EQ(user.getProperty("email").toString(), "someone@example.invalid");
    EXPECT_EQ(user.getProperty("directory").toString(), appDir().getFullPathName());
    EXPECT_TRUE(user.getChildWithName("Ovlin_EQ").isValid());
}

TEST_F(SettingsTest, SuspendedUserSavingWritesNothingUntilSavedExplicitly)
{
    SettingsStore store;
    auto user = store.getUserData();
    store.setUserSavingSuspended(true);
    user.setProperty("id", 12, nullptr);
    EXPECT_FALSE(SettingsStore::userFile().exists());
    store.setUserSavingSuspended(false);
    EXPECT_TRUE(store.saveUserData());
    EXPECT_EQ((int) SettingsStore::readTreeFile(SettingsStore::userFile(), "userData").getProperty("id"), 12);
}

TEST_F(SettingsTest, AFailedWriteLeavesWhatWasThere)
{
    // A folder where the settings file should be: the rename cannot replace it.
    ASSERT_TRUE(productSettingsFile().createDirectory().wasOk());
    ASSERT_TRUE(productSettingsFile().getChildFile("keep").replaceWithText("x"));

    juce::ValueTree tree("settings");
    tree.setProperty("width", 1, nullptr);
    EXPECT_FALSE(SettingsStore::writeTreeFile(productSettingsFile(), tree));
    EXPECT_TRUE(productSettingsFile().getChildFile("keep").existsAsFile());
    // And no temporary file is left beside it.
    EXPECT_EQ(settingsDir().getNumberOfChildFiles(juce::File::findFilesAndDirectories | juce::File::ignoreHiddenFiles, "*"), 1);
    EXPECT_EQ(settingsDir().getNumberOfChildFiles(juce::File::findFiles, "*"), 0);
}
