// The picture box: files and web pictures (the cache first, then its own download, shown only for
// the current address), scaling and drawing modes, pictures that declare too many pixels, the
// fade, and the completeness check of downloaded PNG and JPEG files.
#include "LibraryUITestSupport.h"
#include "common/PictureChecks.h"
#include "library/ui/ImageBox.h"
#include "online/LocalFileForDownload.h"
#include "online/PictureFiles.h"

namespace
{
using namespace ovlin::test;

class ImageBoxTest : public LibraryUITest
{
protected:
    juce::File folder() const { return appDir().getChildFile("image-box-test"); }

    juce::File pictureFile(const juce::String& name, const juce::Image& image, bool jpeg = false)
    {
        return writeBytes(folder().getChildFile(name), encodePicture(image, jpeg));
    }

    // Waits until the box's client has served everything it was asked for.
    static bool clientIdle(ImageBox& box)
    {
        return pumpUntil([&]
                         { return box.getClient().getNumQueuedRequests() == 0 && !box.getClient().isThreadRunning(); });
    }

    juce::Image paintBox(ImageBox& box)
    {
        juce::Image image(juce::Image::ARGB, juce::jmax(1, box.getWidth()), juce::jmax(1, box.getHeight()), true);
        juce::Graphics g(image);
        box.paintEntireComponent(g, true);
        return image;
    }
};

// A small picture whose header is rewritten to declare `w` x `h`; the picture data stays small.
juce::MemoryBlock declaringSize(bool jpeg, int w, int h)
{
    auto block = encodePicture(bandedPicture(30, 20), jpeg);
    auto* bytes = static_cast<juce::uint8*>(block.getData());
    auto put16 = [&](size_t at, int v)
    {
        bytes[at] = (juce::uint8)(v >> 8);
        bytes[at + 1] = (juce::uint8) v;
    };
    if (!jpeg)
    {
        // IHDR's width and height, big-endian, at bytes 16 and 20.
        put16(16, w >> 16), put16(18, w & 0xffff), put16(20, h >> 16), put16(22, h & 0xffff);
        return block;
    }
    for (size_t i = 2; i + 9 < block.getSize(); ++i)
        if (bytes[i] == 0xff && bytes[i + 1] == 0xc0)
        {
            put16(i + 5, h), put16(i + 7, w);
            return block;
        }
    ADD_FAILURE() << "no start-of-frame marker in the test JPEG";
    return block;
}
} // namespace

TEST_F(ImageBoxTest, CompletenessFollowsTheClosingBytesOfTheKindTheSignatureOrNameGives)
{
    const auto png = encodePicture(bandedPicture(40, 30), false);
    const auto jpeg = encodePicture(bandedPicture(40, 30), true);
    auto cut = [](const juce::MemoryBlock& b, size_t drop)
    { return juce::MemoryBlock(b.getData(), b.getSize() - drop); };
    const juce::MemoryBlock gif("GIF89a\x01\x00\x01\x00\x00\x00\x00;", 14);
    juce::MemoryBlock endsLikeJpeg("no signature here\xff\xd9", 19);

    const struct
    {
        const char* name;
        juce::MemoryBlock bytes;
        bool complete;
    } cases[] = {
        {"whole.png", png, true},
        {"cut.png", cut(png, 5), false},
        {"eleven.png", juce::MemoryBlock(png.getData(), 11), false},
        {"png-named.jpg", png, true}, // the signature decides: tested as PNG
        {"cut-png-named.jpg", cut(png, 1), false},
        {"whole.jpg", jpeg, true},
        {"cut.jpeg", cut(jpeg, 1), false},
        {"jpeg-named.png", jpeg, true},
        {"picture.gif", gif, true}, // a kind the check does not know is taken as complete
        {"unsigned.jpeg", endsLikeJpeg, true},
        {"unsigned.png", endsLikeJpeg, false},
        {"three.png", juce::MemoryBlock("abc", 3), false},
        {"empty.png", juce::MemoryBlock(), false},
    };
    for (const auto& c : cases)
    {
        const auto file = writeBytes(folder().getChildFile(c.name), c.bytes);
        EXPECT_EQ(ImageCheck::isImageComplete(file), c.complete) << c.name;
    }
    EXPECT_FALSE(ImageCheck::isImageComplete(folder().getChildFile("missing.png")));
    EXPECT_FALSE(ImageCheck::isImageComplete(folder()));
}

