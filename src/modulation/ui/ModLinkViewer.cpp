/*
 * Runs a small floating window that shows modulation links as depth sliders and lets the user add
 * more. One constructor starts from a parameter and gathers the modulators linked to it; the other
 * starts from a modulator and lists the parameters it drives. The rows are a snapshot of the
 * links: sliders write back through the modulator, and refreshUI() discards the rows and builds
 * them again. The add menus store their candidates in an array and use the position plus one as
 * item id. The window ends by deleting itself, after losing focus or after the mouse has stayed
 * away.
 */
#include "modulation/ui/ModLinkViewer.h"

#include "framework/InternalPlugin.h"
#include "modulation/ui/ModLinking.h"
#include "modulation/ui/ModUISupport.h"
#include "ui/look/kit/QM_Slider.h"

//==================================================================================================
ModSlider::ModSlider(AutoMod::Ptr modulator) : mod(std::move(modulator))
{
    // The slider works in percent; the viewer's callbacks divide by 100 to get a link depth from
    // -1 to 1.
    setRange(-100.0, 100.0, 0.0);
    setSliderStyle(juce::Slider::LinearVertical);
    setTextBoxStyle(juce::Slider::NoTextBox, true, 0, 0);
    setNumDecimalPlacesToDisplay(0);
    setTextValueSuffix(" %");
    setSliderSnapsToMousePosition(true);
    setDoubleClickReturnValue(true, 0.0);
}

ModSlider::~ModSlider() = default;

void ModSlider::paint(juce::Graphics& g)
{
    float v = 0.0f;
    if (mod != nullptr)
        if (auto state = mod->getLatestState())
            v = juce::jlimit(-1.0f, 1.0f, state->getLatestValue());
    const float H = (float) getHeight(), W = (float) getWidth();
    // The bar grows from the middle: at H = 100 a value of 0.5 gives an end of 25, so it spans 25
    // to 50, and -1 gives 100, the bottom edge. At zero the bar has no height and the gradient no
    // length, so neither is made.
    const float mid = H * 0.5f, end = H * (1.0f - v) * 0.5f;
    if (mod != nullptr && end != mid)
    {
        g.setGradientFill(juce::ColourGradient(mod->colour.withAlpha(0.1f), 0.0f, mid, mod->colour.withAlpha(0.66f), 0.0f, end, false));
        for (float x : {3.0f, W - 3.0f})
            g.fillRect(juce::Rectangle<float>(x - 2.0f, juce::jmin(mid, end), 4.0f, std::abs(mid - end)));
    }
    // The slider is painted last, so its own drawing lies over the two bars.
    juce::Slider::paint(g);
}

//==================================================================================================
ModLinkViewer::ModLinkViewer(InternalPlugin* p, MidiParam* parameter) : processor(p), param(parameter)
{
    setUp(true);
    buildParamCentric();
    // The build returns early when there is no target, so the size is also set here; without it
    // such a window would have none.
    fitToRows();
}

ModLinkViewer::ModLinkViewer(InternalPlugin* p, AutoMod::Ptr modulator) : processor(p), mod(std::move(modulator))
{
    setUp(false);
    buildModCentric();
    fitToRows();
}

ModLinkViewer::~ModLinkViewer()
{
    // The timer and the desktop's animator can both still be working on this component, for
    // example during the fade, so they are stopped before the rows go.
    stopTimer();
    juce::Desktop::getInstance().getAnimator().cancelAnimation(this, false);
    clearRows();
}

void ModLinkViewer::setUp(bool paramCentric)
{
    setAlwaysOnTop(true);
    setWantsKeyboardFocus(true);
    setMouseCursor(juce::MouseCursor::DraggingHandCursor);

    header.setFont(juce::Font(11.0f, paramCentric ? juce::Font::italic : juce::Font::bold));
    header.setJustificationType(juce::Justification::centred);
    header.setColour(juce::Label::textColourId, juce::Colours::white);
    header.setText("MODS", juce::dontSendNotification);
    // Presses on the header fall through to the window itself, so it can be dragged by its title.
    header.setInterceptsMouseClicks(false, false);
    addAndMakeVisible(header);

    if (auto* look = modui::defaultLook())
    {
        auto plus = std::make_unique<juce::DrawablePath>(look->plusIcon);
        addButton.setImages(plus.get(), nullptr, nullptr, nullptr, plus.get());
    }
    addButton.setTooltip("Add\nAdd another mod to this chain");
    addButton.setColour(juce::TextButton::buttonColourId, juce::Colours::grey);
    addButton.setColour(juce::TextButton::buttonOnColourId, juce::Colours::grey);
    addButton.onClick = [this]
    {
        if (isParamCentric())
            showAddModMenu();
        else
            showAddParamMenu();
    };
    addAndMakeVisible(addButton);
}

