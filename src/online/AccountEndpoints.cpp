// The account and user endpoints of the web client: login, sign-up, profile data and picture,
// and the error mail.

#include "framework/SharedDefinitions.h"
#include "online/API_Adaptor.h"
#include "online/JsonToJuceReader.h"
#include "online/ServiceMessages.h"

using namespace ovlin::online;

namespace
{
// Nominal limits, in milliseconds, for the calls that block in send. Requests handed to addRequest
// carry none of them, so userInfoByIdTimeoutMs, for instance, matters to getUserInfo only when
// wait is true.
constexpr int loginTimeoutMs = 8000;
constexpr int registrationTimeoutMs = 6000;
constexpr int userInfoByIdTimeoutMs = 5000;
constexpr int userInfoByEmailTimeoutMs = 6000;
constexpr int setUserInfoTimeoutMs = 3000;
constexpr int profileUploadTimeoutMs = 10000;
constexpr int errorMailTimeoutMs = 5000;

// Blocks until the exchange ends. The connection state, the status and the reader's result are not
// passed on, so a caller has to look for the properties it expects in the returned tree.
juce::ValueTree postAndParse(const juce::URL& request, int timeoutMs, const char* type)
{
    const auto result = send({request, true, timeoutMs, 0, maxReplyBytes});
    juce::ValueTree tree(type);
    JsonToJuceReader reader;
    reader.ReadJsonSynchronous(result.body, tree);
    return tree;
}
} // namespace

juce::ValueTree API_Adaptor::customer_Login(const juce::String& email, const juce::String& password)
{
    return postAndParse(endpoint("customer/login/").withParameter("email", email).withParameter("password", password), loginTimeoutMs, "response");
}

juce::ValueTree API_Adaptor::loginWithGoogle(const juce::String& code, const juce::String& redirectAddress)
{
    // The tree is created with the type "tree" here but "response" in customer_Login, so code that
    // handles both logins can't go by the type name.
    return postAndParse(endpoint("customer/google_login/").withParameter("code", code).withParameter("redirect_uri", redirectAddress), loginTimeoutMs, "tree");
}

juce::ValueTree API_Adaptor::customerRegistration(const juce::String& email, const juce::String& userName, const juce::String& password)
{
    const auto request = endpoint("customer/register/").withParameter("email", email).withParameter("password", password).withParameter("user_name", userName);
    return postAndParse(request, registrationTimeoutMs, "response");
}

juce::ValueTree API_Adaptor::getUserInfo(int userId, bool wait)
{
    // An id of 0 or below gives an invalid tree and no request. getUserInfo(7, false) returns an
    // invalid tree as well, yet its request has been queued, so that result alone does not mean
    // refusal.
    if (userId < 1)
        return {};
    const auto request = endpoint("registration/get_user_info/").withParameter("user_id", juce::String(userId));
    if (wait)
        return postAndParse(request, userInfoByIdTimeoutMs, "userData");
    addRequest(request, API_CALL);
    return {};
}

juce::ValueTree API_Adaptor::getUserInfo(const juce::String& email, bool wait)
{
    const auto request = endpoint("registration/get_user_info/").withParameter("user_email", email);
    if (wait)
        return postAndParse(request, userInfoByEmailTimeoutMs, "userData");
    addRequest(request, API_CALL);
    return {};
}

void API_Adaptor::setUserInfo(const juce::ValueTree& fields)
{
    auto request = endpoint("registration/set_user_info/").withParameter("user_email", getUserEmail());
    // Each property with a non-empty value becomes a parameter under its own name. A tree with
    // level = 0 and title = "" sends level as "0" and leaves title out, so a field can't be
    // blanked through this call.
    for (int i = 0; i < fields.getNumProperties(); ++i)
    {
        const auto name = fields.getPropertyName(i);
        const auto value = fields[name].toString();
        if (value.isNotEmpty())
            request = request.withParameter(name.toString(), value);
    }
    send({request, true, setUserInfoTimeoutMs, 0, maxReplyBytes});
}

juce::File API_Adaptor::profileImageFile(int userId)
{
    // For user 42 this is API/Users/42/profile_image below the download directory.
    // DownloadTask::maxBytesFor recognises this exact name, or the one with a space, and caps it
    // at 20000000 bytes; another name without an extension would get the 4 GiB bound.
    return downloadDirectory().getChildFile("API").getChildFile("Users").getChildFile(juce::String(userId)).getChildFile("profile_image");
}

void API_Adaptor::getUserImage(int userId)
{
    const auto target = profileImageFile(userId);
    // The download step writes names with "_" as spaces ("profile image"): that file counts too,
    // or the picture would be fetched again every time.
    const auto written = target.getSiblingFile(target.getFileName().replaceCharacter('_', ' '));
    // Presence is the only test: a picture changed on the service is not fetched again while
    // either file remains.
    if (target.existsAsFile() || written.existsAsFile())
        return;
    addDownload(endpoint("registration/get_profile_image/").withParameter("user_id", juce::String(userId)), target);
}

void API_Adaptor::uploadProfileImage(const juce::File& image)
{
    // A picture that is not there is not sent (the upload would carry an empty part).
    if (!image.existsAsFile())
    {
        showMessage("connection error");
        return;
    }
    const auto email = userTreeHasEmail() ? getUserEmail() : juce::String("none");
    const auto request = endpoint("registration/upload_profile_image/").withParameter("user_email", email).withFileToUpload("profile_image", image, "image/jpeg");
    const auto result = send({request, true, profileUploadTimeoutMs, 0, maxReplyBytes});
    // No connection at all is a failure, not an empty (successful) reply; no mail could go either.
    if (!result.connected)
    {
        showMessage("connection error");
        return;
    }

    juce::ValueTree tree("response");
    JsonToJuceReader reader;
    if (reader.ReadJsonSynchronous(result.body, tree))
    {
        // A reply that parses counts as success unless it has this property; the HTTP status is
        // not consulted.
        if (tree.hasProperty("errorMessage"))
        {
            const auto text = tree["errorMessage"].toString();
            showMessage(cleanServiceText(text));
            // The mail carries the service's own wording, not the cleaned text shown to the user.
            // It is a second blocking exchange, nominally up to 5000 ms on top of the upload's
            // 10000.
            sendEmail("ERROR", "connection error " + text);
        }
        else
            showMessage("Profile Updated");
        return;
    }
    showMessage("connection error");
    sendEmail("ERROR", "connection error trying to upload preset");
}

void API_Adaptor::sendEmail(const juce::String& subject, const juce::String& message)
{
    // The result is dropped, so a mail that fails shows no message and reporting one error can't
    // set off another.
    send({endpoint("send_error_email/").withParameter("subject", subject).withParameter("message", message), true, errorMailTimeoutMs, 0, maxReplyBytes});
}