TEST_F(ImageBoxTest, TheShorterSideOfThePictureMatchesTheShorterSideOfTheBox)
{
    const struct
    {
        int pictureW, pictureH, boxW, boxH, shownW, shownH;
    } cases[] = {
        {1000, 500, 200, 100, 200, 100},
        {1000, 500, 100, 200, 200, 100},
        {500, 1000, 200, 100, 100, 200},
        {60, 40, 300, 90, 135, 90},
    };
    for (const auto& c : cases)
    {
        ImageBox box;
        box.setSize(c.boxW, c.boxH);
        box.setImageFile(pictureFile("scale.png", bandedPicture(c.pictureW, c.pictureH)));
        ASSERT_TRUE(box.getDisplayImage().isValid());
        EXPECT_EQ(box.getDisplayImage().getWidth(), c.shownW) << c.pictureW << "x" << c.pictureH << " in " << c.boxW << "x" << c.boxH;
        EXPECT_EQ(box.getDisplayImage().getHeight(), c.shownH);
    }

    // No size, or a picture that cannot be read: no display picture.
    ImageBox box;
    box.setSize(200, 100);
    box.setImageFile(pictureFile("scale.png", bandedPicture(100, 50)));
    ASSERT_TRUE(box.getDisplayImage().isValid());
    box.setSize(0, 100);
    EXPECT_FALSE(box.getDisplayImage().isValid());
    box.setSize(200, 100);
    box.setImageFile(writeBytes(folder().getChildFile("junk.png"), "not a picture at all, really", 28));
    EXPECT_FALSE(box.getSourceImage().isValid());
    EXPECT_FALSE(box.getDisplayImage().isValid());
}

TEST_F(ImageBoxTest, EachDrawModeFillsTheBoxItsOwnWay)
{
    // A 300 x 100 picture of red, green and blue bands in a 100 x 100 box.
    const auto file = pictureFile("bands.png", bandedPicture(300, 100));
    const auto red = juce::Colours::red, green = juce::Colours::lime, blue = juce::Colours::blue;
    const struct
    {
        int mode;
        juce::Colour left, middle, right;
    } cases[] = {
        {ImageBox::fillKeepingProportions, green, green, green}, // covered and centred: the middle band
        {ImageBox::tiled, red, red, red},                        // the shown picture is 300 wide: its first band
        {ImageBox::stretched, red, green, blue},
    };
    for (const auto& c : cases)
    {
        ImageBox box;
        box.setSize(100, 100);
        box.setImageFile(file);
        box.drawMode = c.mode;
        const auto image = paintBox(box);
        EXPECT_TRUE(coloursNear(image.getPixelAt(10, 50), c.left, 30)) << "mode " << c.mode;
        EXPECT_TRUE(coloursNear(image.getPixelAt(50, 50), c.middle, 30)) << "mode " << c.mode;
        EXPECT_TRUE(coloursNear(image.getPixelAt(90, 50), c.right, 30)) << "mode " << c.mode;
    }

    // The tile anchor moves the tiled picture; another mode draws no picture.
    ImageBox box;
    box.setSize(100, 100);
    box.setImageFile(file);
    box.tileOffsetX = -150.0f;
    EXPECT_TRUE(coloursNear(paintBox(box).getPixelAt(10, 50), green, 30));
    box.drawMode = 2;
    const auto plain = paintBox(box).getPixelAt(50, 50);
    EXPECT_FALSE(coloursNear(plain, green, 60));
    EXPECT_FALSE(coloursNear(plain, red, 60));
    bool self = true, children = true;
    box.getInterceptsMouseClicks(self, children);
    EXPECT_FALSE(self);
    EXPECT_FALSE(children);
}

