/*
 * Builds a tree of display nodes from the processor's presets, the library's samples and tracks
 * and the known effect plug-ins, and shows it in a tree widget. The nodes are copies, so browsing
 * and searching never touch the source trees. Items for the top categories are made at once, those
 * below them when their parent is opened. A change message leads to a full rebuild that carries
 * the open branches over, and a search builds a second, trimmed tree beside the full one. The
 * widget does not own its root item, so it must be detached before either root is replaced or
 * deleted.
 */
#include "library/ui/LibraryView.h"

#include "library/LibraryManager.h"
#include "library/ui/CustomTreeComponent.h"

juce::WeakReference<InternalPlugin> LibraryView::plug;
TreeViewSorter LibraryView::sorter{"name", true};

namespace
{
constexpr int treeIndent = 12;
constexpr int treeMargin = 4;
constexpr int pressedRetryMs = 100;

// Ignores case, so "Preset" and "preset" both count, but the category type "Presets" does not.
bool isPresetType(const juce::ValueTree& node)
{
    return node.getType().toString().equalsIgnoreCase("preset");
}
} // namespace

//==================================================================================================
int TreeViewSorter::compareElements(juce::TreeViewItem* a, juce::TreeViewItem* b) const
{
    auto* first = dynamic_cast<LibraryTreeItem*>(a);
    auto* second = dynamic_cast<LibraryTreeItem*>(b);
    if (first == nullptr || second == nullptr)
        return 0;
    // An identifier may not be empty, so an empty attribute falls back to "name".
    const juce::Identifier key(attribute.isEmpty() ? juce::String("name") : attribute);
    const auto left = first->getNode().getProperty(key).toString();
    const auto right = second->getNode().getProperty(key).toString();
    // Natural order compares digit runs as numbers: "Kick 2" comes before "Kick 10", which plain
    // text order would reverse. Case is ignored.
    const int result = left.compareNatural(right, false);
    return forwards ? result : -result;
}

//==================================================================================================
bool LibraryTreeItem::mightContainSubItems()
{
    // A preset stays a leaf even when its node has children, matching the test in
    // itemOpennessChanged.
    return !isPresetType(node) && node.getNumChildren() > 0;
}

// Saved openness is matched by this name after a rebuild, when all the items are new objects. It
// joins the type and the property values, so a "pack" whose only property is the name "Drums"
// gives "packDrums".
juce::String LibraryTreeItem::getUniqueName() const
{
    juce::String name = node.getType().toString();
    for (int i = 0; i < node.getNumProperties(); ++i)
    {
        // These two are left out so that a change in either does not alter the name and fold an
        // open branch.
        const auto key = node.getPropertyName(i);
        if (key.toString() == "owned" || key.toString() == "download_link")
            continue;
        name << node.getProperty(key).toString();
    }
    return name;
}

void LibraryTreeItem::itemOpennessChanged(bool isNowOpen)
{
    // Children are made on the first opening only; existing sub-items mean that was done before,
    // and adding them again would double every row.
    if (!isNowOpen || getNumSubItems() > 0 || isPresetType(node))
        return;
    for (const auto& child : node)
        addSubItemSorted(LibraryView::sorter, new LibraryTreeItem(child));
}

std::unique_ptr<juce::Component> LibraryTreeItem::createItemComponent()
{
    return std::make_unique<CustomTreeComponent>(node);
}

// The drop target receives plain text: the file path if the node has one, else the plug-in
// identifier that buildTreeView stores on effects, else just the node's type.
juce::var LibraryTreeItem::getDragSourceDescription()
{
    if (node.hasProperty("path"))
        return node.getProperty("path").toString();
    if (node.hasProperty("identString"))
        return node.getProperty("identString").toString();
    return node.getType().toString();
}

//==================================================================================================
LibraryView::LibraryView(InternalPlugin* processorToShow)
    : tree(std::make_unique<CustomTree>()), processor(processorToShow)
{
    plug = processorToShow;
    tree->setIndentSize(treeIndent);
    tree->setRootItemVisible(false);
    tree->setMultiSelectEnabled(false);
    addAndMakeVisible(*tree);
    setOpaque(true);
    setName("Lib Tree View");
    library = sharedData->getLibrary();
    // Listening starts before the first build, so a library read that ends during the build still
    // brings a change message.
    if (library != nullptr)
        library->addChangeListener(this);
    buildTreeView();
}

