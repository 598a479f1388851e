/*
 * Fills a form from the processor's current metadata and, on save, writes the fields back and has
 * the preset stored and uploaded. save depends on its order: the title is checked, the old record
 * keys go if the name changed, the new properties are set, the processor writes the file, and only
 * then is that file looked up, uploaded and added to the presets. The panel is then hidden, not
 * deleted. Upload replies that reach the panel's own client are merged into its metadata tree.
 */
#include "library/ui/PresetSavePanel.h"

#include "framework/SharedDefinitions.h"
#include "framework/StateFiles.h"
#include "framework/StateKeys.h"
#include "online/ProperName.h"
#include "ui/look/StyleSheet.h"
#include "ui/look/kit/SettingsWindow.h"

namespace
{
constexpr int margin = 10;

// The keys that tie a preset to its record on the service; a preset saved under a new name is a
// new record.
const char* const recordKeys[] = {"id", "AssetId", "userId", "pack_id"};

// The file name the processor writes a preset under (see InternalPlugin::saveCurrentPreset).
juce::String writtenFileName(const juce::String& name)
{
    return StateFiles::reduceToFileName(name.trim(), "_.-");
}
} // namespace

PresetSavePanel::PresetSavePanel(InternalPlugin* processor)
    : plugin(processor)
{
    // A null processor is allowed: the form still opens with placeholder texts, and save does
    // nothing with it.
    if (processor != nullptr)
    {
        metadata = processor->getCurrentMetadata();
        if (!metadata.hasProperty("userId"))
            processor->refreshPresetMeta(true);
    }

    // The title falls back from preset_name to name and then to the placeholder "name", which
    // isAcceptableTitle refuses, so a sound without a name has to be given one before it can be
    // saved.
    auto title = metadata["preset_name"].toString();
    if (title.isEmpty())
        title = metadata.getProperty("name", "name").toString();
    addAndMakeVisible(titleEditor);
    titleEditor.setText(title, true);
    titleEditor.addListener(this);

    addAndMakeVisible(packBox);
    if (processor != nullptr)
    {
        const auto packs = processor->getPresetPacks();
        for (int i = 0; i < packs.size(); ++i)
            if (packs[i].isNotEmpty())
                packBox.addItem(packs[i], i + 1);
    }
    // This has to stay the last item added: the branch for ordinary users selects the last item
    // and locks the box, so a pack added after it would become their fixed choice.
    packBox.addItem(StateKeys::userPack, packBox.getNumItems() + 1);
    if (sharedData->isUserAdmin())
    {
        // An administrator may file into any pack, typed or chosen; the last item of the current
        // pack's name ends up selected.
        packBox.setEditableText(true);
        const auto current = metadata.getProperty("pack", StateKeys::userPack).toString();
        for (int i = 0; i < packBox.getNumItems(); ++i)
            if (packBox.getItemText(i) == current)
                packBox.setSelectedItemIndex(i, juce::sendNotificationAsync);
    }
    else
    {
        packBox.setEditableText(false);
        packBox.setEnabled(false);
        packBox.setSelectedItemIndex(packBox.getNumItems() - 1, juce::sendNotificationAsync);
    }

    addAndMakeVisible(tagsEditor);
    tagsEditor.setText(metadata.getProperty("tags", "tags").toString(), true);
    addAndMakeVisible(commentsEditor);
    commentsEditor.setText(metadata.getProperty("comments", "comments").toString(), true);
    commentsEditor.setMultiLine(true, true);

    addAndMakeVisible(saveButton);
    saveButton.setButtonText("save");
    saveButton.addListener(this);
    saveButton.setConnectedEdges(juce::Button::ConnectedOnLeft | juce::Button::ConnectedOnRight);

    addChildComponent(shareToggle);
    shareToggle.setToggleState((bool) metadata.getProperty("shared", true), juce::dontSendNotification);

    userBox = std::make_unique<UserInfoBox>(-1);
    userBox->setUser(sharedData->getUserData());
    addAndMakeVisible(*userBox);

    // Setting the size runs resized, which places the children, so this comes after userBox has
    // been made.
    centreWithSize(defaultWidth, defaultHeight);
    addToDesktop(juce::ComponentPeer::windowIsTemporary);
    setVisible(true);
    setRepaintsOnMouseActivity(true);
    toFront(true);
    apiAdaptor.addChangeListener(this);
}

