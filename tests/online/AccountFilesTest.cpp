// The account on disk: no credential of a reply reaches a file at any depth of the reply, and the
// user file and the settings files can be read by their owner only.

#include "common/OfflineGuard.h"
#include "framework/MySharedData.h"
#include "framework/SettingsStore.h"
#include "framework/SharedDefinitions.h"
#include "framework/StateFiles.h"
#include "online/JsonToJuceReader.h"
#include "support/OnlineTestSupport.h"

#include <gtest/gtest.h>

#include <cstdio>

#include <sys/stat.h>

namespace
{
using namespace ovlin::test;

// Checks what the shared user data and the settings store leave on disk. A nested reply goes
// through the JSON reader into the shared data and is saved, then each file found below the app
// folder is searched for the secrets it held; a table tests the naming rule on its own. The last
// test saves files under a permissive creation mask and reads their permission bits. The shared
// data can outlive a test if something else holds it, so the tests that use it log out before and
// after their work.
std::string bytesOf(const juce::File& file)
{
    juce::MemoryBlock data;
    // An unreadable file looks like an empty one, in which no secret would be found; the search
    // below therefore first proves that the user file has content.
    if (!file.loadFileAsData(data))
        return {};
    // The length is passed along so that zero bytes inside the file do not cut the text short.
    return {static_cast<const char*>(data.getData()), data.getSize()};
}

// The tree and every tree below it.
void visit(const juce::ValueTree& tree, const std::function<void(const juce::ValueTree&)>& f)
{
    // The parent comes before its children, and the recursion ends at a tree without any.
    f(tree);
    for (const auto& child : tree)
        visit(child, f);
}

TEST(AccountFiles, NoCredentialOfAReplyReachesADiskAtAnyDepth)
{
    // Each secret sits under a credential name somewhere in the reply.
    const std::vector<std::string> secrets = {"nest-T0k-1", "nest-T0k-2", "nest-Pw-3", "nest-T0k-4", "nest-T0k-5", "nest-T0k-6", "nest-T0k-7", "nest-T0k-8", "nest-Pw-9"};
    // The credential names differ in case, prefix, suffix and plural, and their values are
    // strings, objects and arrays. Under "token" the secret sits in a harmless "value", so
    // removing only matching properties would let nest-T0k-7 through: the whole subtree has to go.
    const std::string reply = R"({"id": 42, "email": "ann@example.org", "apiTokenExpiry": "nest-T0k-5",
        "session": {"kind": "web", "Access_Token": "nest-T0k-1",
                    "inner": {"refreshToken": "nest-T0k-2", "deeper": [{"userPassword": "nest-Pw-3", "keep": "yes"}, {"sso_token": "nest-T0k-4"}]}},
        "owned": [{"id": 1, "download_TOKEN": "nest-T0k-6"}],
        "auth": {"token": {"value": "nest-T0k-7"}, "tokens": ["nest-T0k-8"], "PasswordHistory": {"last": "nest-Pw-9"}}})";
    juce::ValueTree parsed("response");
    JsonToJuceReader reader;
    ASSERT_TRUE(reader.ReadJsonSynchronous(toJuce(reply), parsed));

    juce::SharedResourcePointer<MySharedData> shared;
    // Starts logged out, so that the user checked below comes from this reply.
    shared->logout();
    shared->update_QM_UserData(parsed);
    ASSERT_TRUE(shared->saveUserData());
    auto settings = shared->getSettingsFor("AccountFilesTest");
    // Gives the search a settings file with user data in it, besides the user file.
    settings.setProperty("lastUser", shared->getEmail(), nullptr);
    ASSERT_TRUE(shared->saveSettingsFor("AccountFilesTest"));

    // What is no credential is kept, at every depth.
    const auto user = shared->getUserData();
    EXPECT_EQ(shared->getUserId(), 42);
    EXPECT_EQ(user.getChildWithName("session")["kind"].toString(), "web");
    // The objects of a JSON array become child trees; the first one loses "userPassword" but keeps
    // its other value.
    EXPECT_EQ(user.getChildWithName("session").getChildWithName("inner").getChildWithName("deeper").getChild(0)["keep"].toString(), "yes");
    EXPECT_EQ((int) user.getChildWithName("owned").getChild(0)["id"], 1);
    // All three members of "auth" have credential names, yet the tree that held them stays.
    EXPECT_TRUE(user.getChildWithName("auth").isValid());

    // JSON objects turn into tree types and plain values into property names, so both are tested
    // against the rule.
    visit(user, [](const juce::ValueTree& tree)
          {
              EXPECT_FALSE(MySharedData::isCredentialName(tree.getType().toString())) << tree.getType().toString();
              for (int i = 0; i < tree.getNumProperties(); ++i)
                  EXPECT_FALSE(MySharedData::isCredentialName(tree.getPropertyName(i).toString())) << tree.getPropertyName(i).toString(); });

    const auto userBytes = bytesOf(SettingsStore::userFile());
    // Shows that the user was really written and can be read; otherwise the search could pass on
    // empty data.
    ASSERT_NE(userBytes.find("ann@example.org"), std::string::npos);
    // Searches the whole folder rather than known names, so a secret in an unexpected file is
    // found too.
    for (const auto& file : appDir().findChildFiles(juce::File::findFiles, true, "*", juce::File::FollowSymlinks::no))
    {
        const auto bytes = bytesOf(file);
        for (const auto& secret : secrets)
            EXPECT_EQ(bytes.find(secret), std::string::npos) << secret << " in " << file.getFullPathName();
    }
    shared->logout();
}

