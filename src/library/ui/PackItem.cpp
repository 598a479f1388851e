/*
 * Draws one pack tile and runs its buttons, its picture and its download display. A refresh is
 * queued on the message thread; it fetches or decodes the linked picture, falls back to one found
 * on disk, and starts a timer that repeats the refresh while the picture is awaited. A click on
 * the download button starts the same timer for the pack's progress. The session's address lists
 * are shared by the tiles, so a picture refused for one is not fetched by another. The library's
 * trees are walked under its lock, and a pack or product name is checked before it becomes part of
 * a path.
 */
#include "library/ui/SearchCols.h"

#include "framework/InternalPlugin.h"
#include "framework/SharedDefinitions.h"
#include "framework/StateFiles.h"
#include "library/LibraryManager.h"
#include "library/ui/SearchLayout.h"
#include "library/ui/ImageBox.h"
#include "modulation/ui/ModDrawing.h"
#include "online/API_Adaptor.h"
#include "online/LocalFileForDownload.h"
#include "online/PictureFiles.h"
#include "ui/look/StyleSheet.h"

namespace
{
constexpr int panelColour = 10001, textColour = 10006, backgroundColour = 10034;
constexpr float kerning = 0.075f;

// Null when the default look is not a StyleSheet; callers then go without the icons.
StyleSheet* defaultLook()
{
    return dynamic_cast<StyleSheet*>(&juce::LookAndFeel::getDefaultLookAndFeel());
}

// The pictures a pack keeps beside its files.
constexpr const char* artPatterns = "*.png;*.jpg;*.jpeg";

// Art addresses of this session, shared by every tile (message thread only): those fetched, and
// those whose picture was refused (not PNG or JPEG, too many pixels, broken or cut short after a
// fetch). A refused address is never asked for again while the program runs: its tiles keep their
// placeholder, however often they are made anew.
juce::StringArray& fetchedArt()
{
    static juce::StringArray addresses;
    return addresses;
}

juce::StringArray& refusedArt()
{
    static juce::StringArray addresses;
    return addresses;
}
} // namespace

using PackItem = SearchCols::PackColumn::PackItem;

PackItem::PackItem(juce::ValueTree pack) : tree(pack)
{
    // A component under construction has no width yet, so half is not above zero and the tile
    // starts at initialHeight.
    const float half = juce::jmin((float) (getWidth() / 2), maxHeight);
    currentHeight = half > 0.0f ? half : initialHeight;

    auto* library = sharedData->getLibrary();
    auto* look = defaultLook();
    if (look != nullptr)
        viewButton.setImages(&look->listIcon, nullptr, nullptr, nullptr, &look->listGoldIcon);
    viewButton.setConnectedEdges(juce::Button::ConnectedOnLeft | juce::Button::ConnectedOnRight);
    viewButton.setColour(juce::TextButton::buttonColourId, juce::Colours::darkgoldenrod);
    viewButton.setColour(juce::TextButton::buttonOnColourId, juce::Colours::gold);
    viewButton.setColour(10020, juce::Colours::gold);
    viewButton.setTooltip("Explore");
    viewButton.onClick = [this]
    { viewPackItems(); };

    // The delete icon is the button's "on" picture. refreshNow switches it on while the pack
    // downloads, when a click means cancel.
    if (look != nullptr)
        downloadButton.setImages(&look->downloadIcon, nullptr, nullptr, nullptr, &look->deleteIcon);
    downloadButton.setTooltip("Download");
    downloadButton.onClick = [this]
    {
        auto* lib = sharedData->getLibrary();
        if (lib == nullptr)
            return;
        // The same button starts and cancels, so the library is asked at each click which of the
        // two applies. A pack without an id counts as -1.
        const int id = (int) tree.getProperty("id", -1);
        if (lib->isDownloadingPack(id))
            lib->cancelPackDownload();
        else
            lib->downloadPack(tree.getProperty("plugin").toString(), id);
        resized();
        // The timer keeps the progress display moving; timerCallback decides when it may stop.
        startTimer(downloadPollMs);
    };
    addChildComponent(viewButton);
    addChildComponent(downloadButton);

    // The client belongs to the library. Methods that use it test it for null first, as there may
    // be no library.
    if (library != nullptr)
        apiAdaptor = &library->getApiAdaptor();
    refreshUI();
}

