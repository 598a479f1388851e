/*
 * Shows a member's picture and a card with name, headline and website, and lets the logged-in user
 * change their own. Both components ask their own API_Adaptor and return; answers arrive later in
 * changeListenerCallback, which picks them from the client's responses by URL. A picture can take
 * two rounds: the user information names a link, which is loaded from its cached file or
 * downloaded first. Filling the card passes the id on to the picture box, whose separate client
 * makes its own request. Picture files go through decodeChecked before they replace what is shown.
 */
#include "online/ui/UserInfoBox.h"

#include "framework/SharedDefinitions.h"
#include "framework/StateFiles.h"
#include "online/LocalFileForDownload.h"
#include "online/PictureFiles.h"
#include "online/ui/OnlineUISupport.h"
#include "ui/look/PanelOutline.h"
#include "ui/look/StyleSheet.h"

#include <optional>

namespace
{
// One opener for the process, shared by the boxes and created on first use. While it is empty,
// mouseDown falls back to the system chooser.
UserImageBox::ChooserOpener& chooserOpener()
{
    static UserImageBox::ChooserOpener opener;
    return opener;
}

// Decodes a picture file only when it is a known image type, not too large, and declares a sane
// size; an invalid image otherwise.
juce::Image decodeChecked(const juce::File& file)
{
    // Both limits are inclusive: 20000000 bytes or a side of 8192 pixels still passes, one more is
    // refused. A folder, which the chooser lets the user pick, also ends here because
    // existsAsFile() is false for it.
    if (!file.existsAsFile() || file.getSize() > UserImageBox::maxPictureFileBytes)
        return {};
    // The extension selects the format and canUnderstand() below must confirm it from the content,
    // so a PNG renamed to .jpg is refused.
    auto* format = juce::ImageFileFormat::findImageFormatForFileExtension(file);
    if (format == nullptr)
        return {};
    juce::FileInputStream in(file);
    if (!in.openedOk())
        return {};
    const auto size = ovlin::online::declaredImageSize(in);
    if (!size || size->x < 1 || size->y < 1 || size->x > UserImageBox::maxPictureSidePixels || size->y > UserImageBox::maxPictureSidePixels)
        return {};
    // Reading the declared size may have moved the stream, and canUnderstand() reads from the
    // current position.
    in.setPosition(0);
    if (!format->canUnderstand(in))
        return {};
    // Decoded through the shared reader, which survives damaged files.
    return ovlin::online::decodePictureWithinLimit(file, (juce::int64) UserImageBox::maxPictureSidePixels * UserImageBox::maxPictureSidePixels);
}

void openSystemChooser(UserImageBox& box, std::unique_ptr<juce::FileChooser>& slot, const juce::String& title, const juce::String& patterns,
                       std::function<void(juce::File)> answer)
{
    // The box's member owns the chooser because launchAsync() returns while the dialog is still
    // open; a local object would be destroyed at once and take the dialog with it.
    slot = std::make_unique<juce::FileChooser>(title, juce::File(), patterns, true);
    juce::Component::SafePointer<UserImageBox> safe(&box);
    slot->launchAsync(juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles | juce::FileBrowserComponent::canSelectDirectories,
                      [safe, answer](const juce::FileChooser& chooser)
                      {
                          // After a cancel getResult() is an empty File, which setImage ignores.
                          if (safe != nullptr)
                              answer(chooser.getResult());
                      });
}
} // namespace

//==================================================================================================
UserImageBox::UserImageBox()
{
    setMouseCursor(juce::MouseCursor::PointingHandCursor);
    api.addChangeListener(this);
    // displayedId starts at -1, so a user id of -1 returns early here and sends no request.
    setUserToDisplay(sharedData->getUserId());
    // A ValueTree keeps its listeners per object, not per shared data, so the handle stays in a
    // member and the destructor removes the listener from that same object.
    userTree = sharedData->getUserData();
    userTree.addListener(this);
}

UserImageBox::~UserImageBox()
{
    userTree.removeListener(this);
    api.removeChangeListener(this);
    chooser.reset();
}