TEST_F(ImageBoxTest, PicturesDeclaringMoreThanSixteenMillionPixelsAreNotDecoded)
{
    const struct
    {
        bool jpeg;
        int w, h;
    } hostile[] = {{false, 30000, 30000}, {true, 30000, 30000}, {false, 4001, 4000}, {true, 65000, 300}};
    for (const auto& c : hostile)
    {
        const auto file = writeBytes(folder().getChildFile(c.jpeg ? "huge.jpg" : "huge.png"), declaringSize(c.jpeg, c.w, c.h));
        {
            juce::FileInputStream in(file);
            const auto declared = ovlin::online::declaredImageSize(in);
            ASSERT_TRUE(declared.has_value());
            EXPECT_EQ(*declared, juce::Point<int>(c.w, c.h));
        }
        ImageBox box;
        box.setSize(100, 50);
        box.setImageFile(file);
        EXPECT_FALSE(box.getSourceImage().isValid()) << c.w << "x" << c.h << (c.jpeg ? " jpeg" : " png");
        EXPECT_FALSE(box.getDisplayImage().isValid());
    }

    // The limit itself: a picture of exactly the allowed count decodes, one pixel fewer allowed refuses it.
    for (const bool jpeg : {false, true})
    {
        const auto file = pictureFile(jpeg ? "limit.jpg" : "limit.png", bandedPicture(100, 100), jpeg);
        EXPECT_TRUE(ovlin::online::decodePictureWithinLimit(file, 10000).isValid());
        EXPECT_FALSE(ovlin::online::decodePictureWithinLimit(file, 9999).isValid());
    }
}

TEST_F(ImageBoxTest, DamagedPicturesGiveNoPictureOrWhatWasReadButNeverACrash)
{
    const auto png = encodePicture(bandedPicture(64, 48), false);
    const auto jpeg = encodePicture(bandedPicture(64, 48), true);
    auto damaged = [](juce::MemoryBlock b, size_t at)
    {
        static_cast<juce::uint8*>(b.getData())[at] ^= 0x5a;
        return b;
    };
    auto cut = [](const juce::MemoryBlock& b, size_t keep)
    { return juce::MemoryBlock(b.getData(), keep); };
    const struct
    {
        const char* name;
        juce::MemoryBlock bytes;
        bool shows;
    } cases[] = {
        {"whole.png", png, true},
        {"whole.jpg", jpeg, true},
        {"png cut in its data", cut(png, png.getSize() / 2), false},
        {"png with a damaged data byte", damaged(png, png.getSize() - 20), false},
        {"png cut after the header", cut(png, 40), false},
        {"jpeg cut short (shown as far as it goes)", cut(jpeg, jpeg.getSize() * 2 / 3), true},
        {"jpeg cut in its tables", cut(jpeg, 30), false},
    };
    for (const auto& c : cases)
    {
        const auto file = writeBytes(folder().getChildFile("damaged" + juce::String(c.name).retainCharacters("abcdefghijklmnopqrstuvwxyz") + (juce::String(c.name).contains("png") ? ".png" : ".jpg")), c.bytes);
        ImageBox box;
        box.setSize(64, 48);
        box.setImageFile(file);
        EXPECT_EQ(box.getSourceImage().isValid(), c.shows) << c.name;
        if (c.shows)
            EXPECT_EQ(box.getSourceImage().getBounds(), juce::Rectangle<int>(64, 48)) << c.name;
        if (juce::String(c.name).startsWith("whole"))
        {
            // Decoded colours are the picture's own: red, green and blue bands from the left.
            EXPECT_TRUE(coloursNear(box.getSourceImage().getPixelAt(5, 5), juce::Colours::red, 40)) << c.name;
            EXPECT_TRUE(coloursNear(box.getSourceImage().getPixelAt(32, 5), juce::Colours::lime, 40)) << c.name;
            EXPECT_TRUE(coloursNear(box.getSourceImage().getPixelAt(58, 5), juce::Colours::blue, 40)) << c.name;
        }
    }
    // Damaged bytes in the middle of a JPEG's picture data: whatever is decoded, nothing breaks.
    for (size_t at = jpeg.getSize() / 3; at < jpeg.getSize(); at += jpeg.getSize() / 7)
    {
        ImageBox box;
        box.setSize(64, 48);
        box.setImageFile(writeBytes(folder().getChildFile("noisy.jpg"), damaged(jpeg, at)));
        paintBox(box);
    }
}

