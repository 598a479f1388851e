#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// The look of the whole interface. Every colour follows from one seed: buildColors spreads it
// into the palette, the program's own colour slots, the framework widgets' colours and the icons.
// Message thread only.
class StyleSheet : public juce::LookAndFeel_V4,
                   public juce::DeletedAtShutdown
{
public:
    // The program's own colour slots. The gaps (10003, 10004, 10011-10016, 10018, 10019, 10022)
    // are never set and never read.
    enum ColourIds
    {
        backgroundColourId = 10000,
        panelColourId = 10001,
        contrastColourId = 10002,
        accentColourId = 10005,
        textColourId = 10006,
        altTextColourId = 10007,
        accentMix25ColourId = 10008,
        accentMix50ColourId = 10009,
        accentMix75ColourId = 10010,
        panelShadowColourId = 10017,
        outlineColourId = 10020,
        mainColourId = 10021,
        mutedTextColourId = 10023,
        redColourId = 10024,
        greenColourId = 10025,
        blueColourId = 10026,
        greyColourId = 10027,
        yellowColourId = 10028,
        lightBlueColourId = 10029,
        orangeRedColourId = 10030,
        accentFaintColourId = 10031,
        accentLightColourId = 10032,
        whiteColourId = 10033,
        deepBackgroundColourId = 10034
    };

    struct ColorPalette
    {
        juce::Colour seed;
        juce::Colour main;
        juce::Colour background;
        juce::Colour deepBackground;
        juce::Colour panel;
        juce::Colour outline;
        juce::Colour contrast;
        juce::Colour accent;
        juce::Colour text;
        juce::Colour altText;
        juce::Colour accentMix25;
        juce::Colour accentMix50;
        juce::Colour accentMix75;
        juce::Colour text2;
        juce::Colour outline2;
    };

    // The two embedded faces, loaded once per process and shared by every look alive.
    struct Typefaces
    {
        Typefaces();

        juce::Typeface::Ptr semiBold;
        juce::Typeface::Ptr semiBoldItalic;
    };

    StyleSheet();
    ~StyleSheet() override;

    // Re-derives palette, slots, widget colours and icons from the seed. Components are not
    // told: a caller re-seeding the look in use sends sendLookAndFeelChange() to its top level.
    void buildColors(juce::Colour seed);
    static ColorPalette buildPalette(juce::Colour seed);
    void refreshComponentColors();
    void buildIcons();

    const ColorPalette& getPalette() const noexcept { return palette; }

    // The common way to make a font: the options' height, style and scale, set in the embedded
    // face (italic when the options ask for it) with the given extra kerning.
    static juce::Font getFont(const juce::Font& options, float extraKerning);

    // Windows paint through the renderer that blends whole-pixel pictures by rows.
    std::unique_ptr<juce::LowLevelGraphicsContext> createGraphicsContext(const juce::Image& imageToRenderOn, juce::Point<int> origin,
                                                                         const juce::RectangleList<int>& initialClip) override;

    // Fonts
    juce::Typeface::Ptr getTypefaceForFont(const juce::Font& font) override;
    juce::Font getTextButtonFont(juce::TextButton&, int buttonHeight) override;
    juce::Font getPopupMenuFont() override;
    juce::Font getComboBoxFont(juce::ComboBox&) override;
    juce::Font getLabelFont(juce::Label&) override;

    // Scrollbars
    void drawScrollbar(juce::Graphics&, juce::ScrollBar&, int x, int y, int width, int height, bool isScrollbarVertical,
                       int thumbStartPosition, int thumbSize, bool isMouseOver, bool isMouseDown) override;
    int getDefaultScrollbarWidth() override;

    // Buttons
    void drawButtonBackground(juce::Graphics&, juce::Button&, const juce::Colour& backgroundColour,
                              bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;
    void drawButtonText(juce::Graphics&, juce::TextButton&, bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;
    void drawToggleButton(juce::Graphics&, juce::ToggleButton&, bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;
    void drawDrawableButton(juce::Graphics&, juce::DrawableButton&, bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;

    // Tree views and text editors
    void drawTreeviewPlusMinusBox(juce::Graphics&, const juce::Rectangle<float>& area, juce::Colour backgroundColour,
                                  bool isOpen, bool isMouseOver) override;
    void fillTextEditorBackground(juce::Graphics&, int width, int height, juce::TextEditor&) override;
    void drawTextEditorOutline(juce::Graphics&, int width, int height, juce::TextEditor&) override;

    // Popup menus, combo boxes and labels
    void drawPopupMenuBackground(juce::Graphics&, int width, int height) override;
    void drawPopupMenuSectionHeader(juce::Graphics&, const juce::Rectangle<int>& area, const juce::String& sectionName) override;
    void drawComboBox(juce::Graphics&, int width, int height, bool isButtonDown, int buttonX, int buttonY, int buttonW,
                      int buttonH, juce::ComboBox&) override;
    void drawLabel(juce::Graphics&, juce::Label&) override;
    void drawLabelRoundingNumeric(juce::Graphics&, juce::Label&);

    // Sliders
    void drawLinearSlider(juce::Graphics&, int x, int y, int width, int height, float sliderPos, float minSliderPos,
                          float maxSliderPos, juce::Slider::SliderStyle, juce::Slider&) override;
    void drawLinearSliderBackground(juce::Graphics&, int x, int y, int width, int height, float sliderPos,
                                    float minSliderPos, float maxSliderPos, juce::Slider::SliderStyle, juce::Slider&) override;
    void drawLinearSliderThumb(juce::Graphics&, int x, int y, int width, int height, float sliderPos, float minSliderPos,
                               float maxSliderPos, juce::Slider::SliderStyle, juce::Slider&) override;
    void drawRotarySlider(juce::Graphics&, int x, int y, int width, int height, float sliderPosProportional,
                          float rotaryStartAngle, float rotaryEndAngle, juce::Slider&) override;

    // Tooltips, windows, tabs and tables
    juce::Rectangle<int> getTooltipBounds(const juce::String& tipText, juce::Point<int> screenPos, juce::Rectangle<int> parentArea) override;
    void drawTooltip(juce::Graphics&, const juce::String& text, int width, int height) override;
    void drawCornerResizer(juce::Graphics&, int w, int h, bool isMouseOver, bool isMouseDragging) override;
    void drawResizableFrame(juce::Graphics&, int w, int h, const juce::BorderSize<int>&) override;
    int getTabButtonBestWidth(juce::TabBarButton&, int tabDepth) override;
    void drawTableHeaderBackground(juce::Graphics&, juce::TableHeaderComponent&) override;
    void drawTableHeaderColumn(juce::Graphics&, juce::TableHeaderComponent&, const juce::String& columnName, int columnId,
                               int width, int height, bool isMouseOver, bool isMouseDown, int columnFlags) override;

    // Neither is read or changed by the look; the editor frame keeps them in the product settings.
    float contrastSetting = 0.0f;
    float satSetting = 0.0f;

    juce::SharedResourcePointer<Typefaces> typefaces;

    // The icon library, rebuilt by every buildColors (some icons take palette colours, two are random).
    juce::DrawablePath powerIcon;
    juce::DrawablePath powerGoldIcon;
    juce::DrawablePath boltIcon;
    juce::DrawablePath recordIcon;
    juce::DrawablePath recordOnIcon;
    juce::DrawablePath bigCircleIcon;
    juce::DrawablePath bigCircleSolidIcon;
    juce::DrawablePath layersIcon;
    juce::DrawablePath playIcon;
    juce::DrawablePath pauseIcon;
    juce::DrawablePath playLightIcon;
    juce::DrawablePath playOutlineIcon;
    juce::DrawablePath coinIcon;
    juce::DrawablePath stopIcon;
    juce::DrawablePath deleteIcon;
    juce::DrawablePath skipForwardIcon;
    juce::DrawablePath skipBackIcon;
    juce::DrawablePath stopLightIcon;
    juce::DrawablePath uploadIcon;
    juce::DrawablePath downloadIcon;
    juce::DrawablePath folderPlusIcon;
    juce::DrawablePath shareIcon;
    juce::DrawablePath trayArrowRightIcon;
    juce::DrawablePath trayArrowUpIcon;
    juce::DrawablePath closeIcon;
    juce::DrawablePath cycleGreenIcon;
    juce::DrawablePath cycleIcon;
    juce::DrawablePath cycleLimeIcon;
    juce::DrawablePath targetIcon;
    juce::DrawablePath targetTextIcon;
    juce::DrawablePath targetLimeIcon;
    juce::DrawablePath slashedCircleIcon;
    juce::DrawablePath slashedCircleRedIcon;
    juce::DrawablePath rampIcon;
    juce::DrawablePath rampGoldIcon;
    juce::DrawablePath swapIcon;
    juce::DrawablePath chevronsRightIcon;
    juce::DrawablePath chevronsRightBlueIcon;
    juce::DrawablePath chevronsLeftIcon;
    juce::DrawablePath chevronsLeftBlueIcon;
    juce::DrawablePath framedSquareIcon;
    juce::DrawablePath listIcon;
    juce::DrawablePath listGoldIcon;
    juce::DrawablePath layoutIcon;
    juce::DrawablePath smallKeysIcon;
    juce::DrawablePath menuIcon;
    juce::DrawablePath copyIcon;
    juce::DrawablePath copyLightIcon;
    juce::DrawablePath arrowUpIcon;
    juce::DrawablePath arrowRightIcon;
    juce::DrawablePath arrowUpGoldIcon;
    juce::DrawablePath arrowDownIcon;
    juce::DrawablePath arrowDownGoldIcon;
    juce::DrawablePath homeIcon;
    juce::DrawablePath homeBlueIcon;
    juce::DrawablePath globeIcon;
    juce::DrawablePath globeBlueIcon;
    juce::DrawablePath starIcon;
    juce::DrawablePath keyboardIcon;
    juce::DrawablePath speakerIcon;
    juce::DrawablePath gridIcon;
    juce::DrawablePath plusIcon;
    juce::DrawablePath smallCloseIcon;
    juce::DrawablePath diagonalArrowIcon;
    juce::DrawablePath folderIcon;
    juce::DrawablePath fileIcon;
    juce::DrawablePath knobIcon;
    juce::DrawablePath randomFadersIcon;
    juce::DrawablePath lockIcon;
    juce::DrawablePath pinIcon;
    juce::DrawablePath dotIcon;
    juce::DrawablePath barArrowDownIcon;
    juce::DrawablePath horizontalArrowsIcon;
    juce::DrawablePath verticalArrowsIcon;
    juce::DrawablePath noteIcon;
    juce::DrawablePath ringIcon;
    juce::DrawablePath dollarIcon;
    juce::DrawablePath checkIcon;
    juce::DrawablePath searchIcon;
    juce::DrawablePath zoomInIcon;
    juce::DrawablePath cameraIcon;
    juce::DrawablePath cloudIcon;
    juce::DrawablePath pagesIcon;
    juce::DrawablePath userIcon;
    juce::DrawablePath adsrIcon;
    juce::DrawablePath mixerIcon;
    juce::DrawablePath randomWaveIcon;
    juce::DrawablePath sineIcon;
    juce::DrawablePath colorsIcon;
    juce::DrawablePath gearIcon;
    juce::DrawablePath linkIcon;
    juce::DrawablePath refreshIcon;
    juce::DrawablePath stepsIcon;
    juce::DrawablePath levelTraceIcon;
    juce::DrawablePath modulationIcon;
    juce::DrawablePath lowPassIcon;
    juce::DrawablePath highPassIcon;
    juce::DrawablePath bandPassIcon;
    juce::DrawablePath notchIcon;
    juce::DrawablePath lowShelfIcon;
    juce::DrawablePath highShelfIcon;
    juce::DrawablePath peakIcon;
    juce::DrawablePath lpBpHpIcon;
    juce::DrawablePath lpNotchHpIcon;
    juce::DrawablePath lsPeakHsIcon;

private:
    // Keeps a font's height, scale and kerning but sets it in the embedded face, so the look's
    // own text never falls back to whatever fonts the machine has installed.
    static juce::Font inEmbeddedFace(const juce::Font& font);

    ColorPalette palette;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(StyleSheet)
};
