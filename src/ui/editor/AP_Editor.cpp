#include "ui/editor/AP_Editor.h"

namespace
{
StyleSheet* defaultLook()
{
    return dynamic_cast<StyleSheet*>(&juce::LookAndFeel::getDefaultLookAndFeel());
}
} // namespace

std::optional<juce::Colour> AP_Editor::parseSeedColour(const juce::var& stored)
{
    // Only what juce::Colour::toString writes: eight hexadecimal digits of ARGB.
    const auto text = stored.toString();
    if (text.length() != 8 || !text.containsOnly("0123456789abcdefABCDEF"))
        return std::nullopt;
    return juce::Colour::fromString(text);
}

std::optional<int> AP_Editor::parseStoredWidth(const juce::var& stored)
{
    if (stored.isInt() || stored.isInt64() || stored.isDouble())
    {
        const double v = (double) stored;
        if (std::isfinite(v) && v > 0.0 && v < (double) std::numeric_limits<int>::max())
            return (int) v;
        return std::nullopt;
    }
    // A settings file read back gives text; only plain whole numbers count.
    const auto text = stored.toString().trim();
    if (text.isEmpty() || text.length() > 9 || !text.containsOnly("0123456789"))
        return std::nullopt;
    const int v = text.getIntValue();
    return v > 0 ? std::optional<int>(v) : std::nullopt;
}

AP_Editor::AP_Editor(juce::Component* component, InternalPlugin* p)
    : juce::AudioProcessorEditor(*p), processor(p), frame(component, p)
{
    addAndMakeVisible(frame);
    setWantsKeyboardFocus(true);
    setFocusContainerType(FocusContainerType::focusContainer);
    selectSecondEngine();

    auto settings = sharedData->getSettingsFor(processor->getName());
    if (processor->isMasterProcessor() && settings.isValid())
    {
        const auto current = juce::LookAndFeel::getDefaultLookAndFeel().findColour(StyleSheet::mainColourId).toString();
        if (const auto seed = parseSeedColour(settings.getProperty("UISeedColor", current)))
            if (auto* look = defaultLook())
            {
                look->buildColors(*seed);
                if (auto* top = getTopLevelComponent())
                    top->sendLookAndFeelChange();
            }
    }

    d2dToggle.setClickingTogglesState(true);
    d2dToggle.setColour(juce::TextButton::buttonOnColourId, juce::Colours::green);
    d2dToggle.setColour(StyleSheet::outlineColourId, juce::Colours::green);
    addChildComponent(d2dToggle);

    if (frame.getWidth() < AP_Layout::minNaturalWidth)
        frame.setSize(AP_Layout::minNaturalWidth, frame.getHeight());
    if (frame.getHeight() < AP_Layout::minNaturalHeight)
        frame.setSize(frame.getWidth(), AP_Layout::minNaturalHeight);

    const float w = (float) frame.getWidth(), h = (float) frame.getHeight();
    const bool mini = isMiniViewComponent();
    setResizable(true, true);
    if (mini)
        setResizeLimits((int) (miniScale * w), (int) (miniScale * h), (int) (maxScale * w), (int) (maxScale * h));
    else
        setResizeLimits((int) w, (int) h, (int) (maxScale * w), (int) (maxScale * h));
    const double aspect = (double) w / (double) h;
    if (auto* c = getConstrainer())
        c->setFixedAspectRatio(aspect);

    const auto width = settings.isValid() ? parseStoredWidth(settings.getProperty("width", frame.getWidth())) : std::optional<int>(frame.getWidth());
    if (width.has_value())
    {
        setSize(*width, (int) (*width / aspect));
        int tallest = 0;
        for (const auto& display : juce::Desktop::getInstance().getDisplays().displays)
            tallest = juce::jmax(tallest, display.userArea.getHeight());
        if (tallest > 0 && getHeight() > tallest)
            setSize((int) (aspect * tallestFraction * tallest), (int) (tallestFraction * tallest));
        frame.resized();
    }

    processor->PingUsageStats();
    removeMouseListener(this);
    addMouseListener(this, true);
}