// The rows fit a search for "password" or "token" anywhere in the name, whatever the case:
// "apiTokenExpiry" matches, while the shorter "tok" and "pass" do not.
TEST(AccountFiles, CredentialNamesTable)
{
    const struct
    {
        const char* name;
        bool credential;
    } cases[] = {
        {"password", true},
        {"token", true},
        {"sso_token", true},
        {"access_token", true},
        {"refresh_token", true},
        {"PASSWORD", true},
        {"userPassword", true},
        {"Access_Token", true},
        {"download_TOKEN", true},
        {"tokens", true},
        {"apiTokenExpiry", true},
        {"email", false},
        {"id", false},
        {"balance", false},
        {"user_name", false},
        {"tok", false},
        {"pass", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(MySharedData::isCredentialName(c.name), c.credential) << c.name;
}

// Sets the process's file creation mask for the test (the one most systems start with lets
// everybody read new files) and restores it.
struct ScopedUmask
{
    // umask returns the mask it replaces, so one call both sets the new one and saves the old. The
    // mask belongs to the whole process, not to this thread.
    explicit ScopedUmask(mode_t mask) : previous(::umask(mask)) {}
    ~ScopedUmask() { ::umask(previous); }
    mode_t previous;
};

// The file's permission bits in octal ("600"), or "missing".
std::string permissionsOf(const juce::File& file)
{
    // The keyword struct is needed because a function of the same name hides the type.
    struct stat info = {};
    if (::stat(file.getFullPathName().toRawUTF8(), &info) != 0)
        return "missing";
    char text[8];
    // The mask drops the file type bits: a regular file with mode 0100600 gives 0600, printed as
    // "600". At most four digits and the terminator fit in the buffer.
    std::snprintf(text, sizeof(text), "%o", (unsigned) (info.st_mode & 07777));
    return text;
}

// Writes files by each route, through the shared data and straight through the store, and expects
// the same bits on all of them.
TEST(AccountFiles, EveryFileOfTheSettingsFolderIsTheOwnersAlone)
{
    // With 022 a file created with 0666 ends up as 0644, so a "600" below cannot be owed to the
    // mask.
    const ScopedUmask everybodyReads(022);
    juce::SharedResourcePointer<MySharedData> shared;

    // A settings file left readable by everybody is replaced by one that is not.
    const auto loose = SettingsStore::settingsFileFor("AccountFilesLoose");
    ASSERT_TRUE(settingsDir().createDirectory().wasOk());
    ASSERT_TRUE(loose.replaceWithText("old"));
    // Sets the bits explicitly, so the starting state does not depend on how the file was created.
    ASSERT_EQ(::chmod(loose.getFullPathName().toRawUTF8(), 0644), 0);

    juce::ValueTree reply("response");
    reply.setProperty("id", 42, nullptr);
    reply.setProperty("email", "ann@example.org", nullptr);
    shared->logout();
    shared->update_QM_UserData(reply);
    ASSERT_TRUE(shared->saveUserData());
    // The first product has no file prepared here, the second has the loose one, so both creating
    // and replacing are covered.
    for (const auto* product : {"AccountFilesA", "AccountFilesLoose"})
    {
        auto settings = shared->getSettingsFor(product);
        settings.setProperty("volume", 3, nullptr);
        ASSERT_TRUE(shared->saveSettingsFor(product)) << product;
    }
    ASSERT_TRUE(SettingsStore::writeTreeFile(settingsDir().getChildFile("direct.settings"), juce::ValueTree("settings")));

    const auto files = settingsDir().findChildFiles(juce::File::findFiles, true, "*", juce::File::FollowSymlinks::no);
    // Four files were saved above; a listing that came back empty would otherwise pass the loop
    // unnoticed.
    ASSERT_GE(files.size(), 4);
    for (const auto& file : files)
        EXPECT_EQ(permissionsOf(file), "600") << file.getFullPathName();
    EXPECT_EQ(permissionsOf(SettingsStore::userFile()), "600");
    EXPECT_EQ(permissionsOf(loose), "600");

    shared->logout();
    // "missing" would fail here as well, so a user file has to exist after logging out, still
    // closed to others.
    EXPECT_EQ(permissionsOf(SettingsStore::userFile()), "600");
    for (const auto* product : {"AccountFilesA", "AccountFilesLoose"})
        SettingsStore::settingsFileFor(product).deleteFile();
    settingsDir().getChildFile("direct.settings").deleteFile();
}
} // namespace