juce::File UserImageBox::profileImageFile()
{
    // The extension matters when the file is read back, since decodeChecked chooses the decoder by
    // it.
    return settingsDir().getChildFile("Profile Image.jpeg");
}

void UserImageBox::setChooserOpener(ChooserOpener opener)
{
    chooserOpener() = std::move(opener);
}

void UserImageBox::setUserToDisplay(int userId)
{
    // Repeated calls for the same user cost no request. A producer with the same number does not
    // count as the same member, so switching from one to the other still reloads.
    if (!producer && userId == displayedId)
        return;
    displayedId = userId;
    // Blanks the previous member's picture, so that it does not stand under the new id while the
    // reply is on its way or if none comes.
    image.clear(image.getBounds(), juce::Colours::darkgrey);
    producer = false;
    api.getUserInfo(userId, false);
    repaint();
}

void UserImageBox::set_WF_ProducerToDisplay(int producerId)
{
    if (producer && producerId == displayedId)
        return;
    producer = true;
    displayedId = producerId;
    image.clear(image.getBounds(), juce::Colours::transparentBlack);
    api.getProducerImage(producerId);
    repaint();
}

bool UserImageBox::loadPicture(const juce::File& file)
{
    // Decoded into a local first: a file that is refused leaves the current picture in place.
    auto decoded = decodeChecked(file);
    if (!decoded.isValid())
        return false;
    image = decoded;
    repaint();
    return true;
}

void UserImageBox::readProfileImage()
{
    if (localImageFile.existsAsFile())
        loadPicture(localImageFile);
}

void UserImageBox::writeProfileImage()
{
    localImageFile.getParentDirectory().createDirectory();
    // Encoding to memory first means that a failed encoding returns before the stored file is
    // touched.
    juce::MemoryOutputStream encoded;
    juce::JPEGImageFormat jpeg;
    if (!jpeg.writeImageToStream(image, encoded))
        return;
    // Atomically (never half written), and readable by the user alone like the account file beside it.
    StateFiles::writeAtomically(localImageFile, encoded.getData(), encoded.getDataSize(), StateFiles::Readers::ownerOnly);
}

void UserImageBox::setImage(juce::File file)
{
    if (file == juce::File())
        return;
    auto decoded = decodeChecked(file);
    if (!decoded.isValid())
        return;
    // Cuts the largest centred square, then scales it. A 300 x 200 picture gives m = 200 and the
    // clip (50, 0, 200, 200), which becomes 80 x 80.
    const int w = decoded.getWidth(), h = decoded.getHeight();
    const int m = juce::jmin(w, h);
    auto square = decoded.getClippedImage({(w - m) / 2, (h - m) / 2, m, m});
    auto small = square.rescaled(storedPictureSize, storedPictureSize, juce::Graphics::mediumResamplingQuality);
    // JPEG has no alpha channel, so a transparent PNG is brought to plain RGB before it is
    // encoded.
    image = small.convertedToFormat(juce::Image::RGB);
    writeProfileImage();
    repaint();
    // The upload is given the file, not the image in memory, so writeProfileImage() has to come
    // first.
    api.uploadProfileImage(localImageFile);
}

void UserImageBox::mouseDown(const juce::MouseEvent&)
{
    // Only the logged-in user's own picture can be replaced.
    if (!sharedData->is_Logged_In() || sharedData->getUserId() != displayedId || displayedId < 0)
        return;
    const juce::String title("Set Profile Image"), patterns("*.jpg, *.jpeg, *.png");
    juce::Component::SafePointer<UserImageBox> safe(this);
    // The answer may come long after the click, when the box is already gone, hence the safe
    // pointer instead of a plain this.
    auto answer = [safe](juce::File f)
    {
        if (safe != nullptr)
            safe->setImage(f);
    };
    if (chooserOpener())
        chooserOpener()(*this, title, patterns, answer);
    else
        openSystemChooser(*this, chooser, title, patterns, answer);
}

