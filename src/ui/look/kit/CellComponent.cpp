/*
 * Draws one cell of a table row: the text, the colour and, in the price column, the buy button
 * that follow from the row's ValueTree item. paint is the hub: it asks getTextColour and
 * getShownText and refreshes the button's state, so a change to the item shows at the next
 * repaint. Purchases and focus go to the owning table, which may be null, while drags start from
 * the cell itself. The item is a shared handle, so the properties written here, a downloaded
 * file's path and the owned flag, are seen by other holders of it.
 */
#include "framework/SharedDefinitions.h"
#include "online/LocalFileForDownload.h"
#include "online/WebServiceAddress.h"
#include "ui/look/kit/ValueTreeTable.h"

#include <cmath>
#include <cstdlib>
#include <optional>

namespace
{
// The number a value stands for: numbers as they are, text only when all of it is one finite
// number. Anything else (an "abc" from a damaged item) is no number.
std::optional<double> numberOf(const juce::var& v)
{
    if (v.isInt() || v.isInt64() || v.isDouble() || v.isBool())
    {
        const auto d = (double) v;
        return std::isfinite(d) ? std::optional<double>(d) : std::nullopt;
    }
    const auto text = v.toString().trim();
    if (text.isEmpty())
        return std::nullopt;
    const auto utf8 = text.toStdString();
    char* end = nullptr;
    const double d = std::strtod(utf8.c_str(), &end);
    // strtod stops at the first character it cannot use, so "12abc" leaves end short of the
    // terminator and is refused, as is "1e999", which overflows to infinity.
    if (end == utf8.c_str() || *end != 0 || !std::isfinite(d))
        return std::nullopt;
    return d;
}

bool isOneOf(const juce::String& name, std::initializer_list<const char*> names)
{
    for (auto* n : names)
        if (name.equalsIgnoreCase(n))
            return true;
    return false;
}

juce::var firstPresentVar(const juce::ValueTree& item, std::initializer_list<const char*> names, const juce::var& otherwise)
{
    // Presence decides, not content: a property holding an empty string still wins over the later
    // names.
    for (auto* name : names)
        if (item.hasProperty(name))
            return item[name];
    return otherwise;
}

juce::String twoDigits(int n)
{
    return juce::String(n).paddedLeft('0', 2);
}

// A relative path that climbs out of wherever it is joined.
bool climbsOut(const juce::String& path)
{
    // Backslashes count as separators too, and whole segments are compared: "a/../b" climbs,
    // "a..b" does not.
    for (const auto& segment : juce::StringArray::fromTokens(path.replaceCharacter('\\', '/'), "/", ""))
        if (segment.trim() == "..")
            return true;
    return false;
}
} // namespace

CellComponent::CellComponent(ValueTreeTable* o, juce::ValueTree n, juce::String name) : node(std::move(n)), columnName(std::move(name)), owner(o)
{
    // Brings the repaint that getTextColour's hover shade needs when the mouse enters or leaves.
    setRepaintsOnMouseActivity(true);
    setInterceptsMouseClicks(true, true);

    if (isPriceColumn())
    {
        if (auto* look = dynamic_cast<StyleSheet*>(&juce::LookAndFeel::getDefaultLookAndFeel()))
        {
            auto normal = look->lockIcon.createCopy();
            auto over = look->dollarIcon.createCopy();
            auto disabled = look->checkIcon.createCopy();
            buyButton.setImages(normal.get(), over.get(), nullptr, disabled.get());
        }
        buyButton.setConnectedEdges(juce::Button::ConnectedOnLeft | juce::Button::ConnectedOnRight);
        buyButton.setColour(StyleSheet::outlineColourId, juce::Colours::transparentBlack);
        buyButton.addListener(this);
        addAndMakeVisible(buyButton);
        updateBuyButton();
    }
    else
    {
        // Added but left hidden: paint reads the button's visibility to choose where the text
        // starts.
        addChildComponent(buyButton);
    }
}

