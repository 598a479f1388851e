// The picture sheet of the account screens, for a person to look at: the choice panel, the login
// and sign-up forms, the profile page logged in, the account window on each section, a card at
// 90 and 89 pixels high and the strip logged in and out.

#include "AccountTestSupport.h"
#include "common/PictureChecks.h"
#include "online/ui/AccountUI.h"
#include "online/ui/UserLayoutStrip.h"

namespace
{
using namespace ovlin::test;

// Each shot goes into `shots`, and compose() at the end draws them all on one sheet that is
// written to disk. add() opens a window for one component, checks the picture and closes the
// window again. Where a screen must be clicked between shots, the test keeps its own window and
// pushes the shots itself. The first shots need nobody logged in; the later ones build on the
// login, the user fields and the stored picture set halfway, and the last shot logs out.
class AccountPictures : public AccountTest
{
protected:
    struct Shot
    {
        juce::String caption;
        juce::Image image;
    };

    // The shot of a component, which must be drawn, not one flat colour, with every label's text
    // inside its box.
    juce::Image add(const juce::String& caption, juce::Component& c)
    {
        // The window does not own the component and closes when add() returns, so a caller can
        // change the component and add it again.
        TestWindow window(c);
        pumpFor(30);
        shots.push_back({caption, c.createComponentSnapshot(c.getLocalBounds(), false)});
        // This reference holds only until the next push_back, which may move the vector's
        // elements.
        const auto& image = shots.back().image;
        EXPECT_TRUE(pictures::isDrawn(image, image.getBounds())) << caption;
        pictures::expectLabelsFit(c, image);
        return image;
    }

    // Each cell takes the largest width and height of all shots, so shots of different sizes line
    // up without being scaled.
    juce::Image compose() const
    {
        constexpr int columns = 3, gap = 16, captionHeight = 20;
        int cellW = 0, cellH = 0;
        for (const auto& s : shots)
        {
            cellW = juce::jmax(cellW, s.image.getWidth());
            cellH = juce::jmax(cellH, s.image.getHeight());
        }
        // Rounds up so that a partly filled last row gets its place: 11 shots give (11 + 2) / 3 =
        // 4 rows.
        const int rows = ((int) shots.size() + columns - 1) / columns;
        juce::Image sheet(juce::Image::RGB, columns * (cellW + gap) + gap, rows * (cellH + captionHeight + gap) + gap, true);
        juce::Graphics g(sheet);
        g.fillAll(juce::Colour(0xff303030));
        for (size_t i = 0; i < shots.size(); ++i)
        {
            // Shots fill the sheet row by row: index 4 lands in column 1 of row 1.
            const int x = gap + (int) (i % columns) * (cellW + gap);
            const int y = gap + (int) (i / columns) * (cellH + captionHeight + gap);
            g.setColour(juce::Colours::white);
            g.setFont(14.0f);
            g.drawText(shots[i].caption, x, y, cellW, captionHeight, juce::Justification::centredLeft);
            g.drawImageAt(shots[i].image, x, y + captionHeight);
        }
        return sheet;
    }