TEST_F(ImageBoxTest, AWebPictureIsDownloadedOnceIntoTheCacheAndThenTakenFromThere)
{
    service.setFile("/art/cover_one.png", asBytes(encodePicture(bandedPicture(60, 30), false)));
    const auto url = address("art/cover_one.png");
    const auto cached = getLocalFileForDownload(juce::URL(url));
    ASSERT_NE(cached, juce::File());
    ASSERT_FALSE(cached.exists());

    ImageBox box;
    box.setSize(120, 60);
    box.setImageURL(url);
    EXPECT_FALSE(box.getSourceImage().isValid()); // nothing until the download arrives
    ASSERT_TRUE(pumpUntil([&]
                          { return box.getSourceImage().isValid(); }));
    EXPECT_EQ(box.getSourceImage().getWidth(), 60);
    EXPECT_EQ(box.getDisplayImage().getWidth(), 120);
    EXPECT_TRUE(cached.existsAsFile());
    EXPECT_EQ(service.countTo("/art/cover_one.png"), 1u);
    // The finished download's reply was taken.
    for (const auto& reply : box.getClient().getResponses())
        EXPECT_FALSE(reply.url.toString(false).startsWith("file"));

    // Another box finds it in the cache and asks nothing.
    ImageBox second;
    second.setSize(60, 30);
    second.setImageURL(url);
    EXPECT_TRUE(second.getSourceImage().isValid());
    EXPECT_TRUE(clientIdle(second));
    EXPECT_EQ(service.countTo("/art/cover_one.png"), 1u);

    // Only the cached file's existence is checked: one cut short is not fetched again.
    const auto other = address("art/cover_two.png");
    const auto whole = encodePicture(bandedPicture(60, 30), false);
    writeBytes(getLocalFileForDownload(juce::URL(other)), whole.getData(), whole.getSize() / 2);
    ImageBox third;
    third.setImageURL(other);
    EXPECT_TRUE(clientIdle(third));
    EXPECT_EQ(service.countTo("/art/cover_two.png"), 0u);
    EXPECT_FALSE(third.getSourceImage().isValid()); // a PNG cut in its data does not decode
}

TEST_F(ImageBoxTest, TheSameAddressTwiceDoesNothingTheSecondTimeEvenAfterAFailedDownload)
{
    service.setFault("/art/broken.png", Fault::html500);
    const auto url = address("art/broken.png");
    ImageBox box;
    box.setSize(100, 50);
    box.setImageURL(url);
    ASSERT_TRUE(pumpUntil([&]
                          { return service.countTo("/art/broken.png") == 1; }));
    ASSERT_TRUE(clientIdle(box));
    EXPECT_FALSE(box.getSourceImage().isValid());

    box.setImageURL(url);
    pumpFor(300);
    EXPECT_TRUE(clientIdle(box));
    EXPECT_EQ(service.countTo("/art/broken.png"), 1u);
    EXPECT_EQ(box.getImageURL(), url);

    // An empty address clears the picture; text that is neither address nor path only is kept.
    box.setImageFile(pictureFile("any.png", bandedPicture(30, 30)));
    ASSERT_TRUE(box.getSourceImage().isValid());
    box.setImageURL("not a place");
    EXPECT_TRUE(box.getSourceImage().isValid());
    EXPECT_EQ(box.getImageURL(), "not a place");
    box.setImageURL({});
    EXPECT_FALSE(box.getSourceImage().isValid());
}