PackItem::~PackItem()
{
    stopTimer();
}

// Pack nodes carry their name under one of two properties; "name" wins whenever it is present,
// even if empty.
juce::String PackItem::getPackName() const
{
    return tree.hasProperty("name") ? tree.getProperty("name").toString() : tree.getProperty("pack_name").toString();
}

bool PackItem::isCollectivePack() const
{
    const auto name = getPackName();
    return name == "All" || name == "User";
}

juce::String PackItem::getCountText() const
{
    // A count of zero is treated like a missing one: the entries already listed under "presets"
    // are counted instead. Without such a list the invalid child tree has no children, and the
    // text is "0 presets".
    int count = (int) tree.getProperty("preset_count", 0);
    if (count == 0)
    {
        // The search threads add the pack's lists and their entries under this lock.
        const juce::ScopedLock sl(SearchLayout::searchLock);
        count = tree.getChildWithName("presets").getNumChildren();
    }
    return juce::String(count) + " presets";
}

bool PackItem::isDownloading() const
{
    auto* library = sharedData->getLibrary();
    return library != nullptr && library->isDownloadingPack((int) tree.getProperty("id", -1));
}

// A focused tile is as high as it is wide, any other half as high, both capped at maxHeight. At
// 240 wide that is 240 or 120 if the cap allows.
float PackItem::getTargetHeight() const
{
    const int w = getWidth();
    return juce::jmin((float) (focused ? w : w / 2), maxHeight);
}

juce::String PackItem::artLink() const
{
    const auto image = tree.getProperty("image_link").toString();
    return image.isNotEmpty() ? image : tree.getProperty("artwork_link").toString();
}

// Found through the parents, so it is null while the tile is not inside a SearchLayout.
InternalPlugin* PackItem::browserProcessor() const
{
    auto* layout = findParentComponentOfClass<SearchLayout>();
    return layout != nullptr ? layout->plugin : nullptr;
}

juce::String PackItem::productName() const
{
    if (const auto product = tree.getProperty("plugin").toString(); product.isNotEmpty())
        return product;
    auto* processor = browserProcessor();
    return processor != nullptr ? processor->getName() : juce::String();
}

//==================================================================================================
void PackItem::viewPackItems()
{
    if (apiAdaptor == nullptr)
        return;
    const int id = (int) tree.getProperty("id", 0);
    // Both page numbers go back to 1, so that paging left from an earlier search does not carry
    // over into this pack.
    apiAdaptor->lastSearch.page = 1;
    apiAdaptor->lastSearch.lastPage = 1;
    // A "producer" property marks an audio pack throughout this class. A node with neither
    // producer nor id sends no request.
    if (tree.hasProperty("producer"))
        apiAdaptor->viewPack(id, 1);
    else if (tree.hasProperty("id"))
        apiAdaptor->viewPresetPackItems(id);
}

void PackItem::refreshUI()
{
    if (!SearchCols::isRefreshAllowed(*this))
        return;
    // The tile may be deleted before the queued call runs; the safe pointer is then null and the
    // call does nothing. Queuing also lets the constructor ask for a refresh before the tile has a
    // parent.
    juce::Component::SafePointer<PackItem> safe(this);
    juce::MessageManager::callAsync([safe]
                                    {
                                        if (safe != nullptr)
                                            safe->refreshNow(); });
}

