/*
 * Shows products in a table with their installed and available versions, and gives rows a link and
 * a button that lead to the product's web page. The constructor asks the API adaptor for the
 * current versions; its change message stores the reply in versionsTree, and paint turns that tree
 * into rows. Painting also creates the child components, picks each button's state and grows the
 * panel. A timer drives repaints while the list is empty or a download runs, then stops itself.
 * Installer files are matched to rows by the last component of the download address.
 */
#include "library/ui/UpdatePanel.h"

#include "framework/SharedDefinitions.h"
#include "library/ui/WebLinks.h"
#include "online/CleanFilePath.h"
#include "online/LocalFileForDownload.h"
#include "ui/look/StyleSheet.h"

#include <cmath>

#ifndef OVLIN_MAKER_WEBSITE
#define OVLIN_MAKER_WEBSITE "https://quenmoor.example"
#endif

namespace
{
// The pitch exceeds the height by 2 pixels, which is the gap between rows. The first row starts at
// 34, just below the headers, which end at 30.
constexpr int rowHeight = 20;
constexpr int rowPitch = 22;
constexpr int firstRowY = 34;
constexpr int bottomMargin = 45;

// Only a name that stays one entry of the updates folder: no separator, no "." or "..", nothing
// JUCE would read as an absolute or home path.
bool isPlainFileName(const juce::String& name)
{
    if (name.isEmpty() || name == "." || name == ".." || name.containsAnyOf("/\\") || name.containsChar(0))
        return false;
    // The text checks cannot tell how JUCE resolves a name, so the resolved file must also sit
    // directly in the updates folder.
    const auto child = safeChildFile(updateDir(), name);
    return child != juce::File() && child.getParentDirectory() == updateDir();
}
} // namespace

UpdatePanel::UpdatePanel(juce::ValueTree installed)
{
    cleanUpdateFolder(juce::Time::getCurrentTime());
    // Copies of a ValueTree share their data, so later changes to the caller's tree show up here
    // too.
    installedTree = installed;
    // The listener is registered before the request goes out, so a quick reply still reaches
    // changeListenerCallback.
    apiAdaptor.addChangeListener(this);
    apiAdaptor.getAllCurrentVersions();
    setSize(defaultWidth, defaultHeight);
    startTimer(timerPeriodMs);
}

UpdatePanel::~UpdatePanel()
{
    stopTimer();
    apiAdaptor.removeChangeListener(this);
}

void UpdatePanel::cleanUpdateFolder(juce::Time now)
{
    const auto folder = updateDir();
    if (!folder.isDirectory())
        return;
    // Files are collected first and deleted after the walk, so the folder does not change under
    // the iterator.
    juce::Array<juce::File> old;
    for (const auto& entry : juce::RangedDirectoryIterator(folder, true, "*.pkg;*.exe", juce::File::findFiles, juce::File::FollowSymlinks::noCycles))
    {
        const auto file = entry.getFile();
        // The age is a fraction of days since creation, and a file exactly at the limit is kept.
        if ((now - file.getCreationTime()).inDays() > maxInstallerAgeDays)
            old.add(file);
    }
    // A file that cannot be deleted stays where it is.
    for (const auto& file : old)
        file.deleteFile();
}

juce::File UpdatePanel::getUpdateFileForURL(juce::URL url)
{
    auto s = cleanFilePath(url.getSubPath(false));
    // Decoding can reveal new separators, as %2F becomes a slash, which is why the path is cleaned
    // again afterwards. A plus sign decodes to a space.
    s = juce::File::getSeparatorString() + juce::URL::removeEscapeChars(s);
    // The last component is cut from the text itself: juce::File would first resolve ".." segments,
    // and a path that resolves above the root becomes relative to the working folder. Back slashes
    // that only the decoding revealed count as separators too.
    s = cleanFilePath(s);
    // Without this, a path ending in a separator would give an empty last component.
    while (s.endsWith(juce::File::getSeparatorString()))
        s = s.dropLastCharacters(1);
    const auto name = s.fromLastOccurrenceOf(juce::File::getSeparatorString(), false, false);
    // The empty File returned here never exists on disk, so such a row cannot reach the states
    // that need a local installer.
    if (!isPlainFileName(name))
        return {};
    // A folder in the installer's place is somebody's data, not a stale download: it is kept, and
    // since it is no file the row offers the download.
    return updateDir().getChildFile(name);
}

// Reduces a product name to the key used both for its node in the installed tree and for its web
// page: "My Synth 2" becomes "MySynth2". Names that differ only in the dropped characters share a
// key.
juce::String UpdatePanel::productKey(const juce::String& product)
{
    return product.retainCharacters("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_");
}

juce::URL UpdatePanel::productPage(const juce::String& product)
{
    juce::String site(OVLIN_MAKER_WEBSITE);
    if (!site.endsWith("/"))
        site << "/";
    return juce::URL(site + "products/" + productKey(product));
}