PresetSavePanel::~PresetSavePanel()
{
    // Stops callbacks into the panel before its parts are torn down.
    apiAdaptor.removeChangeListener(this);
    userBox.reset();
}

juce::String PresetSavePanel::normaliseTags(const juce::String& text)
{
    // For example " pad, x ,warm lead" becomes "pad,warm lead": the spaces around tokens go, those
    // inside stay, and "x" is dropped as too short.
    juce::StringArray tokens;
    tokens.addTokens(text, ",", "\"");
    juce::StringArray kept;
    for (const auto& token : tokens)
        if (token.trim().length() >= 2)
            kept.add(token.trim());
    return kept.joinIntoString(",");
}

bool PresetSavePanel::isAcceptableTitle(const juce::String& title)
{
    // The placeholder is compared exactly, so "Name" passes this test and goes on to the ones
    // below.
    if (title == "name" || title.trim().isEmpty())
        return false;
    // Runs the title through the same two steps that lead to the saved file's name, first the
    // display name and then its reduction. A title that comes out empty or unacceptable is thus
    // refused before save changes any metadata. Keep this in step with save and findSavedFile.
    const auto name = toProperName(title);
    return name.isNotEmpty() && StateFiles::isSafeFileName(writtenFileName(name));
}

void PresetSavePanel::buttonClicked(juce::Button* button)
{
    if (button == &saveButton)
        save();
}

void PresetSavePanel::save()
{
    const auto title = titleEditor.getText();
    if (!isAcceptableTitle(title))
    {
        const juce::MessageManagerLock lock;
        displayMessageWindow(unnamedMessage);
        return;
    }
    // The weak reference is read once, and the pointer serves for the whole save. If the processor
    // is gone, or is still loading or saving, the press has no effect and the panel stays open
    // with its texts.
    InternalPlugin* p = plugin.get();
    if (p == nullptr || p->isLoadingOrSaving())
        return;

    auto m = p->getCurrentMetadata();
    // Taken as text before the properties are set: m shares the processor's tree, so after the
    // writes below its name would already be the new one.
    const auto old = m["name"].toString();
    const auto name = toProperName(title);
    // Case is ignored, so changing "warm pad" to "Warm Pad" keeps the record keys, while "Warm Pad
    // 2" drops all of them.
    if (!name.equalsIgnoreCase(old))
        for (const auto* key : recordKeys)
            p->removePresetProperty(key);
    p->setPresetProperty("name", name);
    p->setPresetProperty("preset_name", name);
    p->setPresetProperty("tags", normaliseTags(tagsEditor.getText()));
    p->setPresetProperty("group", juce::String());
    p->setPresetProperty("comments", commentsEditor.getText());
    p->setPresetProperty("pack", packBox.getText());
    p->setPresetProperty("product_name", p->getName());
    // Two decimals are always written, so a version of 1.5 becomes "1.50".
    const auto version = juce::String(p->getPlugVersion(), 2);
    p->setPresetProperty("product_version", version);

    p->uploadAssets(sharedData->isUserAdmin());
    // A copy: the processor copies the given tree into its own metadata, which is this same tree.
    p->updateLibraryMeta(m.createCopy(), true);
    // Must come before findSavedFile, which searches the disk for the file written here.
    p->saveCurrentPreset();
    // The processor stamps its version as a number when it writes the file; the upload and the
    // current metadata carry the two-decimal text.
    p->setPresetProperty("product_version", version);

    const auto file = findSavedFile(name);
    // m still shares the processor's tree, so the upload carries the name, tags, pack and version
    // text set above without fetching the metadata again.
    p->getApiClient().uploadPreset(m, file, false);
    p->addPreset(file);
    p->refreshPresetsTree();
    setVisible(false);
}

juce::File PresetSavePanel::findSavedFile(const juce::String& name) const
{
    auto* p = plugin.get();
    // With the processor gone there is no product folder to search, so the result is an empty
    // File.
    if (p == nullptr)
        return {};
    const auto folder = presetDir().getChildFile(p->getName());
    // The processor writes the display name reduced to a file name ("Warm Pad" as "WarmPad.fx");
    // that file is the one just saved. A file under the display name itself comes second.
    for (const auto& fileName : {writtenFileName(name) + StateKeys::presetExtension, name + StateKeys::presetExtension})
    {
        // The search goes through subfolders and treats the name as a wildcard pattern, which can
        // match more than the exact name, for instance in another case. Each hit is therefore
        // compared in full before it is accepted.
        const auto found = folder.findChildFiles(juce::File::findFiles, true, fileName, juce::File::FollowSymlinks::yes);
        for (const auto& f : found)
            if (f.getFileName() == fileName)
                return f;
    }
    return {};
}