MidiParam* ModLinkViewer::target() const
{
    // Resolved again at each use and not stored, so callers must be ready for null each time.
    return modlinking::resolveTarget(param.get());
}

void ModLinkViewer::clearRows()
{
    depthSliders.clear();
    icons.clear();
    paramKnobs.clear();
}

void ModLinkViewer::buildParamCentric()
{
    auto* t = target();
    if (processor == nullptr || t == nullptr)
        return;
    auto* v = t->getParam();
    header.setText("MODS", juce::dontSendNotification);

    juce::Array<Entry> entries;
    for (auto* list : {&processor->modList, &processor->metaModList, &processor->midiModList})
    {
        // Each list is locked only while its links are read; the components are created
        // afterwards, outside the lock.
        const ModListLock::ScopedLockType sl(list->lock);
        for (int i = 0; i < list->mods.size(); ++i)
        {
            auto* m = list->mods.getObjectPointerUnchecked(i);
            if (m == nullptr || m->getType() == AutoMod::EMPTY)
                continue;
            const int link = modlinking::findLinkTo(*m, v);
            if (link >= 0)
                entries.add({m, i, m->getLinks()[link].depth});
        }
    }

    for (auto& entry : entries)
    {
        auto* s = depthSliders.add(new ModSlider(entry.mod));
        s->setValue(entry.depth * 100.0, juce::sendNotificationAsync);
        s->onValueChange = [this, s]
        { onParamCentricDepth(s); };
        addAndMakeVisible(s);

        // Icon i belongs to depth slider i: resized() pairs them by index, so both must be added
        // in the same pass.
        auto* icon = icons.add(new juce::DrawableButton("icon", juce::DrawableButton::ImageFitted));
        juce::DrawablePath image;
        image.setPath(entry.mod->getIcon());
        image.setFill(entry.mod->colour.withAlpha(0.1f));
        image.setStrokeFill(entry.mod->colour);
        image.setStrokeThickness(1.0f);
        icon->setImages(&image);
        icon->setColour(juce::TextButton::buttonColourId, juce::Colours::transparentBlack);
        addAndMakeVisible(icon);
    }
    fitToRows();
    repaint();
}

void ModLinkViewer::buildModCentric()
{
    if (mod == nullptr)
        return;
    header.setText("MODS", juce::dontSendNotification);
    const auto links = mod->getLinks();
    for (int i = 0; i < links.size(); ++i)
    {
        auto* p = links.getReference(i).param.get();
        if (p == nullptr)
            continue;
        // A dead link has no row: rows and links are counted apart.
        const int row = paramKnobs.size();
        auto* knob = paramKnobs.add(new QM_Slider(p));
        addAndMakeVisible(knob);
        auto* s = depthSliders.add(new ModSlider(mod));
        // Silent, because this only shows the stored depth and must not write it back as an edit.
        s->setValue(links.getReference(i).depth * 100.0, juce::dontSendNotification);
        // Both numbers are kept because they can differ: if link 0 is dead and links 1 and 2 are
        // live, rows 0 and 1 stand for links 1 and 2.
        s->onValueChange = [this, row, i, s]
        { onModCentricDepth(row, i, s); };
        addAndMakeVisible(s);
    }
    fitToRows();
    repaint();
}

void ModLinkViewer::onParamCentricDepth(ModSlider* slider)
{
    auto* t = target();
    auto* m = slider->getMod();
    if (t == nullptr || m == nullptr)
        return;
    const float depth = (float) slider->getValue() / 100.0f;
    // The link is looked up at each change, since its index can shift when another link is
    // removed. If none is found, a new link is added with the slider's depth, so 50 % gives 0.5.
    const int index = modlinking::findLinkTo(*m, t->getParam());
    if (index >= 0)
        m->setLinkDepth(index, depth);
    else
        m->addLink(t, depth);
}