void PackItem::refreshNow()
{
    const bool downloading = isDownloading();
    viewButton.setVisible(!downloading);
    downloadButton.setToggleState(downloading, juce::dontSendNotification);

    const auto link = artLink();
    if (link.isNotEmpty() && apiAdaptor != nullptr && !refusedArt().contains(link))
    {
        const juce::URL url(link);
        auto file = getLocalFileForDownload(url);
        // The file can exist while the client is still writing it, so it is left alone and looked
        // at again at the next tick.
        if (file.existsAsFile() && apiAdaptor->isDownloading(file))
        {
            startTimer(artPollMs);
        }
        else if (file.existsAsFile() && !(artFile == file && artImage.isValid()))
        {
            // A picture written only in part (by an older cache) is fetched once more; one that
            // still does not decode after a fetch in this session is refused for the session.
            const bool complete = ImageCheck::isImageComplete(file);
            // Only a complete file is decoded. The result can still be invalid, for instance when
            // the picture exceeds the pixel limit.
            auto picture = complete ? ovlin::online::decodePictureWithinLimit(file) : juce::Image();
            if (picture.isValid())
            {
                artFile = file;
                artImage = picture;
                artRequested = false;
            }
            else
            {
                // Deleting the partial file makes the existence test below fail, so a new fetch
                // can start in this same pass.
                if (!complete)
                    file.deleteFile();
                // A leftover partial file is not refused the first time, since its address is not
                // yet in the fetched list. If the new fetch is cut short too, it is. A complete
                // file that does not decode is refused at once, as fetching it again would bring
                // nothing new.
                if (complete || fetchedArt().contains(link))
                    refusedArt().addIfNotAlreadyThere(link);
                artRequested = false;
            }
        }
        // A separate test rather than an else, because the branch above may just have deleted the
        // file.
        if (!file.existsAsFile() && !refusedArt().contains(link))
        {
            // One request per tile is enough while the file is missing; later passes only keep the
            // timer going.
            if (!artRequested)
            {
                apiAdaptor->download(url);
                fetchedArt().addIfNotAlreadyThere(link);
                artRequested = true;
            }
            startTimer(artPollMs);
        }
    }
    // A local picture fills in while the linked one is missing. It does not block the linked one:
    // artFile then names another file, so a fetched picture is still decoded and takes its place.
    if (!artImage.isValid())
        loadLocalArt();
    // Layout also decides which buttons show, so it must follow the download state set above.
    resized();
    repaint();
}

//==================================================================================================
// Local files.
juce::File PackItem::localArtFolder()
{
    const auto name = getPackName();
    // A name from the web that could point elsewhere gives no folder at all.
    if (!StateFiles::isSafeFileName(name))
        return {};
    auto* library = sharedData->getLibrary();
    if (tree.hasProperty("producer"))
    {
        const auto folder = samplesDir().getChildFile(name);
        // Without a library this folder is returned even if it does not exist, so the caller has
        // to test it.
        if (folder.isDirectory() || library == nullptr)
            return folder;
        const juce::ScopedLock sl(library->libraryLock);
        for (const auto& sample : library->samplesTree)
        {
            if (!sample.getProperty("pack").toString().equalsIgnoreCase(name))
                continue;
            const auto path = sample.getProperty("path").toString();
            // The path comes from the library's data. It must be absolute before a juce::File is
            // made of it, since a relative one would be resolved against the working directory.
            if (juce::File::isAbsolutePath(path) && juce::File(path).existsAsFile())
                return juce::File(path).getParentDirectory();
        }
        return {};
    }

    const auto product = productName();
    if (!StateFiles::isSafeFileName(product))
        return {};
    for (const auto& base : {factoryPresetDir(), presetDir()})
        if (const auto folder = base.getChildFile(product).getChildFile(name); folder.isDirectory())
            return folder;
    if (library == nullptr)
        return {};
    const auto presets = library->getPresetsListFor(product);
    const juce::ScopedLock sl(library->libraryLock);
    for (const auto& preset : presets)
    {
        if (!preset.getProperty("pack").toString().equalsIgnoreCase(name))
            continue;
        const auto presetName = preset.getProperty("name").toString();
        if (!StateFiles::isSafeFileName(presetName))
            continue;
        for (const auto& base : {presetDir(), factoryPresetDir()})
            if (const auto file = base.getChildFile(product).getChildFile(name).getChildFile(presetName + ".fx"); file.existsAsFile())
                return file.getParentDirectory();
        return {};
    }
    return {};
}

void PackItem::loadLocalArt()
{
    const auto folder = localArtFolder();
    if (!folder.isDirectory())
        return;
    auto files = folder.findChildFiles(juce::File::findFiles, false, artPatterns);
    if (files.isEmpty())
        return;
    // The order in which files are found depends on the file system; sorting makes the choice of
    // the first picture repeatable.
    files.sort();
    if (juce::ImageFileFormat::findImageFormatForFileExtension(files.getFirst()) == nullptr)
        return;
    artFile = files.getFirst();
    artImage = ovlin::online::decodePictureWithinLimit(artFile);
}