TEST_F(ImageBoxTest, AHostileDownloadShowsNothingAndOtherRepliesAreLeftInTheStore)
{
    service.setFile("/art/huge.png", asBytes(declaringSize(false, 30000, 30000)));
    ImageBox box;
    box.setSize(100, 50);
    box.setImageURL(address("art/huge.png"));
    ASSERT_TRUE(pumpUntil([&]
                          { return getLocalFileForDownload(juce::URL(address("art/huge.png"))).existsAsFile(); }));
    ASSERT_TRUE(clientIdle(box));
    pumpFor(50);
    EXPECT_FALSE(box.getSourceImage().isValid());
    EXPECT_TRUE(box.getClient().getResponses().isEmpty()); // the picture's reply was still taken

    // A reply that is not a picture download, and a finished download of another kind, stay.
    auto& client = box.getClient();
    const auto text = writeBytes(folder().getChildFile("notes.txt"), "text", 4);
    client.saveResponse(juce::URL(address("marketing/get_news/")), "{}");
    client.saveResponse(juce::URL(text), text.getFullPathName());
    box.changeListenerCallback(&client);
    EXPECT_EQ(client.getResponses().size(), 2);

    // A stored picture download of another address is taken out of the store unseen...
    const auto picture = pictureFile("arrived.png", bandedPicture(40, 20));
    client.saveResponse(juce::URL(picture), picture.getFullPathName());
    box.changeListenerCallback(&client);
    EXPECT_FALSE(box.getSourceImage().isValid());
    EXPECT_EQ(client.getResponses().size(), 2);

    // ...and the one of the box's own address is shown.
    const auto own = getLocalFileForDownload(juce::URL(address("art/huge.png")));
    writeBytes(own, encodePicture(bandedPicture(40, 20), false));
    client.saveResponse(juce::URL(own), own.getFullPathName());
    box.changeListenerCallback(&client);
    EXPECT_TRUE(box.getSourceImage().isValid());
    EXPECT_EQ(client.getResponses().size(), 2);
}

// A picture of one colour.
juce::Image flatPicture(juce::Colour colour)
{
    juce::Image image(juce::Image::RGB, 40, 20, true);
    image.clear(image.getBounds(), colour);
    return image;
}

TEST_F(ImageBoxTest, SwitchingFromAToBAndBackWhileADownloadsShowsA)
{
    service.setFile("/art/a.png", asBytes(encodePicture(flatPicture(juce::Colours::red), false)));
    service.setFile("/art/b.png", asBytes(encodePicture(flatPicture(juce::Colours::blue), false)));
    service.holdReplies("/art/a.png");
    service.holdReplies("/art/b.png");
    const auto a = address("art/a.png"), b = address("art/b.png");
    const auto fileA = getLocalFileForDownload(juce::URL(a)), fileB = getLocalFileForDownload(juce::URL(b));

    ImageBox box;
    box.setSize(80, 40);
    box.setImageURL(a);
    ASSERT_TRUE(pumpUntil([&]
                          { return service.heldAt("/art/a.png") == 1; }));
    box.setImageURL(b);
    box.setImageURL(a);

    // A arrives first, then B, which the box asked for in between.
    service.releaseReplies("/art/a.png");
    ASSERT_TRUE(pumpUntil([&]
                          { return fileA.existsAsFile() && service.heldAt("/art/b.png") == 1; }));
    service.releaseReplies("/art/b.png");
    ASSERT_TRUE(pumpUntil([&]
                          { return fileB.existsAsFile() && !box.getClient().isDownloading({}); }));
    ASSERT_TRUE(clientIdle(box));
    pumpFor(50);

    EXPECT_EQ(box.getImageURL(), a);
    ASSERT_TRUE(box.getSourceImage().isValid());
    EXPECT_TRUE(coloursNear(box.getSourceImage().getPixelAt(20, 10), juce::Colours::red, 30)) << box.getSourceImage().getPixelAt(20, 10).toString();
    EXPECT_EQ(service.countTo("/art/a.png"), 1u);
    // No reply of either download is left behind.
    for (const auto& reply : box.getClient().getResponses())
        EXPECT_FALSE(reply.url.toString(false).startsWith("file")) << reply.url.toString(false);
}