void ModLinkViewer::onModCentricDepth(int row, int link, ModSlider* slider)
{
    if (mod == nullptr)
        return;
    // The rows may be stale: a link removed elsewhere meanwhile is not recreated; the rows are
    // rebuilt instead (after this callback has returned).
    const auto links = mod->getLinks();
    // An index in range is not proof enough: once link 0 is removed, index 1 holds what used to be
    // link 2. Comparing the parameter with the row's knob catches that.
    if (!juce::isPositiveAndBelow(link, links.size()) || !juce::isPositiveAndBelow(row, paramKnobs.size()) || links.getReference(link).param.get() != paramKnobs[row]->getMidiParam())
    {
        // Rebuilding deletes the slider whose callback is running, hence the posted call. The weak
        // reference covers a window deleted before the message arrives.
        juce::WeakReference<ModLinkViewer> weak(this);
        juce::MessageManager::callAsync(
            [weak]
            {
                if (auto* v = weak.get())
                {
                    v->clearRows();
                    v->buildModCentric();
                }
            });
        return;
    }
    mod->setLinkDepth(link, (float) slider->getValue() / 100.0f);
}

// Deletes the row components, so it must not be called from a row slider's own callback.
void ModLinkViewer::refreshUI()
{
    if (!modui::passesRefreshGate(*this, shared->uiAlive.load()))
        return;
    clearRows();
    if (param.get() != nullptr)
        buildParamCentric();
    else if (mod != nullptr)
        buildModCentric();
    // A build that finds no target or modulator returns before fitting, so the emptied window is
    // laid out here.
    fitToRows();
}

void ModLinkViewer::fitToRows()
{
    // Grown here, once per rebuild, and never from resized(): a desktop window may come back a
    // pixel smaller than asked (rounded at the display's scale), and asking again from resized()
    // would go round through the event queue for ever.
    const int n = depthSliders.size(), k = paramKnobs.size();
    const bool paramCentric = param.get() != nullptr;
    const int extra = paramCentric ? 0 : k;
    const int b = paramCentric ? 34 : 10;
    // Three modulators on a parameter need 3 * 28 + 58 = 142 by 34 + 122 = 156. Three parameters
    // on a modulator count knobs as well: 6 * 28 + 58 = 226 by 132. With no rows the minimum width
    // of 80 applies.
    const int reqW = juce::jmax(80, (n + extra) * 28 + 58);
    const int reqH = b + 122;
    // The window only grows. When it is already large enough no size change will trigger a layout,
    // so resized() is called directly to place the new rows.
    if (getWidth() < reqW)
        setSize(reqW, reqH);
    else if (getHeight() < reqH)
        setSize(getWidth(), reqH);
    else
        resized();
}

void ModLinkViewer::resized()
{
    const int n = depthSliders.size(), k = paramKnobs.size();
    const bool paramCentric = param.get() != nullptr;
    const int extra = paramCentric ? 0 : k;
    const int b = paramCentric ? 34 : 10;

    const int W = getWidth(), H = getHeight();
    header.setBounds(0, 2, W, 22);
    // What is left between the 32 px at the top and the b px at the bottom. At the fitted heights
    // both modes give 90: 156 - 34 - 32 and 132 - 10 - 32.
    const int e = H - b - 32;
    int x = 10;
    if (paramCentric)
    {
        for (int i = 0; i < n; ++i)
        {
            depthSliders[i]->setBounds(10 + 28 * i, 32, 25, e);
            if (auto* icon = icons[i])
            {
                icon->setBounds(10 + 28 * i, H - b + 2, 25, 20);
                icon->setVisible(true);
            }
        }
        for (int i = n; i < icons.size(); ++i)
            icons[i]->setVisible(false);
        x = 10 + 28 * n;
    }
    else
    {
        // Each pair takes 42 px: a 14 px knob, a 25 px slider and a 3 px gap.
        for (int i = 0; i < juce::jmin(n, k); ++i)
        {
            paramKnobs[i]->setBounds(x, 32, 14, e);
            depthSliders[i]->setBounds(x + 14, 32, 25, e);
            x += 42;
        }
        for (auto* icon : icons)
            icon->setVisible(false);
    }

    if (n + extra == 0)
        addButton.setBounds(juce::Rectangle<int>(28, 28).withCentre(getLocalBounds().getCentre()));
    else
        addButton.setBounds(x + 2, e / 2 + 18, 28, 28);
    addButton.setVisible(true);
}