bool PackItem::isLocalPack()
{
    const auto name = getPackName();
    if (name == "All" || name == "User")
        return true;
    auto* library = sharedData->getLibrary();
    // An unusable file name only rules out the folder tests. The pack can still be found by name
    // in the library's lists.
    const bool safeName = StateFiles::isSafeFileName(name);
    if (const auto product = productName(); product.isNotEmpty())
    {
        if (safeName && StateFiles::isSafeFileName(product))
            for (const auto& base : {factoryPresetDir(), presetDir()})
                if (base.getChildFile(product).getChildFile(name).isDirectory())
                    return true;
        if (library != nullptr)
        {
            const auto presets = library->getPresetsListFor(product);
            const juce::ScopedLock sl(library->libraryLock);
            for (const auto& preset : presets)
                if (preset.getProperty("pack").toString().equalsIgnoreCase(name))
                    return true;
        }
    }
    // Reached for preset packs too, when neither their folders nor the preset list knew the name.
    if (safeName && samplesDir().getChildFile(name).isDirectory())
        return true;
    if (library != nullptr)
    {
        const juce::ScopedLock sl(library->libraryLock);
        for (const auto& sample : library->samplesTree)
            if (sample.getProperty("pack").toString().equalsIgnoreCase(name))
                return true;
    }
    return false;
}

//==================================================================================================
// Layout and painting.
void PackItem::resized()
{
    const int w = getWidth(), h = getHeight();
    // On a tile of 240 by 120 the buttons are 30 wide at y 86, at x 88 and 122, leaving 4 pixels
    // between them. During a download a single 20 pixel button takes the middle.
    const int s = juce::jmin(w / 6, 30);
    const int y = h - s - 4;
    const bool downloading = isDownloading();
    viewButton.setBounds(w / 2 - s - 2, y, s, s);
    if (downloading)
        downloadButton.setBounds(w / 2 - 10, y, 20, 20);
    else
        downloadButton.setBounds(w / 2 + 2, y, s, s);

    if (isCollectivePack())
    {
        viewButton.setVisible(false);
        downloadButton.setVisible(false);
        return;
    }
    auto* column = findParentComponentOfClass<PackColumn>();
    // Value trees compare equal when they refer to the same node, so another pack with the same
    // contents does not count as focused.
    const bool isFocused = column != nullptr && column->focusedPack == tree;
    viewButton.setVisible(isFocused && !downloading);
    downloadButton.setVisible(isFocused);
}

