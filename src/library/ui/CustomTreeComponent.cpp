/*
 * Draws one row of the library tree and carries out its actions: delete, download, drag, loading a
 * preset and an administrator menu. The node's type and properties settle its kind, label and icon
 * before the row is on screen. Each paint then looks up the local file behind the node, and from
 * that file and the node's ownership chooses the text colour and the buttons to offer while the
 * pointer is over the row. The node may be a display copy, so deletion first looks for the
 * library's own node and passes the copy itself when there is none.
 */
#include "library/ui/CustomTreeComponent.h"

#include "framework/InternalPlugin.h"
#include "framework/SharedDefinitions.h"
#include "framework/StateFiles.h"
#include "library/LibraryManager.h"
#include "library/ui/LibraryView.h"
#include "online/API_Adaptor.h"
#include "online/LocalFileForDownload.h"
#include "ui/look/StyleSheet.h"

namespace
{
constexpr float iconStroke = 2.0f;
constexpr float iconOpacity = 0.7f;
// Pixels the pointer must travel before a press becomes a drag, so a slightly unsteady click does
// not start one.
constexpr int dragStartDistance = 5;
// Values in the node's own lines of the administrator menu are cut to their end.
constexpr int menuValueChars = 20;

// Matches the whole type name without regard to case; typeContains() below also accepts it as part
// of a longer name.
bool typeIs(const juce::ValueTree& node, const char* name)
{
    return node.getType().toString().equalsIgnoreCase(name);
}

bool typeContains(const juce::ValueTree& node, const char* part)
{
    return node.getType().toString().containsIgnoreCase(part);
}

juce::String textOr(const juce::ValueTree& node, const char* key, const juce::String& fallback)
{
    // The fallback is for a missing property; one that is present but empty gives an empty label.
    return node.hasProperty(key) ? node.getProperty(key).toString() : fallback;
}

int idOf(const juce::ValueTree& node)
{
    return node.hasProperty("id") ? (int) node.getProperty("id") : -1;
}

StyleSheet* lookOf(juce::Component& c)
{
    // Null when the component uses another look. Callers then go on without the icons rather than
    // fail.
    return dynamic_cast<StyleSheet*>(&c.getLookAndFeel());
}

juce::String menuLine(const juce::ValueTree& node, int index, bool cut)
{
    const auto key = node.getPropertyName(index);
    auto value = node.getProperty(key).toString();
    if (cut && value.length() > menuValueChars)
        value = value.getLastCharacters(menuValueChars);
    return key.toString() + ": " + value;
}

// The library's own node for a display copy: the item with the same "path", else the node of the
// same type with the same "id". Invalid when the library has none.
juce::ValueTree libraryNodeFor(LibraryManager& library, const juce::ValueTree& copy)
{
    if (copy.hasProperty("path"))
        if (auto found = library.getItemWithPath(copy.getProperty("path").toString()); found.isValid())
            return found;
    if (copy.hasProperty("id"))
        if (auto found = library.getNodeWithProp("id", copy.getProperty("id")); found.isValid() && found.getType() == copy.getType())
            return found;
    return {};
}
} // namespace

CustomTreeComponent::CustomTreeComponent(juce::ValueTree displayNode) : node(std::move(displayNode))
{
    node.addListener(this);

    if (auto* look = lookOf(*this))
    {
        const auto cross = look->closeIcon.createCopy();
        const auto folderPlus = look->folderPlusIcon.createCopy();
        const auto padlock = look->lockIcon.createCopy();
        const auto dollar = look->dollarIcon.createCopy();
        // setImages() keeps its own copies, so the local drawables may go at the end of this
        // block.
        deleteButton.setImages(cross.get());
        downloadButton.setImages(folderPlus.get());
        // The padlock is the normal picture and the dollar the one under the pointer; the last
        // padlock covers the toggled-on state.
        buyButton.setImages(padlock.get(), dollar.get(), nullptr, nullptr, padlock.get());
    }
    for (auto* button : {&deleteButton, &downloadButton, &buyButton})
    {
        button->addListener(this);
        // Added hidden; paint() shows them according to the node and the pointer.
        addChildComponent(*button);
        // The row hears the pointer entering and leaving its buttons, so hovering ends when the
        // pointer leaves the row over one of them.
        button->addMouseListener(this, false);
    }

    setWantsKeyboardFocus(true);
    setFocusContainerType(juce::Component::FocusContainerType::focusContainer);
    // Clicks on the buttons reach them; the rest of the row takes its own.
    setInterceptsMouseClicks(true, true);
    // Set before refreshUI(), which still does its work here because a row under construction has
    // no window yet.
    setSize(100, 20);
    refreshUI();
}

