// The scan window: the folders the user picks are scanned again, and the panel shows it.
#include "common/PictureChecks.h"
#include "library/AudioScanTestSupport.h"
#include "library/ui/ScanForAudioWindow.h"
#include "ui/look/LookTestSupport.h"

using namespace ovlin::test;

TEST_F(AudioScanTest, TheScanWindowRescansTheChosenFolders)
{
    StyleSheet look;
    juce::LookAndFeel::setDefaultLookAndFeel(&look);
    makeLibrary();
    writeAudio(root.getChildFile("x/clap.wav"), 0.5);
    library->samplesTree.appendChild(juce::ValueTree("stale"), nullptr);

    juce::Component::SafePointer<ScanForAudioWindow> window(new ScanForAudioWindow(library.get()));
    ASSERT_NE(window->getUI(), nullptr);
    EXPECT_EQ(window->getName(), "Scan for Audio");
    EXPECT_TRUE(window->isVisible());
    auto* ui = window->getUI();
    EXPECT_GE(ui->getWidth(), 350);
    juce::FileSearchPath paths;
    paths.add(root);
    ui->getPathList().setPath(paths);

    juce::Image sheet(juce::Image::ARGB, ui->getWidth() * 2, ui->getHeight(), true);
    juce::Graphics g(sheet);
    // The window's own background, which the panel leaves to it.
    g.fillAll(look.findColour(StyleSheet::backgroundColourId));
    auto centreOf = [&](const juce::Image& shot)
    { return shot.getPixelAt(shot.getWidth() / 2, shot.getHeight() / 2 - 60); };
    const auto idle = ui->createComponentSnapshot(ui->getLocalBounds());
    g.drawImageAt(idle, 0, 0);
    // The panel, its folder list (with the folder's path written in it) and its scan button drawn,
    // every label's text inside its box.
    EXPECT_TRUE(pictures::isDrawn(idle, idle.getBounds()));
    EXPECT_TRUE(pictures::isDrawn(idle, pictures::boundsIn(*ui, ui->getPathList()), 40));
    EXPECT_TRUE(pictures::isDrawn(idle, pictures::boundsIn(*ui, ui->getScanButton()), 10));
    pictures::expectLabelsFit(*ui, idle);

    {
        // The scan waits for the lock at its first file, so it is still running for the picture.
        const juce::ScopedLock sl(library->libraryLock);
        ui->getScanButton().triggerClick();
        ASSERT_TRUE(runMessagesUntil([&]
                                     { return library->isScanning() && ui->isTimerRunning(); }));
        const auto scanning = ui->createComponentSnapshot(ui->getLocalBounds());
        g.drawImageAt(scanning, ui->getWidth(), 0);
        EXPECT_LT(centreOf(scanning).getBrightness(), centreOf(idle).getBrightness() * 0.5f + 0.01f);
    }
    // The trees are read under the library's lock while a scan may still file.
    EXPECT_TRUE(runMessagesUntil([&]
                                 {
                                     const juce::ScopedLock sl(library->libraryLock);
                                     return library->samplesTree.getNumChildren() == 1 && library->samplesTree.getChild(0).hasType("Sample") && !library->isScanning() && !ui->isTimerRunning(); }));
    EXPECT_EQ(library->samplesTree.getChild(0).getProperty("title").toString(), "clap");
    EXPECT_EQ(library->getLibraryPaths().getNumPaths(), 1);
    EXPECT_EQ(centreOf(ui->createComponentSnapshot(ui->getLocalBounds())), centreOf(idle));
    EXPECT_TRUE(writePng(sheet, picturesFolder().getChildFile("scan-for-audio.png")));

    window->closeButtonPressed();
    EXPECT_EQ(window.getComponent(), nullptr);
    juce::LookAndFeel::setDefaultLookAndFeel(nullptr);
}
