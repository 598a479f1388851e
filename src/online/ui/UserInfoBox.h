#pragma once

#include "framework/MySharedData.h"
#include "online/API_Adaptor.h"
#include "ui/look/kit/ColorShiftingComponent.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

// The picture of a member of the web service (a user or a producer). The logged-in user replaces
// their own picture by clicking it: the chosen file becomes an 80 x 80 JPEG in the settings folder,
// which is uploaded. Message thread only; replies come from the box's own client.
class UserImageBox : public juce::Component,
                     public juce::ChangeListener,
                     public juce::ValueTree::Listener
{
public:
    // Files larger than this, or declaring more pixels on a side, are refused before decoding:
    // a small file can declare an image whose decoding would take gigabytes.
    static constexpr juce::int64 maxPictureFileBytes = 20000000;
    static constexpr int maxPictureSidePixels = 8192;
    static constexpr int storedPictureSize = 80;

    UserImageBox();
    ~UserImageBox() override;

    void setUserToDisplay(int userId);
    void set_WF_ProducerToDisplay(int producerId);
    void setImage(juce::File file);
    void readProfileImage();
    void writeProfileImage();

    int getDisplayedId() const noexcept { return displayedId; }
    bool isShowingProducer() const noexcept { return producer; }
    const juce::Image& getPicture() const noexcept { return image; }
    API_Adaptor& getClient() noexcept { return api; }
    static juce::File profileImageFile();

    // Opens the picture chooser (title, patterns, answer). Replaceable so that tests can answer
    // without the system dialog; by default an asynchronous juce::FileChooser.
    using ChooserOpener = std::function<void(UserImageBox&, const juce::String& title, const juce::String& patterns,
                                             std::function<void(juce::File)> answer)>;
    static void setChooserOpener(ChooserOpener opener);

    void mouseDown(const juce::MouseEvent&) override;
    void paint(juce::Graphics& g) override;
    void changeListenerCallback(juce::ChangeBroadcaster* source) override;
    void valueTreePropertyChanged(juce::ValueTree&, const juce::Identifier&) override {}

private:
    friend struct DefaultChooser;
    bool loadPicture(const juce::File& file);

    juce::SharedResourcePointer<MySharedData> sharedData;
    API_Adaptor api;
    juce::Image image{juce::Image::RGB, 200, 200, true};
    juce::File localImageFile = profileImageFile();
    int displayedId = -1;
    bool producer = false;
    std::unique_ptr<juce::FileChooser> chooser;
    juce::ValueTree userTree;

    JUCE_DECLARE_WEAK_REFERENCEABLE(UserImageBox)
    JUCE_DECLARE_NON_COPYABLE(UserImageBox)
};

// A member's card: picture, name, headline and website. Only the logged-in user's own card can be
// edited; an edit is stored in the user tree, saved and sent to the service.
class UserInfoBox : public ColorShiftingComponent,
                    public juce::TextEditor::Listener,
                    public juce::ChangeListener
{
public:
    explicit UserInfoBox(int userId);
    ~UserInfoBox() override;

    void setUser(juce::ValueTree tree);
    void setUser(int userId);
    void set_WF_Producer(int producerId);
    void refreshUI();

    UserImageBox& getPicture() noexcept { return image; }
    juce::TextEditor& getNameEditor() noexcept { return userName; }
    juce::TextEditor& getHeadlineEditor() noexcept { return userHeadline; }
    juce::TextEditor& getWebsiteEditor() noexcept { return userURL; }
    API_Adaptor& getClient() noexcept { return api; }
    juce::ValueTree getCardTree() const { return data; }
    // Whether the logged-in user may edit this card (decided without the on-screen gate).
    bool isEditable() const;

    void paint(juce::Graphics& g) override;
    void resized() override;
    void changeListenerCallback(juce::ChangeBroadcaster* source) override;
    void textEditorFocusLost(juce::TextEditor& editor) override;

private:
    void applyEditable();

    API_Adaptor api;
    juce::SharedResourcePointer<MySharedData> sharedData;
    juce::ValueTree data;
    UserImageBox image;
    juce::TextEditor userName{"userName"}, userHeadline{"userHeadline"}, userURL{"userURL"};

    JUCE_DECLARE_NON_COPYABLE(UserInfoBox)
};