bool UpdatePanel::isInstalled(juce::String product)
{
    const auto key = productKey(product);
    // The empty check comes first because a JUCE Identifier must not be built from an empty
    // string.
    return key.isNotEmpty() && installedTree.isValid() && installedTree.getChildWithName(key).isValid();
}

// Zero stands for a product that is not installed as well as for a missing or unreadable version.
float UpdatePanel::getInstalledVersion(juce::String product)
{
    if (!isInstalled(product))
        return 0.0f;
    const auto child = installedTree.getChildWithName(productKey(product));
    return child.hasProperty("version") ? versionNumber(child["version"]) : 0.0f;
}

float UpdatePanel::versionNumber(const juce::var& version)
{
    if (version.isVoid() || version.isArray() || version.isObject() || version.isBinaryData() || version.isMethod())
        return 0.0f;
    // Reads the leading number, so "1.25 beta" gives 1.25 and text without a number gives 0. An
    // infinite or NaN result is replaced because it would upset the comparisons in paint.
    const float value = version.toString().trim().getFloatValue();
    return std::isfinite(value) ? value : 0.0f;
}

juce::String UpdatePanel::waitingText(juce::uint32 millisecondCounter)
{
    // Gives 1 to 4 dots on each side, changing every quarter second: at 600 ms, 600 / 250 is 2, so
    // 3 dots.
    const int k = (int) (millisecondCounter % 1000) / 250 + 1;
    juce::String text(" Checking Online ");
    for (int i = 0; i < k; ++i)
        text = "." + text + ".";
    return text;
}

bool UpdatePanel::needsTimer()
{
    return versionsTree.getNumChildren() == 0 || apiAdaptor.getNumActiveDownloads() > 0;
}

void UpdatePanel::timerCallback()
{
    // An empty list with an idle request thread means no usable reply came, so the request is
    // repeated on each such tick.
    if (versionsTree.getNumChildren() == 0 && !apiAdaptor.isThreadRunning())
        apiAdaptor.getAllCurrentVersions();
    // Repainting before the stop check gives one last paint after a download ends, which replaces
    // its progress bar.
    repaint();
    // With the rows shown and no transfer running, nothing on the panel moves any more; a reply
    // or a change of visibility starts the timer again.
    if (!needsTimer())
        stopTimer();
}

void UpdatePanel::changeListenerCallback(juce::ChangeBroadcaster* source)
{
    if (source != &apiAdaptor)
        return;
    const auto tree = apiAdaptor.getLastTree();
    // An invalid reply leaves the rows already shown in place.
    if (tree.isValid())
        versionsTree = tree;
    repaint();
    // A running timer is left alone, since starting it again would restart its countdown.
    if (needsTimer() && !isTimerRunning())
        startTimer(timerPeriodMs);
}

void UpdatePanel::visibilityChanged()
{
    // At least one tick follows each showing; timerCallback then stops the timer if nothing needs
    // it.
    if (isVisible() && !isTimerRunning())
        startTimer(timerPeriodMs);
}