CellComponent::~CellComponent()
{
    buyButton.removeListener(this);
}

void CellComponent::refreshNode(juce::ValueTree item)
{
    node = std::move(item);
    updateBuyButton();
    repaint();
}

//==================================================================================================
juce::String CellComponent::getCellTextValue() const
{
    const auto key = columnName.equalsIgnoreCase("user") ? juce::String("user_name") : columnName;

    // The dash marks a value that was not found; several branches below test for it before trying
    // other property names. A child node named after the column supplies its first property.
    juce::var v("-");
    if (node.hasProperty(key))
        v = node[key];
    else if (auto child = node.getChildWithName(key); child.isValid())
        v = child.getNumProperties() > 0 ? child[child.getPropertyName(0)] : juce::var("-");

    const auto isDash = [&v]
    { return v.toString() == "-"; };

    if (key.equalsIgnoreCase("name"))
    {
        if (isDash())
            v = firstPresentVar(node, {"title"}, v);
    }
    else if (key.equalsIgnoreCase("preset"))
    {
        if (isDash())
            v = firstPresentVar(node, {"preset_name", "presetName"}, v);
    }
    else if (key.equalsIgnoreCase("bpm"))
    {
        const auto n = numberOf(v);
        v = juce::String(n ? (juce::int64) *n : 0);
    }
    else if (key.equalsIgnoreCase("price"))
    {
        const auto n = numberOf(v);
        // "Owned" also covers a price that is missing, zero or not a number. Otherwise 5.0 becomes
        // "$5" and 4.5 becomes "$4.50".
        if ((bool) node.getProperty("owned", false) || isDash() || !n || *n == 0.0)
            v = "Owned";
        else if (*n == std::floor(*n))
            v = "$" + juce::String((juce::int64) *n);
        else
            v = "$" + juce::String(*n, 2);
    }
    else if (key.equalsIgnoreCase("length"))
    {
        const auto n = numberOf(v);
        // The cap keeps the cast within 64 bits. 3725.8 becomes 3725 seconds and shows as
        // "1:02:05"; 65 has no hours and shows as "01:05".
        const auto s = (n && *n > 0.0) ? (juce::int64) std::floor(juce::jmin(*n, 1.0e12)) : (juce::int64) 0;
        const auto seconds = twoDigits((int) (s % 60)), minutes = twoDigits((int) (s / 60 % 60));
        const auto hours = s / 3600;
        v = hours != 0 ? juce::String(hours) + ":" + minutes + ":" + seconds : minutes + ":" + seconds;
    }
    else if (isOneOf(key, {"creator", "user_name", "producer", "artist"}))
    {
        if (v.toString().equalsIgnoreCase("-"))
            v = firstPresentVar(node, {"producer", "artist", "producer_name", "username", "user_name"}, v);
    }
    else if (key.equalsIgnoreCase("pack"))
    {
        // Unlike the creator names above, these replace a value already found; v stays only when
        // neither is present.
        v = firstPresentVar(node, {"pack_name", "pack_subdir"}, v);
    }
    else if (key.equalsIgnoreCase("group"))
    {
        v = firstPresentVar(node, {"group_subdir", "group_name", "group"}, v);
    }

    const auto text = v.toString();
    return text.substring(0, 1).toUpperCase() + text.substring(1);
}

juce::String CellComponent::getPath() const
{
    return firstPresentVar(node, {"path", "download_link", "preview_link"}, juce::var()).toString();
}

juce::String CellComponent::getNodeAssetURL() const
{
    // Web addresses come first here, whereas getPath prefers the path, and text that does not look
    // like one is passed over. Failing that, a positive id builds the service's download address,
    // and the raw path, possibly empty, comes last.
    for (auto* name : {"download_link", "preview_link", "path"})
        if (const auto text = node[name].toString(); juce::URL::isProbablyAWebsiteURL(text))
            return text;
    if (const int id = (int) node.getProperty("id", 0); id > 0)
        return getWebServiceBase() + "audioclip/download/" + juce::String(id);
    return node["path"].toString();
}