CustomTreeComponent::~CustomTreeComponent()
{
    node.removeListener(this);
}

void CustomTreeComponent::takeIcon(const juce::DrawablePath& source, bool shapeOnly)
{
    // With shapeOnly the fill chosen earlier stays, so the icon takes the source's outline but the
    // row's own colour.
    icon.setPath(source.getPath());
    if (!shapeOnly)
        icon.setFill(source.getFill());
}

// Picks kind, label and icon from the first test that fits, so the order decides. The type tests
// by part of a name come before the pack test: a type "SamplePack" would be a sample, not a pack.
// Nodes with no known type fall through to whichever of "name" and "title" they have, and at last
// to the type name itself.
void CustomTreeComponent::applyKind()
{
    auto* look = lookOf(*this);
    auto take = [&](juce::DrawablePath StyleSheet::*member, bool shapeOnly = false)
    {
        // Without the style sheet just the icon is skipped; kind and label are still set.
        if (look != nullptr)
            takeIcon(look->*member, shapeOnly);
    };

    const auto typeName = node.getType().toString();
    if (typeIs(node, "Artist"))
    {
        kind = Kind::artist;
        label = node.getProperty("artist").toString();
        take(&StyleSheet::folderIcon);
    }
    else if (typeContains(node, "Sample"))
    {
        kind = Kind::sample;
        label = textOr(node, "title", "Samples");
        take(&StyleSheet::playOutlineIcon);
    }
    else if (typeContains(node, "Track"))
    {
        kind = Kind::track;
        label = textOr(node, "title", "Tracks");
        take(&StyleSheet::listGoldIcon);
    }
    else if (typeContains(node, "instrument"))
    {
        kind = Kind::instrument;
        label = textOr(node, "name", "Instruments");
        take(&StyleSheet::keyboardIcon);
    }
    else if (typeContains(node, "effect"))
    {
        kind = Kind::effect;
        label = textOr(node, "name", "Effects");
        take(&StyleSheet::starIcon);
    }
    else if (typeIs(node, "PresetPack") || typeIs(node, "pack"))
    {
        kind = Kind::pack;
        label = node.getProperty("name").toString();
        take(&StyleSheet::copyIcon);
    }
    else if (typeIs(node, "Preset") || node.hasProperty("preset_name"))
    {
        kind = Kind::preset;
        label = node.hasProperty("preset_name") ? node.getProperty("preset_name").toString() : node.getProperty("name").toString();
        // An owned preset gets the check mark in the colour refreshUI() has set; other presets
        // keep the folder's own fill.
        if ((bool) node.getProperty("owned", false))
            take(&StyleSheet::checkIcon, true);
        else
            take(&StyleSheet::folderIcon);
    }
    else if (node.hasProperty("name"))
    {
        kind = Kind::named;
        label = node.getProperty("name").toString();
        take(&StyleSheet::folderIcon);
    }
    else if (node.hasProperty("title"))
    {
        kind = Kind::titled;
        label = node.getProperty("title").toString();
        take(&StyleSheet::playOutlineIcon);
    }
    else
    {
        kind = Kind::other;
        label = typeName;
        take(&StyleSheet::folderIcon);
    }
}

void CustomTreeComponent::refreshUI()
{
    // Once the row has a size and sits in a window, its kind, label and icon stay as they are.
    if (getWidth() > 0 && getHeight() > 0 && getPeer() != nullptr)
        return;
    icon.setStrokeThickness(iconStroke);
    // Must come before applyKind(): an icon taken as shape only keeps this fill.
    icon.setFill(findColour(StyleSheet::panelColourId));
    applyKind();
}