void UserImageBox::paint(juce::Graphics& g)
{
    const int w = getWidth(), h = getHeight();
    g.fillAll(juce::Colours::black.withAlpha(0.7f));
    if (displayedId != -1 && image.isValid())
        g.drawImageWithin(image, 0, 0, w, h, juce::RectanglePlacement::centred);
    else
    {
        g.setColour(juce::Colours::white.withAlpha(0.6f));
        g.setFont(juce::Font(13.0f));
        g.drawText("add image", getLocalBounds(), juce::Justification::centred, true);
    }
    if (w >= 8 && h >= 8)
        paintPanelOutline(g, *this, isMouseOverOrDragging(), hasKeyboardFocus(false));
}

void UserImageBox::changeListenerCallback(juce::ChangeBroadcaster* source)
{
    if (source != &api)
    {
        repaint();
        return;
    }
    if (api.getResponses().size() >= 10)
        api.removeOldResponses();
    // A copy of the list, so removeResponse() in the loop cannot shift the entries still to be
    // visited.
    const auto replies = api.getResponses();
    for (int i = replies.size(); --i >= 0;)
    {
        const auto& reply = replies.getReference(i);
        if (ovlin::online::isUserInfoReply(reply.url))
        {
            const auto address = reply.tree["profile_image"].toString();
            // Only links the client would fetch anyway: no other schemes, no climbing out of the cache.
            if (address.isEmpty() || address.contains("..") || !API_Adaptor::isAcceptableLink(address))
                continue;
            const juce::URL url(address);
            const auto cached = getLocalFileForDownload(url);
            // A cached file is used without asking the network. Otherwise the download is only
            // started here, and its picture is loaded by a later callback through the "file"
            // branch below.
            if (cached.existsAsFile())
                loadPicture(cached); // shown offline too
            else if (juce::URL::isProbablyAWebsiteURL(address))
                api.download(url);
        }
        else if (reply.url.toString(false).startsWith("file"))
        {
            // A finished download has a file URL and carries the local path in its body. Once
            // loaded it is removed, so later callbacks do not decode it again.
            const juce::File file(reply.body);
            if (image_exts.contains(file.getFileExtension(), true))
            {
                loadPicture(file);
                api.removeResponse(reply);
            }
        }
    }
    repaint();
}

//==================================================================================================
UserInfoBox::UserInfoBox(int userId)
{
    image.setUserToDisplay(userId);
    addAndMakeVisible(image);
    for (auto* editor : {&userName, &userHeadline, &userURL})
    {
        addAndMakeVisible(*editor);
        editor->setTextToShowWhenEmpty({}, findColour(StyleSheet::textColourId).withAlpha(0.5f));
        editor->setText({}, false);
        editor->addListener(this);
        editor->setColour(juce::TextEditor::backgroundColourId, juce::Colours::transparentBlack);
        editor->setColour(juce::TextEditor::outlineColourId, juce::Colours::transparentBlack);
    }
    setAlwaysOnTop(true);
    setRepaintsOnMouseActivity(true);
    toFront(false);
    api.addChangeListener(this);
    api.getUserInfo(userId, false);
    setVisible(true);
    // Until the first refresh on screen, nobody may edit.
    for (auto* editor : {&userName, &userHeadline, &userURL})
        editor->setEnabled(false);
    refreshUI();
}

UserInfoBox::~UserInfoBox()
{
    api.removeChangeListener(this);
    for (auto* editor : {&userName, &userHeadline, &userURL})
        editor->removeListener(this);
}

void UserInfoBox::setUser(juce::ValueTree tree)
{
    // The tree is a shared handle, not a copy; isEditable() reads the member's id from it, so it
    // must be set before refreshUI().
    data = tree;
    const auto nameKey = tree.hasProperty("label_name") ? "label_name" : "name";
    // The true arguments send text-change messages, but this class only acts on lost focus, so
    // filling the card stores and sends nothing.
    userName.setText(tree.getProperty(nameKey, "-").toString(), true);
    // A missing headline becomes "-", which counts as text in applyEditable(); only one that is
    // present but empty gets hidden.
    userHeadline.setText(tree.getProperty("headline", "-").toString(), true);
    userURL.setText(tree.getProperty("url", "-").toString(), true);
    image.setUserToDisplay((int) tree.getProperty("id", -1));
    refreshUI();
}