LibraryView::~LibraryView()
{
    if (library != nullptr)
        library->removeChangeListener(this);
    opennessState.reset();
    // The widget lets go of its items (and their rows) before the items are deleted.
    tree->setRootItem(nullptr);
    tree.reset();
    searchRootItem.reset();
    rootItem.reset();
}

void LibraryView::showItem(LibraryTreeItem* item)
{
    tree->setRootItemVisible(false);
    tree->setMultiSelectEnabled(false);
    tree->setDefaultOpenness(false);
    tree->setRootItem(item);
}

// Groups the items of one source tree by artist. Items by A, A, B, A give two artist nodes: the
// second A reuses the current node, B gets a new one, and the last A is found again by lookup. The
// caller holds the library's lock, as the source is walked here.
void LibraryView::addAudioCategory(const juce::String& type, const juce::ValueTree& source, LibraryTreeItem& root)
{
    juce::ValueTree category(type);
    juce::ValueTree artistNode;
    for (const auto& item : source)
    {
        const auto artist = item.getProperty("artist");
        // Runs of one artist reuse the node found for the item before.
        if (!artistNode.isValid() || artistNode.getProperty("artist") != artist)
        {
            artistNode = category.getChildWithProperty("artist", artist);
            if (!artistNode.isValid())
            {
                artistNode = juce::ValueTree("Artist");
                artistNode.setProperty("artist", artist, nullptr);
                category.appendChild(artistNode, nullptr);
            }
        }
        // A node can have only one parent, so the item is copied and the library's tree keeps its
        // own.
        artistNode.appendChild(item.createCopy(), nullptr);
    }
    root.addSubItemSorted(sorter, new LibraryTreeItem(category));
}

void LibraryView::buildTreeView()
{
    if (building)
        return;
    building = true;

    // The widget must let go of the old root here, because the assignment to rootItem below
    // deletes it.
    tree->setRootItem(nullptr);
    auto newRoot = std::make_unique<LibraryTreeItem>(juce::ValueTree("library"));
    rootItem = std::move(newRoot);
    showItem(rootItem.get());

    if (auto* p = processor.get())
    {
        auto packs = p->getPackTree(true);
        juce::ValueTree presets("Presets");
        for (const auto& pack : packs)
        {
            juce::ValueTree packNode("pack");
            // Only the pack's properties are taken; its presets are filed in by the loop further
            // down.
            packNode.copyPropertiesFrom(pack, nullptr);
            presets.appendChild(packNode, nullptr);
        }
        juce::ValueTree noPack("No Pack");
        presets.appendChild(noPack, nullptr);

        for (const auto& preset : p->presetsTree)
        {
            // A preset without a pack, or naming one that is not in the list, lands under "No
            // Pack" and so still appears.
            auto target = noPack;
            if (preset.hasProperty("pack"))
                if (auto found = presets.getChildWithProperty("name", preset.getProperty("pack")); found.isValid())
                    target = found;
            target.appendChild(preset.createCopy(), nullptr);
        }
        rootItem->addSubItemSorted(sorter, new LibraryTreeItem(presets));
    }

    // The reader replaces whole trees and the scanner files into them under the library's lock:
    // before the first read has finished there is nothing to copy, and the reader's broadcast
    // brings the audio in. The lock is short, since the scan takes it once per file.
    waitingForLibrary = false;
    if (library != nullptr && showAudio)
    {
        if (library->isLibraryLoaded())
        {
            const juce::ScopedLock sl(library->libraryLock);
            addAudioCategory("Samples", library->samplesTree, *rootItem);
            addAudioCategory("Tracks", library->tracksTree, *rootItem);
        }
        else
        {
            waitingForLibrary = true;
        }
    }

    juce::ValueTree instruments("Instruments");
    juce::ValueTree effects("Effects");
    for (const auto& description : sharedData->getKnownPluginList().getTypes())
    {
        if (description.isInstrument)
            continue;
        juce::ValueTree effect("effect");
        effect.setProperty("name", description.name, nullptr);
        effect.setProperty("identString", description.createIdentifierString(), nullptr);
        effects.addChild(effect, 0, nullptr);
    }
    for (const auto& category : {instruments, effects})
        if (category.getNumChildren() > 0)
            rootItem->addSubItemSorted(sorter, new LibraryTreeItem(category));

    // Opening an item builds its children through itemOpennessChanged, so nested branches can be
    // restored although only the categories exist so far.
    if (opennessState != nullptr)
        tree->restoreOpennessState(*opennessState, true);

    building = false;
    resized();
}