TEST_F(ImageBoxTest, AskingAgainForAPictureOnItsWayLeavesTheClientAnswering)
{
    // A picture that stays on its way, and one already in the cache.
    service.setFault("/art/slow.png", Fault::drip, 20);
    const auto slow = address("art/slow.png"), cached = address("art/cached.png");
    const auto slowFile = getLocalFileForDownload(juce::URL(slow));
    writeBytes(getLocalFileForDownload(juce::URL(cached)), encodePicture(flatPicture(juce::Colours::blue), false));

    ImageBox box;
    box.setSize(80, 40);
    auto& client = box.getClient();
    box.setImageURL(slow);
    ASSERT_TRUE(pumpUntil([&]
                          { return client.isDownloading(slowFile) && client.getNumQueuedRequests() == 0 && !client.isThreadRunning(); }));

    // Away and back: the second request finds the picture on its way and queues nothing.
    box.setImageURL(cached);
    EXPECT_TRUE(box.getSourceImage().isValid());
    box.setImageURL(slow);
    EXPECT_EQ(client.getNumQueuedRequests(), 0);
    EXPECT_FALSE(client.isThreadRunning());
    EXPECT_EQ(service.countTo("/art/slow.png"), 1u);

    // A synchronous call made now gets its reply, and the reply is kept.
    const juce::URL news(address("marketing/get_news/"));
    const auto reply = client.makeAPICall(news, true);
    EXPECT_EQ(reply.body, "{\"path\":\"/marketing/get_news/\",\"ok\":1}");
    EXPECT_EQ((int) reply.tree.getProperty("ok", 0), 1);
    EXPECT_EQ(client.getMostRecentResponseOfType(news).body, reply.body);
    EXPECT_EQ(service.countTo("/marketing/get_news/"), 1u);

    client.cancelDownload(slowFile);
    EXPECT_FALSE(slowFile.getSiblingFile("slow.png.tmp").exists());
}

TEST_F(ImageBoxTest, WithFadeOnTheBoxComesBackToItsPlaceAndAlphaAfterTheFade)
{
    juce::Component holder;
    holder.setSize(300, 200);
    ImageBox box;
    holder.addAndMakeVisible(box);
    box.setBounds(20, 30, 200, 100);
    LibraryTestWindow window(holder);

    // Off (the default): nothing moves.
    box.setImageURL(pictureFile("first.png", bandedPicture(90, 30)).getFullPathName());
    EXPECT_FALSE(box.isFading());
    EXPECT_TRUE(box.isVisible());

    box.setFade(true);
    box.setImageURL(pictureFile("second.png", bandedPicture(30, 90)).getFullPathName());
    EXPECT_TRUE(box.isFading());
    EXPECT_EQ(box.getSourceImage().getHeight(), 90); // the new picture is there at once
    ASSERT_TRUE(pumpUntil([&]
                          { return !box.isFading(); },
                          ImageBox::fadeMs + 3000));
    pumpFor(20);
    EXPECT_EQ(box.getBounds(), juce::Rectangle<int>(20, 30, 200, 100));
    EXPECT_FLOAT_EQ(box.getAlpha(), 1.0f);
    EXPECT_TRUE(box.isVisible());
    EXPECT_EQ(holder.getNumChildComponents(), 1); // the fading copy is gone

    // The owner lays the box out anew while it fades: it comes back where the owner put it.
    box.setImageURL(pictureFile("third.png", bandedPicture(60, 60)).getFullPathName());
    ASSERT_TRUE(box.isFading());
    box.setBounds(40, 50, 120, 80);
    ASSERT_TRUE(pumpUntil([&]
                          { return !box.isFading(); },
                          ImageBox::fadeMs + 3000));
    EXPECT_EQ(box.getBounds(), juce::Rectangle<int>(40, 50, 120, 80));
    EXPECT_TRUE(box.isVisible());
    EXPECT_FLOAT_EQ(box.getAlpha(), 1.0f);
}

