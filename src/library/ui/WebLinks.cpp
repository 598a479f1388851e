/*
 * Compares the scheme in lower case and rejects a host that is empty or holds whitespace or a
 * backslash, before openWebPage hands the address to the browser opener.
 */
#include "library/ui/WebLinks.h"

#include "online/WebServiceAddress.h"

namespace ovlin::library
{
bool isWebPageAddress(const juce::URL& url)
{
    const auto scheme = url.getScheme().toLowerCase();
    if (scheme != "http" && scheme != "https")
        return false;
    const auto host = url.getDomain();
    return host.isNotEmpty() && !host.containsAnyOf(" \t\r\n\\");
}

bool openWebPage(const juce::URL& url)
{
    if (!isWebPageAddress(url))
        return false;
    return ovlin::online::openBrowser(url);
}
} // namespace ovlin::library