void ModLinkViewer::paint(juce::Graphics& g)
{
    // The two boosts multiply, so a hovered window on the desktop gets 1.3 * 1.5 = 1.95.
    float boost = isMouseOverOrDragging(true) ? 1.3f : 1.0f;
    if (isOnDesktop())
        boost *= 1.5f;
    const auto r = getLocalBounds().toFloat();
    g.setColour(findColour(StyleSheet::panelColourId).withMultipliedBrightness(boost));
    g.fillRoundedRectangle(r, 4.0f);
    g.setColour(findColour(StyleSheet::contrastColourId).withMultipliedBrightness(boost));
    g.drawRoundedRectangle(r.reduced(1.0f), 4.0f, 1.0f);
}

//==================================================================================================
juce::PopupMenu ModLinkViewer::buildAddModMenu()
{
    juce::PopupMenu menu;
    menuMods.clear();
    auto* t = target();
    if (processor == nullptr || t == nullptr)
        return menu;
    auto* v = t->getParam();
    const char* prefixes[] = {"Mod ", "Meta ", "Midi "};
    int listIndex = 0;
    // The order of the lists must match prefixes, and listIndex 0 must stay the list whose audio
    // modulators are checked below.
    for (auto* list : {&processor->modList, &processor->metaModList, &processor->midiModList})
    {
        const ModListLock::ScopedLockType sl(list->lock);
        for (int i = 0; i < list->mods.size(); ++i)
        {
            auto* m = list->mods.getObjectPointerUnchecked(i);
            if (m == nullptr || m->getType() == AutoMod::EMPTY)
                continue;
            if (listIndex == 0 && m->getType() == AutoMod::AUDIO && !v->acceptsAudioMod.load())
                continue;
            auto text = m->getName();
            // The fallback number is the place in the list, not in the menu: an unnamed third
            // entry of the first list reads "Mod 3" even if the two before it were skipped.
            if (text.isEmpty())
                text = prefixes[listIndex] + juce::String(i + 1);
            // Added first, so the new size is the item's id. Ids start at 1 because the menu
            // reports 0 when it is dismissed.
            menuMods.add(m);
            menu.addItem(menuMods.size(), text, true, modlinking::findLinkTo(*m, v) >= 0);
        }
        ++listIndex;
    }
    return menu;
}

void ModLinkViewer::handleAddModChoice(int id)
{
    auto* t = target();
    // The menu is asynchronous, so the target is resolved anew and may have gone since the menu
    // opened.
    if (id <= 0 || id > menuMods.size() || t == nullptr)
        return;
    // Linking comes before the refresh, so the rebuilt rows can include the new link.
    linkModTo(t, menuMods[id - 1], {});
    refreshUI();
}

juce::PopupMenu ModLinkViewer::buildAddParamMenu()
{
    juce::PopupMenu menu;
    menuParams.clear();
    if (processor == nullptr || mod == nullptr)
        return menu;
    // The parameters offered are those of the master processor if there is one, otherwise the
    // processor's own.
    InternalPlugin* owner = processor->getMasterProcessor() != nullptr ? processor->getMasterProcessor() : processor.get();
    for (int i = 0; i < owner->getNumParams(); ++i)
    {
        auto* p = owner->getMidiParam(i);
        if (p == nullptr || p->getParam() == nullptr)
            continue;
        if (mod->getType() == AutoMod::AUDIO && !p->getParam()->acceptsAudioMod.load())
            continue;
        auto text = p->getDisplayName();
        if (text.isEmpty())
            text = "Param " + juce::String(i);
        menuParams.add(p);
        menu.addItem(menuParams.size(), text, true, modlinking::findLinkTo(*mod, p->getParam()) >= 0);
    }
    return menu;
}

void ModLinkViewer::handleAddParamChoice(int id)
{
    if (id <= 0 || id > menuParams.size() || mod == nullptr)
        return;
    auto* p = menuParams[id - 1].get();
    // The parameter may have disappeared while the menu was open.
    if (p == nullptr)
        return;
    linkModTo(modlinking::resolveTarget(p), mod, {});
    refreshUI();
}

