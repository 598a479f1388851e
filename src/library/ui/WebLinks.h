#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// Addresses from the service's replies (news actions, update rows, advert links) leave the
// program only through the web client's one replaceable browser opener, and only when they are
// plain web pages: a "file:", "javascript:" or custom-scheme address from a hostile reply is
// never handed to the system. Message thread.
namespace ovlin::library
{
// True for an http or https address with a host.
bool isWebPageAddress(const juce::URL& url);
// Opens `url` through the opener when it is a web page; false (and nothing opened) otherwise.
bool openWebPage(const juce::URL& url);
} // namespace ovlin::library

// A hyperlink whose click goes through openWebPage instead of JUCE's own launch.
class WebLinkButton : public juce::HyperlinkButton
{
public:
    WebLinkButton(const juce::String& text, const juce::URL& url) : juce::HyperlinkButton(text, url) {}
    WebLinkButton() = default;

protected:
    void clicked() override { ovlin::library::openWebPage(getURL()); }
};