void PackItem::paint(juce::Graphics& g)
{
    refreshColors();
    const int w = getWidth(), h = getHeight();
    const auto bounds = getLocalBounds().toFloat();
    const auto text = findColour(textColour);
    const bool collective = isCollectivePack();

    if (collective || !artImage.isValid())
    {
        const auto panel = findColour(panelColour);
        g.setGradientFill(juce::ColourGradient(panel.withAlpha(0.8f), (float) w / 2.0f, (float) h / 2.0f, panel.withAlpha(0.4f), (float) w, (float) h, true));
        g.fillAll();
        if (!collective && !artImage.isValid())
            if (auto* look = defaultLook())
            {
                const auto path = (isLocalPack() ? look->folderIcon : look->globeIcon).getPath();
                const float side = 0.45f * (float) juce::jmin(w, h);
                const auto square = juce::Rectangle<float>(side, side).withCentre(bounds.getCentre());
                g.setColour(text.withAlpha(0.15f));
                g.strokePath(path, juce::PathStrokeType(1.2f), path.getTransformToScaleToFit(square, true));
            }
    }
    if (artImage.isValid())
    {
        g.setOpacity(focused ? 0.9f : 0.66f);
        // The picture's area is a square as wide as the tile, centred on it. At 240 by 120 it
        // starts at y -60, so the middle band shows; smaller pictures are not enlarged.
        g.drawImage(artImage, juce::Rectangle<float>(0.0f, (float) ((h - w) / 2), (float) w, (float) w),
                    juce::RectanglePlacement::centred | juce::RectanglePlacement::onlyReduceInSize);
        g.setOpacity(1.0f);
    }

    g.setColour(text);
    g.setFont(StyleSheet::getFont(juce::Font(18.0f, juce::Font::bold), kerning));
    g.drawFittedText(getPackName(), getLocalBounds(), juce::Justification::centred, 1);

    if (!collective)
    {
        g.setFont(StyleSheet::getFont(juce::Font(10.0f, juce::Font::italic), kerning));
        // Placed from the top of that square, not of the tile: y is 4 at 240 by 240 but -56 at 240
        // by 120, so the count appears only when the tile is opened far enough.
        g.drawText(getCountText(), 4, h / 2 - w / 2 + 4, w / 2, 10, juce::Justification::centredLeft, true);
    }

    if (isDownloading())
    {
        // Drawn after the picture and the name, so the veil dims both beneath the progress
        // display.
        g.setColour(findColour(backgroundColour).withAlpha(0.85f));
        g.fillAll();
        g.setColour(text);
        g.setFont(juce::Font(14.0f, juce::Font::italic));
        g.drawText("downloading", getLocalBounds(), juce::Justification::centred, false);
        auto* library = sharedData->getLibrary();
        const float p = library != nullptr ? juce::jlimit(0.0f, 1.0f, library->getPackDLProgress()) : 0.0f;
        g.setColour(text.withBrightness(p * 0.6f + 0.3f));
        g.drawRect(juce::Rectangle<float>(10.0f, (float) (h / 2 + 10), (float) (w - 20), 15.0f), 1.5f);
        // The bar keeps 3 pixels inside its frame. At 240 wide, half the progress gives 110 - 6 =
        // 104 pixels and all of it 214; very small values would go negative and are held at 0.
        g.fillRect(juce::Rectangle<float>(13.0f, (float) (h / 2 + 13), juce::jmax(juce::jmax(p * (float) (w - 20), 0.0f) - 6.0f, 0.0f), 9.0f));
    }

    paintShine(g, this);

    if (downloadButton.isVisible())
    {
        const float top = (float) downloadButton.getY();
        // Child components paint after their parent, so this shade lies behind the buttons. It
        // deepens over 20 pixels around their top edge and stays even below.
        g.setGradientFill(juce::ColourGradient(juce::Colours::transparentBlack, 0.0f, top - 10.0f, juce::Colours::black.withAlpha(0.66f), 0.0f, top + 10.0f, false));
        g.fillRect(juce::Rectangle<float>(0.0f, top - 10.0f, (float) w, (float) h - (top - 10.0f)));
    }

    if (focused)
    {
        g.setColour(text.withAlpha(0.33f));
        g.drawRect(getLocalBounds().reduced(1), 1);
    }
    else
    {
        g.fillAll(juce::Colours::black.withAlpha(0.3f));
    }
}

//==================================================================================================
void PackItem::timerCallback()
{
    const bool downloading = isDownloading();
    const auto link = artLink();
    // Without a link only a running download keeps the timer alive. With one, the picture must
    // also have arrived or been refused.
    if (link.isEmpty())
    {
        if (!downloading)
            stopTimer();
    }
    else if (!downloading && (refusedArt().contains(link) || getLocalFileForDownload(juce::URL(link)).existsAsFile()))
    {
        stopTimer();
    }
    // Runs even after the timer was stopped, so the final state is shown; refreshNow starts the
    // timer again if the client is still writing the picture.
    refreshUI();
    repaint();
}

bool PackItem::isInterestedInFileDrag(const juce::StringArray&)
{
    return sharedData->isUserAdmin();
}

void PackItem::filesDropped(const juce::StringArray& files, int, int)
{
    // The right is tested again at the drop, apart from the test made during the drag.
    if (files.isEmpty() || apiAdaptor == nullptr || !sharedData->isUserAdmin())
        return;
    // Only the first dropped file is used, and its ending must be in lower case.
    const auto path = files[0];
    if (!path.endsWith("png") && !path.endsWith("jpeg") && !path.endsWith("jpg"))
        return;
    const bool audio = tree.hasProperty("producer");
    const int id = (int) tree.getProperty("id", -1);
    const auto url = juce::URL(API_Adaptor::getApiBase() + (audio ? "clips/pack/update/" : "presets/pack/update/"))
                         .withParameter("id", tree.getProperty("id").toString())
                         .withFileToUpload("pack_image", juce::File(path), "image");
    // The update is added before the pack's details are asked for.
    apiAdaptor->addRequest(url, API_Adaptor::API_CALL);
    if (audio)
        apiAdaptor->getAudioPackInfo(id);
    else
        apiAdaptor->getPresetPackInfo(id);
}