void CustomTreeComponent::removeFromLibrary()
{
    // Takes the node out of the tree it hangs in, without an undo step. A root has no parent and
    // is left alone.
    auto parent = node.getParent();
    if (parent.isValid())
        parent.removeChild(node, nullptr);
    refreshUI();
}

void CustomTreeComponent::deleteFromServer()
{
    // Both values are read before the node is taken out of its tree below; the name is needed
    // again for the file.
    const int id = (int) node.getProperty("id");
    const auto presetName = node.getProperty("preset_name").toString();

    {
        API_Adaptor client;
        const auto request = juce::URL(API_Adaptor::getApiBase() + "presets/delete/")
                                 .withParameter("id", juce::String(id))
                                 .withParameter("preset_name", presetName)
                                 .withParameter("email", sharedData->getEmail());
        client.makeAPICall(request, true);
    }

    removeFromLibrary();

    // The name comes from the web service: one that could name anything but a preset file in the
    // processor's own folder finds no file.
    auto* processor = LibraryView::plug.get();
    // Without a processor there is no product folder to look in, so the preset file stays.
    if (processor == nullptr)
        return;
    const auto fileName = presetName + ".fx";
    const auto productName = processor->getName();
    if (!StateFiles::isSafeFileName(presetName) || !StateFiles::isSafeFileName(fileName) || !StateFiles::isSafeFileName(productName))
        return;
    const auto folder = presetDir().getChildFile(productName);
    // Searches subfolders as well and follows symbolic links, which is why each hit is checked
    // again below.
    for (const auto& entry : juce::RangedDirectoryIterator(folder, true, fileName, juce::File::findFiles, juce::File::FollowSymlinks::yes))
    {
        const auto file = entry.getFile();
        // The search takes the name as a wildcard pattern, so the exact name is compared once
        // more. The folder check keeps a link that leads out of the preset folder from having its
        // target deleted.
        if (file.getFileName() == fileName && StateFiles::isInside(file, presetDir()))
        {
            file.deleteFile();
            // Stops at the first match; a file of the same name in another subfolder is kept.
            return;
        }
    }
}

void CustomTreeComponent::myMenuCallback(int result, CustomTreeComponent* row)
{
    // The row is null when it was deleted while the menu was open. 1 is the "Delete" item; a
    // dismissed menu gives 0 and the information lines carry -1, so neither does anything.
    if (result == 1 && row != nullptr)
        row->deleteFromServer();
}

juce::PopupMenu CustomTreeComponent::makeAdminMenu()
{
    juce::PopupMenu menu;
    menu.addItem(-1, node.getType().toString(), false);
    menu.addItem(1, "Delete", true);
    menu.addSeparator();

    if (node.hasProperty("id"))
    {
        juce::PopupMenu inLibrary;
        if (auto* library = sharedData->getLibrary())
        {
            // The library's record is listed beside the node's own properties, so differences
            // between the copy and the library can be seen.
            const auto asset = library->getAsset(idOf(node));
            for (int i = 0; i < asset.getNumProperties(); ++i)
                inLibrary.addItem(-1, menuLine(asset, i, false));
        }
        menu.addSubMenu("WF in library", inLibrary);
    }
    const auto assetChild = node.getChildWithName("asset");
    if (assetChild.isValid())
    {
        juce::PopupMenu meta;
        for (int i = 0; i < assetChild.getNumProperties(); ++i)
            meta.addItem(-1, menuLine(assetChild, i, true));
        menu.addSubMenu("ASSET META", meta);
    }
    for (int i = 0; i < node.getNumProperties(); ++i)
        menu.addItem(-1, menuLine(node, i, true));
    return menu;
}

//==================================================================================================
void CustomTreeComponent::mouseEnter(const juce::MouseEvent&)
{
    // Counts the buttons as part of the row, since their enter and exit events arrive here too.
    if (isMouseOver(true))
    {
        hovered = true;
        repaint();
    }
}