AP_Editor::~AP_Editor()
{
    removeMouseListener(this);
    auto settings = sharedData->getSettingsFor(processor->getName());
    if (settings.isValid())
    {
        settings.setProperty("UISeedColor", juce::LookAndFeel::getDefaultLookAndFeel().findColour(StyleSheet::mainColourId).toString(), nullptr);
        auto* look = defaultLook();
        settings.setProperty("contrast", look != nullptr ? look->contrastSetting : 0.0f, nullptr);
        settings.setProperty("sat", look != nullptr ? look->satSetting : 0.0f, nullptr);
        settings.setProperty("width", getWidth(), nullptr);
        settings.setProperty("height", getHeight(), nullptr);
    }
    if (liveGesture)
        processor->enabledParam.endGesture();
}

bool AP_Editor::isMiniViewComponent() const
{
    auto* c = frame.getEffectComponent();
    return c != nullptr && (bool) c->getProperties().getWithDefault("miniview", false);
}

void AP_Editor::selectSecondEngine()
{
    // Only a peer that offers a choice has a second engine; on Linux there is one.
    if (auto* peer = getPeer(); peer != nullptr && peer->getAvailableRenderingEngines().size() > 1)
        peer->setCurrentRenderingEngine(1);
}

void AP_Editor::setRenderer(int index)
{
    if (index == -1)
        selectSecondEngine();
}

void AP_Editor::parentHierarchyChanged()
{
    selectSecondEngine();
}

void AP_Editor::mouseDown(const juce::MouseEvent&)
{
    if (processor->liveParam.getParamValue() != 1.0f || liveGesture)
        return;
    liveGesture = true;
    processor->enabledParam.startGesture();
    processor->enabledParam.setParamValue(1.0f);
}

void AP_Editor::mouseUp(const juce::MouseEvent&)
{
    if (processor->liveParam.getParamValue() != 1.0f || !liveGesture)
        return;
    liveGesture = false;
    processor->enabledParam.setParamValue(0.0f);
    processor->enabledParam.endGesture();
}

void AP_Editor::paint(juce::Graphics&)
{
    sharedData->markUiAlive();
}

bool AP_Editor::keyPressed(const juce::KeyPress& key)
{
    if (auto* c = frame.getEffectComponent(); c != nullptr && c->keyPressed(key))
        return true;
    // Plain characters are ours, so that typing into the editor does not reach the host's shortcuts.
    return key.getTextDescription().length() == 1;
}

bool AP_Editor::keyStateChanged(bool isKeyDown)
{
    return frame.keyStateChanged(isKeyDown);
}

void AP_Editor::resized()
{
    if (frame.getWidth() <= 0 || frame.getHeight() <= 0)
        return;
    if (auto* c = getConstrainer())
        c->setFixedAspectRatio((double) frame.getWidth() / (double) frame.getHeight());
    const float s = (float) getWidth() / (float) frame.getWidth();
    if (s >= snapBackScale)
    {
        frame.setMiniView(false);
        frame.setTransform(juce::AffineTransform::scale(s));
        frame.resized();
        const int wanted = (int) ((float) (frame.getY() + frame.getHeight()) * s + 4.0f);
        if (wanted != getHeight())
            setSize(getWidth(), wanted);
    }
    else if (isMiniViewComponent())
    {
        frame.setMiniView(true);
        frame.setTransform({});
        frame.resized();
    }
    else
    {
        frame.setTransform({});
        frame.resized();
        setSize(frame.getWidth(), frame.getHeight());
    }
    if (sharedData->debugUI.load())
    {
        d2dToggle.setVisible(true);
        d2dToggle.setBounds(15, 40, 60, 30);
        d2dToggle.toFront(false);
    }
    else
    {
        d2dToggle.setVisible(false);
    }
    frame.setBackgroundStale();
}

void AP_Editor::childBoundsChanged(juce::Component* child)
{
    if (child == &frame)
        resized();
}