TEST_F(ImageBoxTest, PictureSheet)
{
    using namespace ovlin::test::pictures;
    const auto bands = pictureFile("sheet.png", bandedPicture(240, 80));
    std::vector<SheetShot> shots;
    juce::Colour panel;
    auto shoot = [&](const juce::String& caption, ImageBox& box)
    {
        shots.push_back({caption, paintBox(box)});
        panel = box.findColour(StyleSheet::panelColourId);
        return shots.back().image;
    };
    const juce::Colour red = juce::Colours::red, green = juce::Colours::lime, blue = juce::Colours::blue;

    {
        ImageBox box;
        box.setSize(400, 80);
        box.resized();
        // Nothing to show: the panel colour everywhere, no band of the picture.
        const auto image = shoot("new box, 400 x 80", box);
        EXPECT_LE(channelDistance(dominantColour(image, image.getBounds()), panel), 12) << dominantColour(image, image.getBounds()).toString();
        EXPECT_FALSE(showsColour(image, image.getBounds(), red, 40));
    }
    juce::Image tiled;
    for (const auto& [mode, caption] : {std::pair{1, "tiled"}, std::pair{0, "fill keeping proportions"}, std::pair{3, "stretched"}})
    {
        ImageBox box;
        box.setSize(400, 80);
        box.setImageFile(bands);
        box.drawMode = mode;
        const auto image = shoot(caption, box);
        // Every band of the picture shows, and covers the box.
        for (const auto colour : {red, green, blue})
            EXPECT_TRUE(showsColour(image, image.getBounds(), colour, 40, 400)) << caption << " " << colour.toString();
        EXPECT_FALSE(showsColour(image, image.getBounds(), panel, 6, 400)) << caption;
        if (mode == 1)
            tiled = image;
        if (mode == 3)
            for (const auto& [x, colour] : {std::pair{60, red}, std::pair{200, green}, std::pair{340, blue}})
                EXPECT_TRUE(colourAt(image, {x, 40}, colour, 40)) << caption;
    }
    {
        ImageBox box;
        box.setSize(400, 80);
        box.setImageFile(bands);
        box.outlined = true;
        box.shaded = true;
        const auto image = shoot("outlined and shaded", box);
        // The outline changes the edge and the shade darkens the corners against the plain tiles.
        int edgeChanged = 0;
        for (int x = 0; x < 400; ++x)
            edgeChanged += channelDistance(image.getPixelAt(x, 1), tiled.getPixelAt(x, 1)) > 30 ? 1 : 0;
        EXPECT_GT(edgeChanged, 200);
        const auto corner = image.getPixelAt(395, 75), plainCorner = tiled.getPixelAt(395, 75);
        EXPECT_LT(corner.getBrightness(), plainCorner.getBrightness() - 0.2f) << corner.toString() << " " << plainCorner.toString();
    }
    {
        service.setFault("/art/slow.png", Fault::stall);
        ImageBox box;
        box.setSize(400, 80);
        box.setImageURL(address("art/slow.png"));
        ASSERT_TRUE(pumpUntil([&]
                              { return box.getClient().isThreadRunning(); }));
        const auto image = shoot("downloading", box);
        // The waiting dots, in the middle of the upper two thirds, on the panel colour.
        EXPECT_TRUE(isDrawn(image, {150, 0, 100, 53}, 10));
        EXPECT_EQ(inkPixels(image, {0, 0, 120, 80}), 0);
        EXPECT_EQ(inkPixels(image, {280, 0, 120, 80}), 0);
        box.getClient().stopConnection();
    }
    {
        ImageBox box;
        box.setSize(400, 80);
        box.setImageFile(writeBytes(folder().getChildFile("huge.png"), declaringSize(false, 30000, 30000)));
        const auto image = shoot("declares 30000 x 30000", box);
        for (const auto colour : {red, green, blue})
            EXPECT_FALSE(showsColour(image, image.getBounds(), colour, 40)) << colour.toString();
        EXPECT_LE(channelDistance(dominantColour(image, image.getBounds()), panel), 12);
    }
    {
        ImageBox box;
        box.setSize(24, 12);
        box.setImageFile(bands);
        box.outlined = true;
        const auto image = shoot("small, 24 x 12", box);
        EXPECT_TRUE(showsColour(image, image.getBounds(), red, 40, 10));
    }

    const auto sheet = composeSheet(shots, 1, 10, 18, 13.0f);
    const auto file = picturesFolder().getChildFile("library-image-box.png");
    ASSERT_TRUE(writePng(sheet, file));
    std::cout << "[picture] " << file.getFullPathName() << std::endl;
}