void CustomTreeComponent::mouseExit(const juce::MouseEvent&)
{
    // Moving from the row onto one of its buttons also sends an exit. The pointer is then still
    // over a child, so the row stays hovered and the button does not vanish under it.
    if (!isMouseOver(true))
    {
        hovered = false;
        repaint();
    }
}

void CustomTreeComponent::mouseDown(const juce::MouseEvent& e)
{
    // The row listens to its buttons' mouse events, so a press on a button arrives here as well
    // and must not open the menu.
    if (e.eventComponent != this)
        return;
    if (!node.isValid() || !sharedData->isUserAdmin() || !e.mods.isPopupMenu())
        return;
    makeAdminMenu().showMenuAsync(juce::PopupMenu::Options().withTargetComponent(this),
                                  juce::ModalCallbackFunction::forComponent(myMenuCallback, this));
}

void CustomTreeComponent::mouseDrag(const juce::MouseEvent& e)
{
    if (e.eventComponent != this || e.getDistanceFromDragStart() < dragStartDistance)
        return;
    juce::var description;
    // The drop target receives the path when there is one, else the identifier string; a node with
    // neither cannot be dragged.
    if (node.hasProperty("path"))
        description = node.getProperty("path");
    else if (node.hasProperty("identString"))
        description = node.getProperty("identString");
    else
        return;

    auto* container = juce::DragAndDropContainer::findParentDragContainerFor(this);
    // Drag events keep coming while the pointer moves, so without this test each one would try to
    // start another drag.
    if (container == nullptr || container->isDragAndDropActive())
        return;
    // A blank picture: the framework would otherwise drag a snapshot of the row.
    const juce::Image blank(juce::Image::ARGB, 1, 1, true);
    // The last argument allows the drag to leave this window for another one of the application's.
    container->startDragging(description, this, juce::ScaledImage(blank), true);
}

void CustomTreeComponent::mouseDoubleClick(const juce::MouseEvent& e)
{
    if (e.eventComponent != this)
        return;
    // This type test minds case, so a node typed "Preset" gets through by having a "preset_name".
    if (node.getType().toString() != "preset" && !node.hasProperty("preset_name"))
        return;
    if (auto* processor = LibraryView::plug.get())
        processor->loadPreset(node.getProperty("preset_name").toString(), false);
}

//==================================================================================================
juce::File CustomTreeComponent::findLocalFile(bool& unknownAsset)
{
    // Gives the place where the node's preview would be stored, whether or not it exists yet; an
    // empty File means no place is known. The links are tried in order: the asset child's, the
    // node's own, then the library's record for the id. The flag turns true just when that last
    // lookup has an id and a library but finds no record.
    unknownAsset = false;
    const auto assetChild = node.getChildWithName("asset");
    if (assetChild.isValid() && assetChild.getProperty("preview_link").toString().isNotEmpty())
        return getLocalFileForDownload(juce::URL(assetChild.getProperty("preview_link").toString()));
    if (node.getProperty("preview_link").toString().isNotEmpty())
        return getLocalFileForDownload(juce::URL(node.getProperty("preview_link").toString()));

    const int id = idOf(node);
    auto* library = sharedData->getLibrary();
    if (id == -1 || library == nullptr)
        return {};

    juce::ValueTree asset;
    // This runs on each paint, so getAsset() is called from here once per row; later paints read
    // the library's tree directly.
    if (!assetAsked)
    {
        assetAsked = true;
        asset = library->getAsset(id);
    }
    else
    {
        // The samples tree is read under the library's lock, held just for the lookup.
        const juce::ScopedLock sl(library->libraryLock);
        asset = library->samplesTree.getChildWithProperty("id", id);
    }
    if (!asset.isValid())
    {
        unknownAsset = true;
        return {};
    }
    return getLocalFileForDownload(juce::URL(asset.getProperty("preview_link").toString()));
}

juce::Rectangle<float> CustomTreeComponent::getIconArea() const
{
    // At height 20 the icon is 12 square at (4, 4) and the label starts at 20. A row under 8 high
    // gives a side of 0, not a negative one.
    const float side = (float) juce::jmax(0, getHeight() - 8);
    return {4.0f, 4.0f, side, side};
}