//==================================================================================================
juce::Colour CellComponent::getTextColour()
{
    // Later steps override earlier ones: having a download link sets the base shade, the path may
    // dim, brighten or redden it, hover shifts it, and an existing local copy replaces it
    // outright.
    auto c = findColour(StyleSheet::textColourId);
    const bool hasDownload = node.hasProperty("download_link");
    c = hasDownload ? c.withMultipliedBrightness(1.2f).withRotatedHue(-0.15f) : c.withMultipliedSaturation(0.5f);

    const auto noPath = juce::Colours::red.withSaturation(0.3f);
    const auto p = getPath();
    if (p.isEmpty() || p == "null")
    {
        c = noPath;
    }
    else if (!juce::File::isAbsolutePath(p) && juce::URL::isProbablyAWebsiteURL(p))
    {
        // The item's address names its place in the download cache; a hostile one names none.
        const auto f = safeChildFile(downloadDirectory(), juce::URL::removeEscapeChars(juce::URL(p).getSubPath(false)));
        if (f == juce::File())
        {
            c = noPath;
        }
        else
        {
            float factor = 0.66f;
            if (hasDownload && f.existsAsFile())
            {
                // Stored in the shared item, outside any undo history. getPath then returns this
                // absolute path, so later paints skip the address branch.
                node.setProperty("path", f.getFullPathName(), nullptr);
                factor = 1.2f;
            }
            c = c.withMultipliedBrightness(factor);
        }
    }
    else if (!juce::File::isAbsolutePath(p) && climbsOut(p))
    {
        c = noPath;
    }

    if (isMouseOver(true))
        c = c.withRotatedHue(0.125f).withMultipliedBrightness(1.25f);

    if (getLocalFileForDownload(juce::URL(getNodeAssetURL())).existsAsFile())
        c = juce::Colours::greenyellow;
    return c;
}

void CellComponent::updateBuyButton()
{
    if (!isPriceColumn())
        return;
    const auto price = numberOf(node.getProperty("price", 0));
    const bool owned = (bool) node.getProperty("owned", false);
    // A missing price or id defaults to 0, and either one keeps the button off, as does a price
    // that is not a number.
    buyButton.setEnabled(!owned && price && (int) *price != 0 && (int) node.getProperty("id", 0) > 0);
}

juce::String CellComponent::getShownText() const
{
    auto text = getCellTextValue();
    if (juce::File::isAbsolutePath(text))
        text = "../" + juce::File(text).getParentDirectory().getFileName();
    return text;
}

void CellComponent::paint(juce::Graphics& g)
{
    // Must come before the text is read: getTextColour may store a downloaded file's path in the
    // item, and a path column then shows it in this same paint.
    const auto c = getTextColour();

    const auto text = getShownText();
    // The button is a square as wide as the cell is high, so at height 20 the text starts at 24.
    const int x = buyButton.isVisible() ? 4 + getHeight() : 4;
    updateBuyButton();

    g.setFont(StyleSheet::getFont(juce::Font(12.0f), 0.075f));
    g.setColour(c);
    g.drawText(text, x, 4, (int) ((float) getWidth() - (float) x - 4.0f), getHeight() - 8, juce::Justification::centredLeft, true);

    g.setColour(findColour(StyleSheet::panelColourId).withAlpha(0.8f));
    g.drawVerticalLine(getWidth() - 1, 0.0f, (float) getHeight());
}

void CellComponent::resized()
{
    buyButton.setBounds(0, 0, getHeight(), getHeight());
}