void UpdatePanel::paint(juce::Graphics& g)
{
    refreshColors();
    const int W = getWidth(), H = getHeight();
    // Four columns share the width inside 20 pixel margins: a width of 440 gives columns of 100
    // and cells of 98. The fourth column holds the buttons and has no header.
    const float colW = (float) (W - 40) * 0.25f;
    const int cell = (int) (colW - 2.0f);

    if (versionsTree.getNumChildren() == 0)
    {
        g.setColour(findColour(StyleSheet::textColourId));
        g.setFont(15.0f);
        g.drawText(waitingText(juce::Time::getMillisecondCounter()), 0, 0, W, H, juce::Justification::centred);
    }

    g.setColour(findColour(StyleSheet::textColourId));
    g.setFont(juce::Font(12.0f, juce::Font::italic));
    const char* headers[] = {"Software", "Installed", "Available"};
    for (int c = 0; c < 3; ++c)
        g.drawText(headers[c], (int) (20.0f + (float) c * colW), 10, (int) colW, 20, juce::Justification::centred);

    // Every path through the loop must advance y by one pitch, or the following rows would
    // overlap.
    int y = firstRowY;
    for (int i = 0; i < versionsTree.getNumChildren(); ++i)
    {
        const auto row = versionsTree.getChild(i);
        const auto product = row["product"].toString();
        const auto rowColour = findColour(StyleSheet::backgroundColourId).withAlpha(0.9f).withRotatedHue((float) i * 0.02f);
        g.setColour(rowColour);
        g.fillRect(20, y, cell, rowHeight);

        const auto file = getUpdateFileForURL(juce::URL(row["download"].toString()));
        if (apiAdaptor.isDownloading(file))
        {
            if (auto* button = rowButtons[i])
                button->setButtonText("Cancel");
            // The bar spans the two columns after the link: at 50 percent and a column of 100, it
            // fills 100 of 200 pixels.
            const float p = juce::jlimit(0.0f, 1.0f, (float) apiAdaptor.downloadPercent.load() / 100.0f);
            const float shift = (1.0f - p) * 0.07f;
            // Before the row's link exists its bar starts where the link will end.
            const int x0 = productLinks[i] != nullptr ? productLinks[i]->getRight() : 20 + cell;
            g.setColour(findColour(StyleSheet::outlineColourId).withRotatedHue(shift).withBrightness(0.2f));
            g.fillRect((float) x0, (float) y, juce::jmax(2.0f * colW * p, 0.0f), (float) rowHeight);
            g.setColour(findColour(StyleSheet::contrastColourId).withRotatedHue(shift));
            g.drawRect((float) x0, (float) y, juce::jmax(2.0f * colW, 0.0f), (float) rowHeight, 1.0f);
            g.setColour(findColour(StyleSheet::altTextColourId).withRotatedHue(shift));
            g.setFont(juce::Font(18.0f, juce::Font::bold));
            g.drawFittedText(juce::String(juce::roundToInt(p * 100.0f)) + "%", x0, y, (int) (2.0f * colW), rowHeight, juce::Justification::centred, 1, 0.1f);
            y += rowPitch;
            continue;
        }

        // Links and buttons are appended in row order, so their array index is the row index that
        // buttonClicked relies on.
        if (i == productLinks.size())
        {
            auto* link = productLinks.add(new WebLinkButton());
            link->setMouseCursor(juce::MouseCursor::PointingHandCursor);
            addAndMakeVisible(link);
            link->setURL(productPage(product));
            link->setButtonText(product);
            link->setBounds(20, y, cell, rowHeight);
        }

        const float inst = getInstalledVersion(product);
        g.setColour(rowColour);
        g.fillRect((int) (20.0f + colW), y, cell, rowHeight);
        g.setFont(15.0f);
        g.setColour(findColour(StyleSheet::textColourId));
        g.drawText(juce::String(inst, 2), (int) (20.0f + colW), y, cell, rowHeight, juce::Justification::centred);

        const float avail = versionNumber(row["version"]);
        g.setColour(rowColour);
        g.fillRect((int) (20.0f + 2.0f * colW), y, cell, rowHeight);
        g.setColour(findColour(StyleSheet::textColourId));
        g.drawText(juce::String(avail, 2), (int) (20.0f + 2.0f * colW), y, cell, rowHeight, juce::Justification::centred);

        if (i == rowButtons.size())
        {
            auto* made = rowButtons.add(new juce::TextButton("Download", "Download"));
            made->setColour(juce::TextButton::buttonColourId, juce::Colours::orange);
            made->setToggleState(true, juce::dontSendNotification);
            addAndMakeVisible(made);
            made->setConnectedEdges(juce::Button::ConnectedOnLeft);
            made->addListener(this);
        }
        auto* button = rowButtons[i];
        // The array returns null past its end, which happens when an earlier row was downloading
        // before its own button was made. This row then waits for a later paint.
        if (button == nullptr)
        {
            y += rowPitch;
            continue;
        }

        const bool installed = isInstalled(product);
        // Both numbers come through versionNumber, so equal version texts give identical floats
        // and the equality test below is dependable.
        if (installed && avail > inst)
        {
            button->setButtonText("Get Update");
            button->setColour(juce::TextButton::buttonColourId, juce::Colours::green);
            button->setColour(StyleSheet::outlineColourId, juce::Colours::yellowgreen);
            button->setToggleState(true, juce::dontSendNotification);
        }
        else if (installed && avail == inst)
        {
            button->setButtonText("Up To Date");
            button->setEnabled(false);
            button->setColour(StyleSheet::outlineColourId, juce::Colours::lightgrey);
            button->setColour(juce::TextButton::buttonColourId, juce::Colours::lightgrey);
            // The installed version is the newest: its installer is of no more use.
            if (file.existsAsFile())
                file.deleteFile();
        }
        else if (installed)
        {
            // A newer version than the service offers is installed: the button stays as it is.
        }
        else if (file.existsAsFile())
        {
            button->setButtonText("Install");
            button->setColour(juce::TextButton::textColourOffId, findColour(StyleSheet::accentColourId));
        }
        else
            button->setButtonText("Download");
        button->setBounds((int) (3.0f * colW + 20.0f), y, cell, rowHeight);
        y += rowPitch;
    }

    // Ten rows end at 34 + 10 * 22 = 254, so 299 pixels are needed. The panel only grows, and the
    // repaint after resizing finds the height sufficient, so this does not repeat endlessly.
    const int needed = y + bottomMargin;
    if (needed > H)
        setSize(W, needed);
}

void UpdatePanel::buttonClicked(juce::Button* button)
{
    // A button that is not one of the rows' gives -1 and is ignored.
    const int k = rowButtons.indexOf(dynamic_cast<juce::TextButton*>(button));
    if (k < 0)
        return;
    // The link at the same index supplies the address; without one no page opens, but the panel
    // still hides.
    if (auto* link = productLinks[k])
        ovlin::library::openWebPage(link->getURL());
    setVisible(false);
}