int CustomTreeComponent::getLabelX() const
{
    return (int) (getIconArea().getWidth() + 8.0f);
}

void CustomTreeComponent::paint(juce::Graphics& g)
{
    auto background = findColour(StyleSheet::panelColourId);
    if (hovered || isMouseOver(true))
        background = background.withMultipliedBrightness(1.5f);
    g.fillAll(background);

    if (node.getNumProperties() > 0)
        deleteButton.setVisible(hovered);
    if (node.hasProperty("installer_link_mac"))
        downloadButton.setVisible(hovered);

    auto text = findColour(StyleSheet::textColourId);
    bool unknownAsset = false;
    const auto local = findLocalFile(unknownAsset);
    // Half red marks an id the library does not know. No file comes back in that case, so none of
    // the colours below is mixed in.
    if (unknownAsset)
        text = text.interpolatedWith(juce::Colours::red, 0.5f);

    // Three outcomes: a file that is present turns the text greenish when owned and golden when
    // not, one that is missing dims it, and an empty File leaves the colour alone.
    if (local != juce::File() && local.exists())
    {
        if ((bool) node.getProperty("owned", false))
        {
            text = text.interpolatedWith(juce::Colours::greenyellow, 0.5f);
            buyButton.setVisible(false);
        }
        else
        {
            text = text.interpolatedWith(juce::Colours::goldenrod, 0.5f);
            // The file is here but the item is not owned, so the row offers buying instead of
            // downloading.
            buyButton.setVisible(hovered);
        }
    }
    else if (local != juce::File())
    {
        text = text.withMultipliedBrightness(0.6f);
        // Something must tell the click handler what to fetch: an id or one of the links.
        if (idOf(node) != -1 || node.hasProperty("download_link") || node.hasProperty("preview_link"))
            downloadButton.setVisible(hovered);
    }
    lastTextColour = text;

    icon.setStrokeFill(juce::FillType(text));
    const auto area = getIconArea();
    icon.drawWithin(g, area, juce::RectanglePlacement::stretchToFit, iconOpacity);

    g.setColour(text);
    const int x = getLabelX();
    g.drawText(label, x, 0, juce::jmax(0, getWidth() - x), getHeight(), juce::Justification::centredLeft, true);
}

void CustomTreeComponent::resized()
{
    const int side = getHeight() - 4;
    const int w = getWidth();
    deleteButton.setBounds(w - side, 2, side, side);
    // Download and buy share one place: at 200 by 20 the side is 16, delete sits at 184 and both
    // others at 168. For a known file, paint() offers buy when it is present and download when it
    // is missing.
    downloadButton.setBounds(w - 2 * side, 2, side, side);
    buyButton.setBounds(w - 2 * side, 2, side, side);
}

void CustomTreeComponent::buttonClicked(juce::Button* button)
{
    auto* library = sharedData->getLibrary();
    if (button == &deleteButton)
    {
        if (library == nullptr)
            return;
        // The library's own node goes (the view rebuilds on the library's broadcast); its file is
        // deleted only inside our own folders, never in the user's scanned ones.
        if (auto own = libraryNodeFor(*library, node); own.isValid())
        {
            library->deleteItem(own);
            removeFromLibrary();
        }
        else
        {
            library->deleteItem(node);
        }
    }
    else if (button == &downloadButton)
    {
        juce::String address;
        // The loop runs to its end, so the last key present wins: an installer link over a preview
        // link, and that over a download link.
        for (const char* key : {"download_link", "preview_link", "installer_link_mac"})
            if (node.hasProperty(key))
                address = node.getProperty(key).toString();
        const juce::URL url(address);
        // Anything that does not look like a web address, including no link at all, falls through
        // to the request by id.
        if (juce::URL::isProbablyAWebsiteURL(url.toString(true)))
        {
            if (library != nullptr)
                library->downloadFile(url);
        }
        else if (node.hasProperty("id") && library != nullptr)
        {
            library->getApiAdaptor().downloadAudio(idOf(node), {}, false);
        }
    }
    else if (button == &buyButton)
    {
        if (node.hasProperty("id"))
            repaint();
    }
}