//==================================================================================================
void CellComponent::buttonClicked(juce::Button*)
{
    if (owner == nullptr || !isPriceColumn())
        return;

    // The item bought is the one shown when the button was pressed, even if the table hands this
    // cell another row while the purchase is answered.
    auto item = node;
    const auto parent = item.getParent();
    // Under a parent with a search type, that type picks the purchase, and a type other than these
    // two does nothing. An item without such a parent, or with no parent, is bought as a clip if
    // it has an id.
    if (parent.hasProperty("searchtype"))
    {
        const auto type = parent["searchtype"].toString();
        const int id = (int) item.getProperty("id", -1);
        if (type == "presets")
        {
            if (owner->purchase_QM_preset(id))
            {
                // Written through the handle taken above, so the flag lands on the item bought
                // even if node has changed. If the cell still shows that item, the repaint turns
                // the price to "Owned" and disables the button.
                item.setProperty("owned", true, nullptr);
                repaint();
            }
        }
        else if (type == "clips")
        {
            owner->purchase_clip(id);
        }
    }
    else if (item.hasProperty("id"))
    {
        owner->purchase_clip((int) item["id"]);
    }
}

void CellComponent::mouseDown(const juce::MouseEvent&)
{
    if (owner != nullptr)
        owner->setFocusedItem(node, false);
}

void CellComponent::mouseDoubleClick(const juce::MouseEvent&)
{
    if (owner != nullptr)
        owner->setFocusedItem(node, true);
}

juce::Image CellComponent::createDragImage() const
{
    const auto label = firstPresentVar(node, {"title"}, node["name"]).toString();
    juce::Image image(juce::Image::RGB, dragImageWidth, dragImageHeight, true);
    juce::Graphics g(image);

    const auto w = (float) dragImageWidth, h = (float) dragImageHeight;
    const auto p = findColour(StyleSheet::panelColourId);
    g.setColour(p);
    g.fillRoundedRectangle(1.0f, 1.0f, w - 2.0f, h - 2.0f, 4.0f);

    const auto light = p.withMultipliedBrightness(1.35f).withRotatedHue(0.0f / 15000.0f);
    const auto dark = p.withMultipliedBrightness(0.75f).withRotatedHue(200.0f / 15000.0f);
    g.setGradientFill(juce::ColourGradient(light, 0.2f * w, 0.2f * h, dark, 0.9f * w, 0.9f * h, true));
    g.drawRoundedRectangle(1.5f, 1.5f, w - 3.0f, h - 3.0f, 4.0f, 1.5f);
    // The same gradient with its colours swapped, drawn 0.75 pixels further out, so that light and
    // dark edges lie side by side.
    g.setGradientFill(juce::ColourGradient(dark, 0.2f * w, 0.2f * h, light, 0.9f * w, 0.9f * h, true));
    g.drawRoundedRectangle(0.75f, 0.75f, w - 1.5f, h - 1.5f, 4.0f, 1.5f);

    g.setColour(findColour(StyleSheet::textColourId));
    g.setFont(StyleSheet::getFont(juce::Font(12.0f), 0.075f));
    g.drawText(label, 4, 4, dragImageWidth - 8, 12, juce::Justification::centredLeft, true);
    g.setColour(findColour(StyleSheet::outlineColourId));
    g.drawRect(0, 0, dragImageWidth, dragImageHeight, 1);
    return image;
}

void CellComponent::mouseDrag(const juce::MouseEvent& e)
{
    // JUCE calls this repeatedly while a pressed mouse moves, so a drag already running, in the
    // table or in this cell, must not start another. Short movements are ignored so that an
    // unsteady click does not become a drag.
    if ((owner != nullptr && owner->isDragAndDropActive()) || isDragAndDropActive() || e.getDistanceFromDragStart() < ValueTreeTable::dragThresholdPixels)
        return;

    const auto description = getPath();
    // The drop target receives getPath's text, which may be a local path, a web address or empty.
    // The final true lets the drag reach other JUCE windows.
    startDragging(description, this, juce::ScaledImage(createDragImage(), 1.0), true);
}
