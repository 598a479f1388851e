#pragma once

#include "ui/graphs/EffectsReferencer.h"
#include "ui/look/kit/QM_Slider.h"

#include <memory>

// A pad that sets two parameters with one drag: across for X, up for Y, with a slider bar for
// each along its left and bottom edges that fades out while the pad is pressed. The pad's area
// starts right of the Y bar (20 pixels in), so its left edge is X = 0 and its right edge X = 1.
// Until it is linked it drives two parameters of its own, "X" and "Y", which no host sees. It can
// follow an effect through a referencer and then drives that effect's parameters 0 and 1.
//
// Linked parameters are held by weak reference: a pad that outlives its effect does nothing.
// Values are set without a host gesture. Message thread. Draws directly, without images.
class XY : public ColorShiftingComponent,
           public juce::Value::Listener,
           public juce::ChangeListener
{
public:
    static constexpr int padLeft = 20;
    static constexpr int fadeOutMs = 1000, fadeInMs = 2000;

    XY();
    ~XY() override;

    void linkXY(MidiParam* x, MidiParam* y);
    void setFXRef(EffectsReferencer* ref);
    EffectsReferencer* getFXRef() const noexcept { return fxRef.get(); }
    void refreshUI();
    void setXY(float x, float y);

    void changeListenerCallback(juce::ChangeBroadcaster* source) override;
    void valueChanged(juce::Value&) override { repaint(); }

    void mouseDown(const juce::MouseEvent& e) override;
    void mouseDrag(const juce::MouseEvent& e) override;
    void mouseUp(const juce::MouseEvent& e) override;
    void resized() override;
    void paint(juce::Graphics& g) override;

    MidiParam* getXParam() const { return xParam.get(); }
    MidiParam* getYParam() const { return yParam.get(); }
    QM_Slider& getXSlider() noexcept { return *xSlider; }
    QM_Slider& getYSlider() noexcept { return *ySlider; }
    bool isDragging() const { return (bool) dragging.getValue(); }
    bool ownsItsParameters() const noexcept { return ownX != nullptr; }
    // Where the handle is drawn for the current values, in the pad's coordinates.
    juce::Point<float> getHandlePosition() const;

private:
    void linkToEffect();

    EffectsReferencer::Ptr fxRef;
    std::unique_ptr<MidiParam> ownX, ownY;
    juce::WeakReference<MidiParam> xParam, yParam;
    juce::ComponentAnimator animator;
    std::unique_ptr<QM_Slider> xSlider, ySlider;
    juce::Value dragging{false};
    juce::SharedResourcePointer<MySharedData> padSharedData;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(XY)
};