    // The order of adding is the order on the sheet.
    std::vector<Shot> shots;
};

TEST_F(AccountPictures, WritesTheSheet)
{
    {
        LoginLayout login;
        login.setSize(400, 200);
        add("choice panel", login);
        login.setVisible(false);
    }
    {
        LoginLayout login;
        login.setSize(400, 200);
        // Stays open for the whole block because the clicks need a peer, so the two shots below
        // are pushed by hand instead of through add().
        TestWindow window(login);
        Events::clickCentre(login.getChoicePanel().makerButton);
        // Waits 100 ms longer than slideMs, so the snapshot does not catch the form on its way.
        pumpFor(LoginLayout::slideMs + 100);
        shots.push_back({"login form", login.createComponentSnapshot(login.getLocalBounds(), false)});
        EXPECT_TRUE(pictures::isDrawn(shots.back().image, shots.back().image.getBounds()));
        pictures::expectLabelsFit(login, shots.back().image);
        Events::clickCentre(login.getForm().signUpTab);
        login.getForm().email.setText("ann@example.org", juce::dontSendNotification);
        login.getForm().password.setText("secret", juce::dontSendNotification);
        pumpFor(30);
        shots.push_back({"sign-up form (password masked)", login.createComponentSnapshot(login.getLocalBounds(), false)});
        const auto& image = shots.back().image;
        pictures::expectLabelsFit(login, image);
        // The e-mail written in its field, and the password masked: its field has ink, but not the
        // e-mail's amount of it.
        auto& form = login.getForm();
        // The snapshot covers the whole login component, so each field's box is first converted to
        // its coordinates.
        const auto emailInk = pictures::inkPixels(image, pictures::boundsIn(login, form.email));
        const auto passwordInk = pictures::inkPixels(image, pictures::boundsIn(login, form.password));
        EXPECT_GT(emailInk, 40);
        EXPECT_GT(passwordInk, 5);
    }

    logIn(42, "ann@example.org", "Ann Example");
    shared->setUserBalance(12.9);
    // A ValueTree is a handle to shared data: the properties set through this copy reach the pages
    // made below.
    auto user = shared->getUserData();
    user.setProperty("name", "Ann Example", nullptr);
    user.setProperty("userHeadline", "Mixing at night", nullptr);
    user.setProperty("userURL", "https://ann.example.org", nullptr);
    {
        UserImageBox box;
        // The centred square of a 300 x 200 picture starts at (300 - 200) / 2 = 50 and is 200
        // wide, exactly the green band. The profile page is built afterwards so that it finds the
        // stored picture.
        box.setImage(writeImageFile(bandedImage(300, 200, 50, 200), appDir().getChildFile("me.png")));
    }
    {
        UserProfileLayout page;
        page.setSize(380, 372);
        const auto image = add("profile page, logged in", page);
        // The stored picture (its green middle band) where the page puts it.
        EXPECT_TRUE(pictures::showsColour(image, page.getPicture().getBounds(), juce::Colours::lime, 40, 200));
    }
    std::vector<juce::Image> sections;
    for (int section = 0; section < 3; ++section)
    {
        AccountUI account(nullptr);
        TestWindow window(account);
        pumpFor(30);
        // Sections are 117 pixels high, so the clicks at y = 10, 127 and 244 each fall just inside
        // their own section.
        Events::click(account.getSectionSelector(), {100.0f, 10.0f + 117.0f * (float) section});
        pumpFor(30);
        shots.push_back({"account window, section " + juce::String(section), account.createComponentSnapshot(account.getLocalBounds(), false)});
        sections.push_back(shots.back().image);
        EXPECT_TRUE(pictures::isDrawn(sections.back(), account.getSectionSelector().getBounds())) << section;
    }
    // The strip marks the chosen section: each section's strip differs from the others in that
    // section's third.
    const auto strip = sections[0].getBounds().getIntersection({20, 50, 200, 352});
    // Both orders of a pair are needed, as the part compared belongs to `a`: (0, 1) looks at the
    // first section's rows and (1, 0) at the second's, 117 pixels further down.
    for (int a = 0; a < 3; ++a)
        for (int b = 0; b < 3; ++b)
        {
            if (a == b)
                continue;
            const auto third = strip.withHeight(117).translated(0, 117 * a);
            int differ = 0;
            for (int y = third.getY(); y < third.getBottom(); ++y)
                for (int x = third.getX(); x < third.getRight(); ++x)
                    differ += pictures::channelDistance(sections[(size_t) a].getPixelAt(x, y), sections[(size_t) b].getPixelAt(x, y)) > 20 ? 1 : 0;
            EXPECT_GT(differ, 200) << "section " << a << " against " << b;
        }
    // The card changes its layout between these two heights, so the sheet shows both sides of the
    // switch.
    for (int h : {90, 89})
    {
        UserInfoBox card(-1);
        juce::ValueTree member("member");
        member.setProperty("name", "Producer Person", nullptr);
        member.setProperty("headline", "Makes sounds", nullptr);
        member.setProperty("url", "https://example.org", nullptr);
        card.setUser(member);
        card.setSize(300, h);
        add("card " + juce::String(h) + " px high", card);
    }
    {
        UserLayoutStrip strip;
        strip.setSize(300, 60);
        add("strip logged in (300 x 60)", strip);
        shared->logout();
        // The size stays 300 x 60, and setSize with an unchanged size would not lay the strip out
        // again.
        strip.resized();
        add("strip logged out", strip);
    }

    const auto sheet = compose();
    // Lies beside the test program and not in appDir(), which TearDown deletes, so the sheet can
    // still be looked at after the run.
    const auto file = accountPicturesFolder().getChildFile("account.png");
    ASSERT_TRUE(writePng(sheet, file));
    EXPECT_TRUE(file.existsAsFile());
}
} // namespace