void PresetSavePanel::textEditorReturnKeyPressed(juce::TextEditor&)
{
    // Return in the title field does not save; that takes the button.
    repaint();
}

void PresetSavePanel::mouseDown(const juce::MouseEvent&)
{
    toFront(true);
}

void PresetSavePanel::changeListenerCallback(juce::ChangeBroadcaster* source)
{
    // News from the processor replaces the metadata tree only. The editors are not refilled, so
    // text the user has typed stays.
    if (auto* p = plugin.get(); p != nullptr && source == p)
    {
        metadata = p->getCurrentMetadata();
        return;
    }
    if (source != &apiAdaptor)
        return;
    // Trimming comes before the replies are fetched for the loop, which then sees just those that
    // were kept.
    if (apiAdaptor.getResponses().size() >= 10)
        apiAdaptor.removeOldResponses();
    const auto replies = apiAdaptor.getResponses();
    const auto uploadEndpoint = API_Adaptor::getApiBase() + "presets/upload_preset/";
    for (int i = replies.size(); --i >= 0;)
    {
        const auto& reply = replies.getReference(i);
        // The address is compared without its query parameters, so an upload matches whatever
        // parameters it was sent with.
        if (reply.url.toString(false) != uploadEndpoint)
            continue;
        for (int k = 0; k < reply.tree.getNumProperties(); ++k)
        {
            const auto key = reply.tree.getPropertyName(k);
            // Keys from the reply are added or overwritten one at a time; the others in the
            // metadata keep their values.
            metadata.setProperty(key, reply.tree[key], nullptr);
        }
    }
}

void PresetSavePanel::resized()
{
    const int w = getWidth(), h = getHeight();
    const int fieldWidth = w - 2 * margin;
    // The first three fields sit 45 apart and are 20 high, which leaves a gap of 25 above the next
    // one for its caption. At the default height of 420 the comments end at 225, the button spans
    // 229 to 259 and the user box 316 to 416.
    titleEditor.setBounds(margin, 30, fieldWidth, 20);
    packBox.setBounds(margin, 75, fieldWidth, 20);
    tagsEditor.setBounds(margin, 120, fieldWidth, 20);
    commentsEditor.setBounds(margin, 165, fieldWidth, 60);
    shareToggle.setBounds(margin, commentsEditor.getBottom() + 2, fieldWidth, 20);
    shareToggle.setToggleState(true, juce::dontSendNotification);
    shareToggle.setVisible(false);
    // Saving needs a logged-in user, and the state is read at each layout.
    saveButton.setEnabled(sharedData->is_Logged_In());
    saveButton.setBounds(margin, commentsEditor.getBottom() + 4, fieldWidth, 30);
    if (userBox != nullptr)
        userBox->setBounds(margin, h - 4 - 100, fieldWidth, 100);
}

std::vector<PresetSavePanel::Caption> PresetSavePanel::getCaptions() const
{
    // The width is kept from going negative while the fields have not been laid out.
    const int width = juce::jmax(0, titleEditor.getWidth() - 20);
    auto at = [&](int y)
    { return juce::Rectangle<int>(margin, y, width, 15); };
    // Without a user box the fallback is the same position that resized would give it, 316 at a
    // height of 420. The other captions take their place from the fields themselves, so they
    // follow any change made in resized.
    const int userY = userBox != nullptr ? userBox->getY() : getHeight() - 104;
    return {{"Title ", at(titleEditor.getY() - 17)},
            {"Pack", at(packBox.getY() - 15)},
            {"Tags", at(tagsEditor.getY() - 15)},
            {"Comments ", at(commentsEditor.getY() - 15)},
            {"Preset by ", at(userY - 16)}};
}

void PresetSavePanel::paint(juce::Graphics& g)
{
    refreshColors();
    g.setFont(juce::Font(12.0f, juce::Font::italic));
    g.setColour(findColour(StyleSheet::textColourId).withAlpha(0.4f));
    for (const auto& caption : getCaptions())
        g.drawText(caption.text, caption.area, juce::Justification::centredLeft, true);
}