void LibraryView::refreshView()
{
    // Taken before the rebuild, which discards the items holding this state; the flag includes the
    // scroll position.
    opennessState = tree->getOpennessState(true);
    buildTreeView();
}

// Empty text brings back the full tree, which is kept intact during a search. Otherwise each
// category is filtered from its display nodes, so the library's lock is not needed.
void LibraryView::searchFor(juce::String text)
{
    if (text.isEmpty())
    {
        showItem(rootItem.get());
        return;
    }

    tree->setRootItem(nullptr);
    searchRootItem = std::make_unique<LibraryTreeItem>(juce::ValueTree("search"));

    for (int i = 0; i < rootItem->getNumSubItems(); ++i)
    {
        auto* category = dynamic_cast<LibraryTreeItem*>(rootItem->getSubItem(i));
        if (category == nullptr)
            continue;
        const auto categoryNode = category->getNode();
        juce::ValueTree result(categoryNode.getType());
        recursiveSearch(categoryNode, text, result);
        // The recursion adds at most one node to the result, the trimmed category itself, so the
        // first child is all there is.
        if (result.getNumChildren() > 0)
            searchRootItem->addSubItemSorted(sorter, new LibraryTreeItem(result.getChild(0)));
    }

    showItem(searchRootItem.get());
    // Opening the categories also creates their rows, since the items start without sub-items.
    for (int i = 0; i < searchRootItem->getNumSubItems(); ++i)
        searchRootItem->getSubItem(i)->setOpen(true);
}

void LibraryView::changeListenerCallback(juce::ChangeBroadcaster*)
{
    // A view that left the audio out waits for the reader's broadcast even while hidden, or the
    // samples would stay missing until the next change after the view is shown.
    if (!isShowing() && !(waitingForLibrary && library != nullptr && library->isLibraryLoaded()))
        return;

    // The tree widget keeps the row under a pressed and moving mouse alive across a change of
    // root, still pointing at its item: deleting the items then would leave it dangling. The
    // rebuild waits until the button is up.
    if (juce::Component::isMouseButtonDownAnywhere())
    {
        // Several messages during one press share a single timer. Each retry runs the whole
        // callback again, so a button held for 250 ms is tested at about 100, 200 and 300 ms and
        // the rebuild follows the last. The safe pointer covers a view deleted in the meantime.
        if (!refreshPending)
        {
            refreshPending = true;
            juce::Timer::callAfterDelay(pressedRetryMs, [safe = juce::Component::SafePointer<LibraryView>(this)]
                                        {
                                            if (safe == nullptr)
                                                return;
                                            safe->refreshPending = false;
                                            safe->changeListenerCallback(nullptr); });
        }
        return;
    }
    refreshView();
}

void LibraryView::resized()
{
    tree->setBounds(getLocalBounds().reduced(treeMargin));
}

void LibraryView::paint(juce::Graphics& g)
{
    refreshColors();
    g.fillAll(findColour(StyleSheet::backgroundColourId));
}

//==================================================================================================
namespace
{
bool propertiesContain(const juce::ValueTree& node, const juce::String& text)
{
    for (int i = 0; i < node.getNumProperties(); ++i)
        if (node.getProperty(node.getPropertyName(i)).toString().containsIgnoreCase(text))
            return true;
    return false;
}
} // namespace

// Appends to the destination a copy of the node cut down to its matching branches, or nothing.
// Matches below win over the node's own: searching "drum" in a pack "Drums" with presets "Drum 1"
// and "Bass" keeps only "Drum 1".
void recursiveSearch(const juce::ValueTree& node, juce::String text, juce::ValueTree& destination)
{
    if (node.getNumChildren() == 0)
    {
        if (propertiesContain(node, text))
            destination.appendChild(node.createCopy(), nullptr);
        return;
    }

    juce::ValueTree found(node.getType());
    for (const auto& child : node)
        recursiveSearch(child, text, found);

    if (found.getNumChildren() > 0)
    {
        // The trimmed node was created with the type alone and needs the original's properties for
        // its label and unique name.
        found.copyPropertiesFrom(node, nullptr);
        destination.appendChild(found, nullptr);
    }
    else if (propertiesContain(node, text))
    {
        // Only the node itself matches, so it is copied with all its children: "drums" on that
        // same pack keeps both presets.
        destination.appendChild(node.createCopy(), nullptr);
    }
}