void ModLinkViewer::showAddModMenu()
{
    if (processor == nullptr || param.get() == nullptr)
        return;
    // The menu can reach outside the window, and the timer would count a mouse over it as gone and
    // close the viewer. The next mouseEnter() starts it again.
    stopTimer();
    auto menu = buildAddModMenu();
    if (menu.getNumItems() == 0)
        return;
    juce::WeakReference<ModLinkViewer> weak(this);
    menu.showMenuAsync(juce::PopupMenu::Options(),
                       [weak](int id)
                       {
                           if (auto* v = weak.get())
                               v->handleAddModChoice(id);
                       });
}

void ModLinkViewer::showAddParamMenu()
{
    if (processor == nullptr || mod == nullptr)
        return;
    stopTimer();
    auto menu = buildAddParamMenu();
    if (menu.getNumItems() == 0)
        return;
    // The window may be deleted while the menu is open; the choice is then dropped.
    juce::WeakReference<ModLinkViewer> weak(this);
    menu.showMenuAsync(juce::PopupMenu::Options(),
                       [weak](int id)
                       {
                           if (auto* v = weak.get())
                               v->handleAddParamChoice(id);
                       });
}

//==================================================================================================
void ModLinkViewer::mouseEnter(const juce::MouseEvent&)
{
    // The countdown to closing starts only once the mouse has entered, so a window opened away
    // from the pointer does not fade before it is reached.
    startTimer(timerMs);
}

void ModLinkViewer::mouseDown(const juce::MouseEvent& e)
{
    if (e.eventComponent == this)
        dragger.startDraggingComponent(this, e);
}

void ModLinkViewer::mouseDrag(const juce::MouseEvent& e)
{
    if (e.eventComponent == this)
        dragger.dragComponent(this, e, nullptr);
}

// The window frees itself here, so nobody else may delete it later through a plain pointer they
// kept. If it is already gone when the message arrives, nothing happens.
void ModLinkViewer::deleteNow()
{
    // Never from inside one of its own callbacks: the deletion is posted.
    juce::WeakReference<ModLinkViewer> weak(this);
    juce::MessageManager::callAsync(
        [weak]
        {
            if (auto* v = weak.get())
            {
                if (v->isOnDesktop())
                    v->removeFromDesktop();
                delete v;
            }
        });
}

void ModLinkViewer::focusLost(FocusChangeType)
{
    // Focus moving to a child, such as one of the sliders, is not a reason to close.
    if (hasKeyboardFocus(true))
        return;
    stopTimer();
    deleteNow();
}

void ModLinkViewer::timerCallback()
{
    const auto mouse = juce::Desktop::getInstance().getMainMouseSource().getScreenPosition().roundToInt();
    if (getScreenBounds().contains(mouse) || isMouseOver(true))
    {
        // Coming back restarts the count, but once closing is set the fade and the deletion go
        // ahead regardless.
        ticksOutside = 0;
        return;
    }
    // The closing flag lets this run once, although the timer keeps ticking during the fade.
    if (!closing && ticksOutside >= ticksBeforeClosing)
    {
        closing = true;
        const auto b = getScreenBounds();
        juce::Desktop::getInstance().getAnimator().animateComponent(this, b.expanded(7), 0.0f, fadeMs, false, 1.0, 0.5);
        juce::WeakReference<ModLinkViewer> weak(this);
        // This delayed call does not depend on the window's own timer. Losing focus during the
        // fade can delete the window first, and the weak reference then reads null.
        juce::Timer::callAfterDelay(deleteAfterMs,
                                    [weak]
                                    {
                                        if (auto* v = weak.get())
                                        {
                                            v->stopTimer();
                                            if (v->isOnDesktop())
                                                v->removeFromDesktop();
                                            delete v;
                                        }
                                    });
    }
    ++ticksOutside;
}

//==================================================================================================
juce::Component* ModLinkViewer::makeForParameter(juce::Component* origin, MidiParam* parameter)
{
    juce::ignoreUnused(origin);
    auto* t = modlinking::resolveTarget(parameter);
    if (t == nullptr)
        return nullptr;
    juce::SharedResourcePointer<MySharedData> shared;
    InternalPlugin* owner = nullptr;
    for (auto* p : shared->getRegisteredProcessors())
        if (p != nullptr && (p->indexOfParam(t) >= 0 || p->indexOfParam(parameter) >= 0))
        {
            owner = p;
            break;
        }
    if (owner == nullptr)
        return nullptr;
    // The parameter is passed on unresolved, because target() resolves it at each use.
    return new ModLinkViewer(owner, parameter);
}