void UserInfoBox::setUser(int userId)
{
    // Only asks; the card keeps its present content until the reply reaches
    // changeListenerCallback.
    if (userId >= 0)
        api.getUserInfo(userId, false);
}

void UserInfoBox::set_WF_Producer(int producerId)
{
    api.getProducerInfo(producerId, false);
    image.set_WF_ProducerToDisplay(producerId);
}

bool UserInfoBox::isEditable() const
{
    // The preset save panel gives the card the user tree itself, which names the user by "id".
    const char* key = data.hasProperty("userId") ? "userId" : "id";
    // A card with no tree or no id gives -1, which is never editable, even if the current user id
    // were -1 as well.
    const int cardUser = data.isValid() ? (int) data.getProperty(key, -1) : -1;
    return cardUser != -1 && cardUser == sharedData->getUserId();
}

void UserInfoBox::applyEditable()
{
    const bool editable = isEditable();
    for (auto* editor : {&userName, &userHeadline, &userURL})
        editor->setEnabled(editable);
    // Empty fields stay visible on an editable card, since the user could not fill them in
    // otherwise.
    userHeadline.setVisible(editable || userHeadline.getText().isNotEmpty());
    userURL.setVisible(editable || userURL.getText().isNotEmpty());
}

void UserInfoBox::refreshUI()
{
    // Off screen nothing changes, and the editors keep the enabled state they had.
    if (!ovlin::online::accountRefreshGate(*this, *sharedData))
        return;
    applyEditable();
}

void UserInfoBox::paint(juce::Graphics& g)
{
    g.fillAll(findColour(StyleSheet::panelColourId));
}

void UserInfoBox::resized()
{
    const int w = getWidth(), h = getHeight();
    if (h >= 90)
    {
        // At 300 x 100 the picture side s is 92 and the text column starts at 100 with width 300 -
        // 92 - 13 = 195, ending 5 px before the right edge.
        const int s = h - 8;
        image.setBounds(4, 4, s, s);
        const int d = w - s - 13;
        userName.setBounds(s + 8, 4, d, 20);
        userHeadline.setBounds(s + 8, 29, d, 20);
        userURL.setBounds(s + 8, 54, d, 20);
        userURL.setVisible(false);
    }
    else
    {
        // Low cards hold a full-height picture and the name: at 300 x 40 the name starts at 44 and
        // is 252 wide.
        image.setBounds(0, 0, h, h);
        userName.setBounds(h + 4, 4, w - h - 8, h - 8);
    }
}

void UserInfoBox::changeListenerCallback(juce::ChangeBroadcaster* source)
{
    if (source != &api)
    {
        repaint();
        return;
    }
    if (api.getResponses().size() >= 10)
        api.removeOldResponses();
    const auto replies = api.getResponses();
    const auto producerInfo = API_Adaptor::getApiBase() + "producer/get_producer_info/";
    for (int i = replies.size(); --i >= 0;)
    {
        const auto& reply = replies.getReference(i);
        if (ovlin::online::isUserInfoReply(reply.url))
        {
            // Starting from the end of the list, the first user reply met fills the card and ends
            // the walk.
            setUser(reply.tree);
            return;
        }
        if (reply.url.toString(false) == producerInfo)
            setUser(reply.tree);
    }
    repaint();
}

void UserInfoBox::textEditorFocusLost(juce::TextEditor& editor)
{
    juce::ValueTree info("userInfo");
    auto user = sharedData->getUserData();
    // The user tree and the service name the same field differently, so each edit is written under
    // both keys. The info tree carries only the field that lost focus.
    auto store = [&](const char* userKey, const char* serviceKey)
    {
        user.setProperty(userKey, editor.getText(), nullptr);
        sharedData->saveUserData();
        info.setProperty(serviceKey, editor.getText(), nullptr);
    };
    if (&editor == &userName)
        store("user_name", "name");
    else if (&editor == &userHeadline)
        store("userHeadline", "headline");
    else if (&editor == &userURL)
        store("userURL", "url");
    else
        return;
    api.setUserInfo(info);
}
