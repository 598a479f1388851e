/*
 * Builds the look's vector icons, each from an outline in small local coordinates plus a stroke, a
 * fill and a width. buildIcons draws most outlines into one reused path and hands it to setIcon,
 * sometimes several times for colour variants; outlines that are reused or turned come from
 * helpers. Colours are copied into the drawables, so a changed palette shows only after another
 * build. The palette, the embedded typefaces and the look's outline colour must be ready before
 * buildIcons runs. Throughout, y grows downwards and arc angles run clockwise from the top.
 */
#include "ui/look/StyleSheet.h"

#include <cmath>
#include <optional>

namespace
{
constexpr float pi = juce::MathConstants<float>::pi;

// What an icon is given; a field left empty keeps the drawable's default.
struct IconStyle
{
    std::optional<juce::FillType> stroke;
    std::optional<juce::FillType> fill;
    // JUCE starts a drawable with a stroke width of 0, which draws no outline, so an icon whose
    // width is left empty shows its fill alone unless a width is set later.
    std::optional<float> width;
};

// Applies just the fields that hold a value. The drawable takes a copy of the outline, so the
// caller may go on changing its path afterwards.
void setIcon(juce::DrawablePath& icon, const juce::Path& outline, const IconStyle& style)
{
    if (style.stroke)
        icon.setStrokeFill(*style.stroke);
    if (style.fill)
        icon.setFill(*style.fill);
    icon.setPath(outline);
    if (style.width)
        icon.setStrokeThickness(*style.width);
}

juce::FillType colour(juce::Colour c) { return juce::FillType(c); }

// Not the same as an empty fill: leaving the field empty keeps JUCE's solid black, while this
// fully transparent colour turns filling off.
const juce::FillType noFill{juce::Colours::transparentBlack};

// Each line is a sub-path of its own, so it does not join up with what the path already holds.
void addLine(juce::Path& p, float x1, float y1, float x2, float y2)
{
    p.startNewSubPath(x1, y1);
    p.lineTo(x2, y2);
}

// The first point opens a new sub-path and the rest extend it. With closed set, an edge back to
// the first point is added and that corner gets a proper joint; without it the stroke leaves the
// two ends apart.
void addPolyline(juce::Path& p, std::initializer_list<juce::Point<float>> points, bool closed = false)
{
    bool first = true;
    for (const auto& pt : points)
    {
        if (first)
            p.startNewSubPath(pt);
        else
            p.lineTo(pt);
        first = false;
    }
    if (closed)
        p.closeSubPath();
}

// A closed outline 20 wide, from y = 2 to y = 18; the tab is the part that slopes from (7, 2) down
// to (9, 5).
juce::Path folderOutline()
{
    juce::Path p;
    addPolyline(p, {{0, 2}, {7, 2}, {9, 5}, {20, 5}, {20, 18}, {0, 18}}, true);
    return p;
}

// A tray 10 wide with an arrow entering it from above, in the box (0, 0, 10, 10).
juce::Path downloadOutline()
{
    juce::Path p;
    addPolyline(p, {{0, 6}, {0, 10}, {10, 10}, {10, 6}});
    addLine(p, 5, 0, 5, 8);
    addPolyline(p, {{2, 5}, {5, 8}, {8, 5}});
    return p;
}

// Same tray and box as downloadOutline, but the head sits at the top end of the shaft, so the
// arrow leaves the tray.
juce::Path uploadOutline()
{
    juce::Path p;
    addPolyline(p, {{0, 6}, {0, 10}, {10, 10}, {10, 6}});
    addLine(p, 5, 8, 5, 0);
    addPolyline(p, {{2, 3}, {5, 0}, {8, 3}});
    return p;
}

// Drawn pointing up in a 10 by 20 box, then turned clockwise by angle, in radians, about the
// centre (5, 10). A quarter turn takes the tip from (5, 0) to (15, 10), so the arrow points right
// and the outline then spans x -5 to 15 and y 5 to 15.
juce::Path arrowOutline(float angle)
{
    juce::Path p;
    addLine(p, 5, 20, 5, 6);
    p.addTriangle(0, 7, 5, 0, 10, 7);
    p.applyTransform(juce::AffineTransform::rotation(angle, 5, 10));
    return p;
}

// A bell 30 wide and 20 high: level at y = 20 until x = 3.75, up to the top at (15, 0), and down
// again in mirror image. Both ends lie at y = 20, which gives the fill a level lower edge. The
// notch, peak and morph outlines are derived from this one, so a change here alters them too.
juce::Path bandPassOutline()
{
    juce::Path p;
    p.startNewSubPath(0, 20);
    p.lineTo(3.75f, 20);
    p.cubicTo(9.375f, 20, 9.375f, 0, 15, 0);
    p.cubicTo(20.625f, 0, 20.625f, 20, 26.25f, 20);
    p.lineTo(30, 20);
    return p;
}

// Turns the bell upside down within the same height, y becoming 20 - y: the top at (15, 0) becomes
// a dip at (15, 20), and the ends move to y = 0.
juce::Path notchOutline()
{
    auto p = bandPassOutline();
    p.applyTransform(juce::AffineTransform::verticalFlip(20));
    return p;
}

juce::Path peakOutline()
{
    auto p = bandPassOutline();
    auto notch = notchOutline();
    // The bell is 20 high, so the notch moves to y 20 to 40 and its level ends meet the bell's at
    // y = 20. The result is 40 high and symmetrical about that line. Rounding drops any stray
    // fraction in the measured height.
    notch.applyTransform(juce::AffineTransform::translation(0, std::round(p.getBounds().getHeight())));
    p.addPath(notch);
    return p;
}

// Takes the outline by value, so the caller's path is untouched. The arrows point outwards from
// the middle along y = -5; their heads are 6 wide and reach down to y = -2, clear of an outline
// whose top is at y = 0.
juce::Path withMorphArrows(juce::Path p)
{
    p.addArrow({13, -5, 0, -5}, 1, 6, 6);
    p.addArrow({17, -5, 30, -5}, 1, 6, 6);
    return p;
}
} // namespace

void StyleSheet::buildIcons()
{
    // The random icons draw from a generator of their own: JUCE's shared one is also used by the
    // web client's threads (a multipart upload's boundary), and it has no lock.
    juce::Random random;
    namespace Colours = juce::Colours;
    const auto text = palette.text;
    const auto background = palette.background;

    // Carries the shape from block to block. A block that neither clears p nor assigns a new
    // outline adds to the icon before it, as zoom in does with search.
    juce::Path p;

    // 0, 1: power
    p.clear();
    // The arc runs from 45 to 315 degrees, leaving a gap of 90 degrees at the top for the bar,
    // which goes from y = 3.5 down to the centre.
    p.addCentredArc(10, 10, 5, 5, 0, pi * 0.25f, pi * 1.75f, true);
    addLine(p, 10, 3.5f, 10, 10);
    setIcon(powerIcon, p, {colour(Colours::grey), noFill, 1.0f});
    setIcon(powerGoldIcon, p, {colour(Colours::gold), noFill, 1.0f});

    // 2: bolt
    p.clear();
    addPolyline(p, {{4, 0}, {0, 9}, {3, 9}, {2, 16}, {6, 6}, {3, 6}}, true);
    setIcon(boltIcon, p, {colour(Colours::lightblue), colour(Colours::lightblue.withAlpha(0.3f)), 2.0f});

    // 3, 4: record
    p.clear();
    p.addEllipse(0, 0, 20, 20);
    setIcon(recordIcon, p, {colour(Colours::darkred), colour(Colours::darkred.withAlpha(0.5f)), 4.0f});
    setIcon(recordOnIcon, p, {colour(Colours::darkred), colour(Colours::red), 4.0f});

    // 5, 6: big circle
    p.clear();
    p.addEllipse(0, 0, 45, 45);
    setIcon(bigCircleIcon, p, {colour(Colours::lightblue.withAlpha(0.75f)), colour(Colours::blue.withAlpha(0.5f)), 8.0f});
    setIcon(bigCircleSolidIcon, p, {colour(Colours::lightblue), colour(Colours::blue), 8.0f});

    // 7: layers
    p.clear();
    addPolyline(p, {{10, 0}, {20, 5}, {10, 10}, {0, 5}}, true);
    // Repeats the lower two edges of the rhombus 5 and 10 units further down, leaving out the rear
    // edges that the layer above would hide.
    addPolyline(p, {{0, 10}, {10, 15}, {20, 10}});
    addPolyline(p, {{0, 15}, {10, 20}, {20, 15}});
    setIcon(layersIcon, p, {colour(Colours::darkred), colour(Colours::red.withAlpha(0.5f)), 2.0f});

    // 8, 10, 11: play
    p.clear();
    p.addTriangle(0, 0, 35, 20, 0, 40);
    setIcon(playIcon, p, {colour(Colours::green), colour(Colours::darkgreen), 3.0f});
    setIcon(playLightIcon, p, {colour(Colours::green), colour(Colours::lightgreen), 3.0f});
    setIcon(playOutlineIcon, p, {colour(Colours::lightgrey), noFill, 3.0f});

    // 9: pause
    p.clear();
    // The stroke width makes the bars: at 5 wide they cover x -2.5 to 2.5 and 7.5 to 12.5, with a
    // gap of 5 between them.
    addLine(p, 0, 0, 0, 20);
    addLine(p, 10, 0, 10, 20);
    setIcon(pauseIcon, p, {colour(text), noFill, 5.0f});

    // 12: coin
    p.clear();
    p.addEllipse(0, 0, 16, 16);
    // Both circles wind the same way under the non-zero rule, so the inner one is filled as well
    // and shows only through its stroke.
    p.addEllipse(4, 4, 8, 8);
    setIcon(coinIcon, p, {colour(Colours::darkgoldenrod), colour(Colours::goldenrod), 1.0f});

    // 13, 17: stop
    p.clear();
    p.addRectangle(0, 0, 16, 16);
    setIcon(stopIcon, p, {colour(Colours::blue), colour(Colours::darkblue), 3.0f});
    setIcon(stopLightIcon, p, {colour(Colours::skyblue), colour(Colours::blue), 3.0f});

    // 14: delete
    p.clear();
    addLine(p, 0, 0, 20, 20);
    addLine(p, 20, 0, 0, 20);
    setIcon(deleteIcon, p, {colour(Colours::red), noFill, 3.0f});

    // 15, 16: skip forward and back
    p.clear();
    p.addTriangle(0, 0, 8, 4, 0, 8);
    addLine(p, 8, 0, 8, 8);
    setIcon(skipForwardIcon, p, {colour(Colours::green), noFill, 5.0f});
    // Mirrors the forward icon inside its own box, x becoming 8 - x: the bar moves from 8 to 0 and
    // the triangle points left.
    p.applyTransform(juce::AffineTransform::scale(-1, 1).translated(8, 0));
    setIcon(skipBackIcon, p, {colour(Colours::green), noFill, 5.0f});

    // 18, 19: upload and download
    setIcon(uploadIcon, uploadOutline(), {colour(Colours::white), noFill, 1.0f});
    setIcon(downloadIcon, downloadOutline(), {colour(Colours::white), noFill, 1.0f});

    // 20: folder with a plus
    p = folderOutline();
    addLine(p, 10, 8, 10, 15);
    addLine(p, 6.5f, 11.5f, 13.5f, 11.5f);
    setIcon(folderPlusIcon, p, {colour(Colours::white), noFill, 1.5f});

    // 21: share, three circles joined from edge to edge
    {
        p.clear();
        const juce::Point<float> centres[] = {{15, 3.5f}, {4, 10}, {15, 16.5f}};
        constexpr float radius = 2.5f;
        for (const auto& c : centres)
            p.addEllipse(c.x - radius, c.y - radius, radius * 2, radius * 2);
        // Joins the left circle to each of the two right ones; the right ones are not joined to
        // each other.
        for (const auto& end : {centres[0], centres[2]})
        {
            const auto from = centres[1];
            const auto dir = (end - from) / from.getDistanceFrom(end);
            // The stroke goes over the fill, so a line from centre to centre would show inside the
            // circles. dir has length 1, and moving radius along it from each end leaves the part
            // between the edges: from (4, 10) to (15, 3.5) the line runs from about (6.15, 8.73)
            // to (12.85, 4.77).
            addLine(p, from.x + dir.x * radius, from.y + dir.y * radius, end.x - dir.x * radius, end.y - dir.y * radius);
        }
        setIcon(shareIcon, p, {colour(text), colour(background), 1.0f});
    }

    // 22, 23: the tray turned
    p = downloadOutline();
    // Turning about the centre of the 10 by 10 box keeps the outline in that box. A quarter turn
    // anticlockwise takes the arrow's tip from (5, 8) to (8, 5), so it points right, into a tray
    // on the right.
    p.applyTransform(juce::AffineTransform::rotation(-pi / 2, 5, 5));
    setIcon(trayArrowRightIcon, p, {colour(Colours::green), noFill, {}});
    p = downloadOutline();
    // A half turn puts the tray at the top, with the arrow pointing up into it.
    p.applyTransform(juce::AffineTransform::rotation(pi, 5, 5));
    setIcon(trayArrowUpIcon, p, {colour(Colours::yellowgreen), noFill, {}});

    // 24: close
    p.clear();
    addLine(p, 0, 0, 25, 25);
    p.closeSubPath();
    addLine(p, 25, 0, 0, 25);
    p.closeSubPath();
    setIcon(closeIcon, p, {colour(text), {}, 6.0f});

    // 25 - 27: cycle
    p.clear();
    p.addEllipse(0, 0, 20, 20);
    // The left head points up and the right one down, so the circle reads as turning clockwise.
    // The heads stick out 3 units on both sides, making the outline 26 wide.
    addPolyline(p, {{-3, 13}, {0, 10}, {3, 13}});
    addPolyline(p, {{17, 7}, {20, 10}, {23, 7}});
    setIcon(cycleGreenIcon, p, {colour(Colours::darkgreen), noFill, 3.0f});
    setIcon(cycleIcon, p, {colour(text), noFill, 3.0f});
    setIcon(cycleLimeIcon, p, {colour(Colours::yellowgreen), noFill, 3.0f});

    // 28 - 30: target
    p.clear();
    // Subtracting half the diameter gives all the circles the centre (6, 6): d = 12 runs from 0 to
    // 12, d = 3 from 4.5 to 7.5.
    for (float d : {2.0f, 3.0f, 6.0f, 12.0f})
        p.addEllipse(6 - d / 2, 6 - d / 2, d, d);
    setIcon(targetIcon, p, {colour(Colours::white), noFill, 2.0f});
    setIcon(targetTextIcon, p, {colour(text), noFill, 2.0f});
    setIcon(targetLimeIcon, p, {colour(Colours::yellowgreen), noFill, 2.0f});

    // 31, 32: slashed circle
    p.clear();
    p.addEllipse(0, 0, 20, 20);
    // At 45 degrees the circle's edge lies at about 2.93 and 17.07, so a line from 3 to 17 just
    // meets it without sticking out.
    addLine(p, 3, 3, 17, 17);
    setIcon(slashedCircleIcon, p, {colour(text), noFill, 4.0f});
    setIcon(slashedCircleRedIcon, p, {colour(Colours::red), noFill, 3.0f});

    // 33, 34: ramp
    p.clear();
    addPolyline(p, {{0, 0}, {0, 20}, {20, 20}}, true);
    // This colour is read from the look's colour table, not from the palette, so it has to be set
    // there before the icons are built.
    setIcon(rampIcon, p, {colour(findColour(outlineColourId)), {}, 4.0f});
    setIcon(rampGoldIcon, p, {colour(Colours::goldenrod), {}, 4.0f});

    // 35: swap
    p.clear();
    addPolyline(p, {{0, 0}, {20, 0}, {17, -3}});
    addPolyline(p, {{20, 5}, {0, 5}, {3, 8}});
    // The gradient runs down from y = 0 to y = 20, but the outline only reaches from -3 to 8, so
    // it shows the lighter part: brightness 0.8 at the top and about 0.56 at the bottom.
    setIcon(swapIcon, p,
            {juce::FillType(juce::ColourGradient(Colours::grey.withBrightness(0.8f), 0, 0, Colours::grey.withBrightness(0.2f), 0, 20, false)),
             {},
             1.0f});

    // 36 - 39: chevrons
    p.clear();
    addPolyline(p, {{0, 0}, {5, 5}, {0, 10}});
    addPolyline(p, {{6, 0}, {11, 5}, {6, 10}});
    setIcon(chevronsRightIcon, p, {colour(text), {}, 3.0f});
    setIcon(chevronsRightBlueIcon, p, {colour(Colours::lightblue), {}, 3.0f});
    // x becomes 11 - x, so the mirrored chevrons stay within the same 0 to 11 span.
    p.applyTransform(juce::AffineTransform::scale(-1, 1).translated(11, 0));
    setIcon(chevronsLeftIcon, p, {colour(text), {}, 3.0f});
    setIcon(chevronsLeftBlueIcon, p, {colour(Colours::lightblue), {}, 3.0f});

    // 40: framed square
    p.clear();
    p.addRectangle(0, 0, 20, 20);
    p.addRectangle(5, 5, 10, 10);
    setIcon(framedSquareIcon, p, {colour(text), noFill, 1.0f});

    // 41, 42: list
    p.clear();
    // Rows are 8 apart and the stroke is 4 wide, which leaves a gap of 4 between them. The 1-unit
    // line at the left of a row serves as its bullet.
    for (float y : {0.0f, 8.0f, 16.0f})
    {
        addLine(p, 0, y, 1, y);
        addLine(p, 6, y, 20, y);
    }
    setIcon(listIcon, p, {colour(Colours::grey), noFill, 4.0f});
    setIcon(listGoldIcon, p, {colour(Colours::gold), noFill, 4.0f});

    // 43: layout
    p.clear();
    p.addRectangle(0, 0, 8, 9);
    p.addRectangle(0, 11, 8, 9);
    p.addRectangle(10, 0, 10, 20);
    // An empty style leaves JUCE's defaults, a solid black fill and no stroke. The panels are told
    // apart only by the gaps of 2 units between the rectangles.
    setIcon(layoutIcon, p, {});

    // 44: small keys
    p.clear();
    for (float x : {0.0f, 7.0f, 14.0f})
        p.addRectangle(x, 0, 6, 20);
    // Everything here has one fill, so the short keys show only where they cover the 1-unit gaps
    // between the long ones: the gap at x 6 to 7 is closed down to y = 12 and open below.
    p.addRectangle(4, 0, 4, 12);
    p.addRectangle(11, 0, 4, 12);
    setIcon(smallKeysIcon, p, {});

    // 45: menu
    p.clear();
    for (float y : {0.0f, 10.0f, 20.0f})
        addLine(p, 0, y, 25, y);
    setIcon(menuIcon, p, {colour(Colours::lightblue), noFill, 1.5f});

    // 46, 47: copy
    p.clear();
    p.addRectangle(0, 6, 20, 20);
    // Each sheet behind is an open line, shifted 3 right and 3 up, that starts and ends on the
    // edges of the sheet in front. The hidden part of its border is therefore not stroked.
    addPolyline(p, {{3, 6}, {3, 3}, {23, 3}, {23, 23}, {20, 23}});
    addPolyline(p, {{6, 3}, {6, 0}, {26, 0}, {26, 20}, {23, 20}});
    setIcon(copyIcon, p, {colour(Colours::grey), colour(Colours::grey.withAlpha(0.33f)), 2.0f});
    setIcon(copyLightIcon, p, {colour(Colours::lemonchiffon), colour(Colours::lemonchiffon.withAlpha(0.5f)), 2.0f});

    // 48 - 52: arrows
    setIcon(arrowUpIcon, arrowOutline(0), {colour(Colours::white), noFill, 5.0f});
    setIcon(arrowRightIcon, arrowOutline(pi / 2), {colour(Colours::white), noFill, 5.0f});
    setIcon(arrowUpGoldIcon, arrowOutline(0), {colour(Colours::goldenrod), noFill, 5.0f});
    setIcon(arrowDownIcon, arrowOutline(pi), {colour(Colours::white), noFill, 5.0f});
    setIcon(arrowDownGoldIcon, arrowOutline(pi), {colour(Colours::goldenrod), noFill, 5.0f});

    // 53, 54: home
    p.clear();
    addPolyline(p, {{0, 9}, {10, 0}, {20, 9}});
    // The roof passes x = 3 at y = 6.3 and the wall starts at y = 7; the stroke, 2 wide, covers
    // the difference.
    addPolyline(p, {{3, 7}, {3, 20}, {17, 20}, {17, 7}});
    addPolyline(p, {{8, 20}, {8, 13}, {12, 13}, {12, 20}});
    setIcon(homeIcon, p, {colour(Colours::grey.withAlpha(0.6f)), noFill, 2.0f});
    setIcon(homeBlueIcon, p, {colour(Colours::lightblue), noFill, 2.0f});

    // 55, 56: globe
    p.clear();
    p.addEllipse(0, 0, 16, 16);
    addLine(p, 0, 8, 16, 8);
    addLine(p, 8, 0, 8, 16);
    p.addEllipse(4, 0, 8, 16);
    setIcon(globeIcon, p, {colour(Colours::grey.withAlpha(0.6f)), noFill, 2.0f});
    setIcon(globeBlueIcon, p, {colour(Colours::lightblue), noFill, 2.0f});

    // 57: star
    p.clear();
    p.addStar({10, 10}, 7, 5, 10);
    setIcon(starIcon, p, {colour(Colours::lightblue), noFill, 2.0f});

    // 58: keyboard
    p.clear();
    for (float x : {0.0f, 8.0f, 16.0f})
        p.addRectangle(x, 0, 8, 15);
    // The short keys are centred on the borders between the long ones: 6.5 + 3 / 2 = 8, and 14.5 +
    // 3 / 2 = 16.
    p.addRectangle(6.5f, 0, 3, 9);
    p.addRectangle(14.5f, 0, 3, 9);
    setIcon(keyboardIcon, p, {colour(Colours::lightgreen), noFill, 1.0f});

    // 59: speaker
    p.clear();
    addPolyline(p, {{0, 6}, {5, 6}, {11, 1}, {11, 19}, {5, 14}, {0, 14}}, true);
    // From 45 to 135 degrees is the right-hand quarter of the ellipse, so the sound wave lies in
    // front of the cone.
    p.addCentredArc(11, 10, 5, 6, 0, pi * 0.25f, pi * 0.75f, true);
    setIcon(speakerIcon, p, {colour(Colours::salmon), colour(Colours::salmon.withBrightness(0.5f)), 1.5f});

    // 60: grid
    p.clear();
    p.addRoundedRectangle(0, 0, 15, 15, 2);
    for (float v : {5.0f, 10.0f})
    {
        addLine(p, v, 0, v, 15);
        addLine(p, 0, v, 15, v);
    }
    setIcon(gridIcon, p, {colour(Colours::lightgrey), noFill, 1.0f});

    // 61: plus; the two empty sub-paths hold the bounds at the whole 20 by 20 box
    p.clear();
    p.startNewSubPath(0, 0);
    p.startNewSubPath(20, 20);
    p.addRectangle(9.5f, 2, 1, 16);
    p.addRectangle(2, 9.5f, 16, 1);
    // A width of 0 turns the outline off, so the bars stay exactly 1 unit thick.
    setIcon(plusIcon, p, {colour(text), colour(text), 0.0f});

    // 62: small close
    p.clear();
    addLine(p, 0, 0, 10, 10);
    addLine(p, 10, 0, 0, 10);
    setIcon(smallCloseIcon, p, {colour(Colours::lightblue), noFill, 2.0f});

    // 63: diagonal arrow
    p.clear();
    p.addArrow({20, 0, 2, 18}, 3, 8, 7);
    // A short bar across the tail, at right angles to the shaft, which it crosses at (16, 4).
    addLine(p, 14, 2, 18, 6);
    setIcon(diagonalArrowIcon, p, {colour(Colours::yellow), noFill, 2.0f});

    // 64: folder
    setIcon(folderIcon, folderOutline(), {colour(Colours::white), noFill, 1.5f});

    // 65: file
    p.clear();
    addPolyline(p, {{0, 0}, {7, 0}, {10, 3}, {10, 12}, {0, 12}}, true);
    addPolyline(p, {{7, 0}, {7, 3}, {10, 3}});
    setIcon(fileIcon, p, {colour(Colours::white), noFill, 1.0f});

    // 66: knob
    p.clear();
    // A corner radius of 6 is half the width, so both ends are half circles. The pointer starts at
    // the centre, (6, 11).
    p.addRoundedRectangle(0, 0, 12, 22, 6);
    addLine(p, 6, 11, 2, 5);
    setIcon(knobIcon, p, {colour(Colours::gold), colour(Colours::gold.withAlpha(0.5f)), 1.33f});

    // 67: random faders; new heights at every build
    p.clear();
    for (float x : {5.0f, 10.0f, 15.0f, 20.0f})
    {
        addLine(p, x, 0, x, 20);
        // The range of 16 and the offset of 2 keep the crossbar inside the track of 20, clear of
        // its ends. The cast drops the fraction, so heights are whole units: a draw of 0.5 gives
        // 10.
        const auto y = (float) (int) (random.nextFloat() * 16.0f + 2.0f);
        addLine(p, x - 1.5f, y, x + 1.5f, y);
    }
    setIcon(randomFadersIcon, p, {colour(Colours::silver), noFill, 1.2f});

    // 68: lock
    p.clear();
    p.addRectangle(0, 10, 20, 20);
    // The shackle is the upper half of an ellipse centred on the body's top edge, so its ends land
    // on that edge at (4, 10) and (16, 10).
    p.addCentredArc(10, 10, 6, 7, 0, -pi / 2, pi / 2, true);
    setIcon(lockIcon, p, {colour(Colours::gold), colour(Colours::gold.withAlpha(0.5f)), 2.0f});

    // 69: pin, tilted
    p.clear();
    addLine(p, 6, 0, 14, 0);
    addLine(p, 7.5f, 0, 7.5f, 8);
    addLine(p, 12.5f, 0, 12.5f, 8);
    addPolyline(p, {{7.5f, 8}, {4, 11}, {16, 11}, {12.5f, 8}});
    addLine(p, 10, 11, 10, 20);
    // Drawn upright, then tilted 30 degrees clockwise: the needle's point goes from (10, 20) to
    // about (5, 18.7), down and to the left.
    p.applyTransform(juce::AffineTransform::rotation(pi / 6, 10, 10));
    setIcon(pinIcon, p, {colour(Colours::white), noFill, 1.5f});

    // 70: dot
    p.clear();
    p.addEllipse(0, 0, 15, 15);
    setIcon(dotIcon, p, {colour(Colours::white), colour(Colours::white), {}});

    // 71: bar with an arrow down
    p.clear();
    p.addRectangle(0, 0, 15, 2);
    p.addArrow({7.5f, 2, 7.5f, 15}, 2, 8, 6);
    setIcon(barArrowDownIcon, p, {colour(Colours::white), colour(Colours::white), {}});

    // 72, 73: double-headed arrows
    p.clear();
    // Both arrows start at the middle, x = 7.5, so their shafts join into one that is 15 long from
    // tip to tip.
    p.addArrow({7.5f, 4, 15, 4}, 1.5f, 6, 4);
    p.addArrow({7.5f, 4, 0, 4}, 1.5f, 6, 4);
    setIcon(horizontalArrowsIcon, p, {colour(Colours::white), colour(Colours::white), {}});
    p.clear();
    p.addArrow({4, 7.5f, 4, 15}, 1.5f, 6, 4);
    p.addArrow({4, 7.5f, 4, 0}, 1.5f, 6, 4);
    setIcon(verticalArrowsIcon, p, {colour(Colours::white), colour(Colours::white), {}});

    // 74: note
    p.clear();
    p.addEllipse(0, 12, 7, 5);
    p.addRectangle(6, 0, 1.2f, 14.5f);
    // The flag goes down its outer curve to (10.5, 9) and back up the inner one to (7.2, 4);
    // closing it runs along the stem's right edge to y = 0.
    p.startNewSubPath(7.2f, 0);
    p.cubicTo(8, 3, 12, 4, 10.5f, 9);
    p.cubicTo(11, 5, 8.5f, 4.5f, 7.2f, 4);
    p.closeSubPath();
    setIcon(noteIcon, p, {colour(Colours::white), colour(Colours::white), {}});

    // 75: ring
    p.clear();
    p.addEllipse(0, 0, 15, 15);
    setIcon(ringIcon, p, {colour(Colours::white), noFill, 2.0f});

    // 76: the "$" glyph, in the embedded face so it never depends on the machine's fonts
    {
        p.clear();
        juce::GlyphArrangement glyphs;
        // The text's baseline is at y = 0, so the glyph's outline lies mostly at negative y.
        glyphs.addLineOfText(juce::Font(typefaces->semiBold).withHeight(25.0f), "$", 0, 0);
        glyphs.createPath(p);
        setIcon(dollarIcon, p, {colour(Colours::green), colour(Colours::green), {}});
    }

    // 77: check
    p.clear();
    // Each stroke of the tick is a thin rectangle 2 wide around the given line, not a line itself,
    // so the fill alone draws it. Both lines share the point (7, 15).
    p.addLineSegment({2, 10, 7, 15}, 2);
    p.addLineSegment({7, 15, 17, 3}, 2);
    setIcon(checkIcon, p, {colour(Colours::green), colour(Colours::green), {}});

    // 78, 79: search and zoom in
    p.clear();
    p.addEllipse(0, 0, 10, 10);
    addLine(p, 8.5f, 8.5f, 14, 14);
    setIcon(searchIcon, p, {colour(Colours::white), noFill, 1.0f});
    // The path is not cleared after search, so the plus is added inside the lens, centred on (5,
    // 5).
    addLine(p, 5, 2.5f, 5, 7.5f);
    addLine(p, 2.5f, 5, 7.5f, 5);
    setIcon(zoomInIcon, p, {colour(Colours::white), noFill, 1.0f});

    // 80: camera; even-odd so the lens stays open
    p.clear();
    addPolyline(p, {{0, 8}, {15, 8}, {19, 2}, {31, 2}, {35, 8}, {50, 8}, {50, 38}, {0, 38}}, true);
    p.addEllipse(15, 13, 20, 20);
    p.setUsingNonZeroWinding(false);
    setIcon(cameraIcon, p, {{}, colour(Colours::deepskyblue.withSaturation(0.6f)), {}});

    // 81: cloud
    p.clear();
    p.startNewSubPath(5, 16);
    // The arcs follow the border clockwise, passing false so that each goes on from the last
    // point. The left one climbs from (5, 16) to (5, 8), where the middle one starts; that ends at
    // (15, 8), a short line leads to (16, 8), and the right one comes down to (16, 16). Closing
    // draws the flat base.
    p.addCentredArc(5, 12, 4, 4, 0, pi, pi * 2, false);
    p.addCentredArc(10, 8, 5, 5, 0, -pi / 2, pi / 2, false);
    p.addCentredArc(16, 12, 4, 4, 0, 0, pi, false);
    p.closeSubPath();
    setIcon(cloudIcon, p, {colour(Colours::beige), colour(Colours::beige.withAlpha(0.6f)), 2.0f});

    // 82: pages
    p.clear();
    addPolyline(p, {{2, 4}, {14, 2}, {16, 18}, {4, 20}}, true);
    addPolyline(p, {{5, 2.5f}, {16, 0.5f}, {18, 16.5f}, {16.2f, 16.8f}});
    setIcon(pagesIcon, p, {colour(Colours::white), noFill, 1.0f});

    // 83: user
    p.clear();
    p.addEllipse(6, 0, 8, 8);
    p.startNewSubPath(1, 20);
    p.cubicTo(1, 11, 19, 11, 19, 20);
    p.closeSubPath();
    setIcon(userIcon, p, {colour(Colours::lightgrey), colour(Colours::grey.withAlpha(0.5f)), 1.0f});

    // 84: ADSR
    p.clear();
    // A small y is a high level: the line rises to its peak at (4, 0), drops to y = 10, holds from
    // x = 9 to 15, and returns to the base line.
    addPolyline(p, {{0, 20}, {4, 0}, {9, 10}, {15, 10}, {20, 20}});
    setIcon(adsrIcon, p, {colour(Colours::orange), noFill, 1.0f});

    // 85: mixer
    p.clear();
    {
        const float xs[] = {2, 7, 12, 17};
        const float knobs[] = {4, 12, 7, 14};
        for (int i = 0; i < 4; ++i)
        {
            addLine(p, xs[i], 0, xs[i], 20);
            // The 4-wide knob is centred on its track by starting 2 to the left: the track at x =
            // 7 gets a knob from 5 to 9.
            p.addRectangle(xs[i] - 2, knobs[i], 4, 3);
        }
    }
    setIcon(mixerIcon, p, {colour(Colours::lightgrey), noFill, 2.0f});

    // 86: random wave; new shape at every build, always filling the 200 by 100 box
    p.clear();
    p.startNewSubPath(0, 0);
    // Heights fall between -100 and 100. The path starts and ends at y = 0, so the filled shape
    // has a level line between its ends.
    for (int i = 0; i < 40; ++i)
        p.lineTo((float) i, random.nextFloat() * 200.0f - 100.0f);
    p.lineTo(41, 0);
    // Proportions are not kept: x grows by 200 / 41, about 4.9, and y by whatever the drawn
    // heights need. A spread of 160 is scaled by 0.625.
    p.scaleToFit(0, 0, 200, 100, false);
    setIcon(randomWaveIcon, p, {});

    // 87: sine; the two empty sub-paths fix the height at 24
    p.clear();
    p.startNewSubPath(0, 0);
    // One full period in 21 points. As y grows downwards, the curve dips first, to y = 10 at i =
    // 5, and peaks at -10 at i = 15.
    for (int i = 0; i <= 20; ++i)
        p.lineTo((float) i, 10.0f * std::sin(2.0f * pi * (float) i / 20.0f));
    p.startNewSubPath(0, 12);
    p.startNewSubPath(0, -12);
    setIcon(sineIcon, p, {colour(Colours::white), noFill, 1.5f});

    // 88: colours
    {
        p.clear();
        p.addRectangle(0, 0, 10, 10);
        const juce::FillType gradient(juce::ColourGradient(Colours::red, 0, 0, Colours::blue, 10, 10, false));
        setIcon(colorsIcon, p, {gradient, gradient, 2.0f});
    }

    // 89: gear; even-odd so the hole stays open
    p.clear();
    // Ten arcs of 36 degrees alternate between radius 10 and 7, making five teeth and five gaps.
    // Only the first opens a sub-path; each later one is joined to the arc before it by a straight
    // line, which forms the side of a tooth. closeSubPath adds the last side.
    for (int k = 0; k < 10; ++k)
    {
        const float r = (k % 2 == 0) ? 10.0f : 7.0f;
        const float from = juce::degreesToRadians(36.0f * (float) k);
        p.addCentredArc(10, 10, r, r, 0, from, from + juce::degreesToRadians(36.0f), k == 0);
    }
    p.closeSubPath();
    p.addEllipse(7.5f, 7.5f, 5, 5);
    p.setUsingNonZeroWinding(false);
    setIcon(gearIcon, p, {colour(Colours::grey), colour(Colours::grey.withAlpha(0.6f)), 1.2f});

    // 90: link
    p.clear();
    // Two half circles facing away from each other, around (5, 15) and (15, 5). Passing false for
    // the second joins them along one side and closing joins the other, giving a slanted capsule
    // with a short bar inside.
    p.addCentredArc(5, 15, 4, 4, 0, pi * 0.75f, pi * 1.75f, true);
    p.addCentredArc(15, 5, 4, 4, 0, -pi * 0.25f, pi * 0.75f, false);
    p.closeSubPath();
    addLine(p, 8, 12, 12, 8);
    setIcon(linkIcon, p, {colour(Colours::lightblue.withMultipliedBrightness(1.2f)), noFill, {}});
    // setIcon has no field for joints and line ends, so they are set directly. The next call
    // changes the width from 1.75 to 2 and keeps the rounded joints and ends.
    linkIcon.setStrokeType(juce::PathStrokeType(1.75f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
    linkIcon.setStrokeThickness(2.0f);

    // 91: refresh
    p.clear();
    // The arc sweeps clockwise from 144 to 450 degrees, ending at the right-hand side, (20, 10).
    // The arrowhead sits there and points down, the way the arc is travelling.
    p.addCentredArc(10, 10, 10, 10, 0, pi * 0.8f, pi * 2.5f, true);
    p.addTriangle(16.5f, 9, 23.5f, 9, 20, 13);
    setIcon(refreshIcon, p, {colour(Colours::lightgreen), noFill, 4.0f});

    // 92: steps
    p.clear();
    // Height and top edge add up to 20 in every bar, so all of them stand on one base line.
    p.addRectangle(0, 10, 5, 10);
    p.addRectangle(5, 4, 5, 16);
    p.addRectangle(10, 12, 5, 8);
    p.addRectangle(15, 6, 5, 14);
    setIcon(stepsIcon, p, {colour(Colours::lightgreen), colour(Colours::green), 1.0f});

    // 93: level trace
    p.clear();
    addPolyline(p, {{0, 6}, {2, 2}, {4, 8}, {6, 0}, {8, 9}, {10, 3}, {12, 10}, {14, 5}, {16, 7}});
    setIcon(levelTraceIcon, p, {colour(Colours::lightgrey.withAlpha(0.8f)), noFill, 1.0f});

    // 94: modulation
    p.clear();
    addPolyline(p, {{0, 15}, {8, 3}, {20, 12}});
    // The dots sit at the middle of the two segments, centred on (4, 9) and (14, 7.5). Moving a
    // point of the line means moving its dot.
    p.addEllipse(2.5f, 7.5f, 3, 3);
    p.addEllipse(12.5f, 6, 3, 3);
    setIcon(modulationIcon, p, {colour(Colours::lightblue), noFill, 1.0f});

    // 95 - 104: filter types, faded out towards both ends
    {
        // The gradients are laid out in the outlines' own coordinates and fit because the filter
        // shapes are 30 wide. Stops at 0.05 and 0.95 of the way from x = 1 to x = 29 put the fade
        // at x 1 to 2.4 and 27.6 to 29.
        juce::ColourGradient strokeGradient(text.withAlpha(0.0f), 1, 0, text.withAlpha(0.0f), 29, 0, false);
        strokeGradient.addColour(0.05, text);
        strokeGradient.addColour(0.95, text);
        juce::ColourGradient fillGradient(text.withAlpha(0.0f), 1, 0, text.withAlpha(0.0f), 29, 0, false);
        fillGradient.addColour(0.05, text.withAlpha(0.33f));
        fillGradient.addColour(0.95, text.withAlpha(0.33f));
        const IconStyle filterStyle{juce::FillType(strokeGradient), juce::FillType(fillGradient), 1.0f};

        juce::Path highPass;
        highPass.startNewSubPath(0, 20);
        highPass.lineTo(7.5f, 20);
        highPass.cubicTo(13.125f, 20, 13.125f, 0, 18.75f, 0);
        highPass.lineTo(30, 0);
        // Brings the end down to the starting height, so the fill gets a level base. The stroke of
        // this edge does not show, because the gradient is fully transparent from x = 29 on.
        highPass.lineTo(30, 20);

        auto lowPass = highPass;
        // The flip and the half turn together make a left-right mirror, x becoming 30 - x: (7.5,
        // 20) goes to (7.5, 0) and then to (22.5, 20).
        lowPass.applyTransform(juce::AffineTransform::verticalFlip(20).followedBy(juce::AffineTransform::rotation(pi, 15, 10)));

        juce::Path highShelf;
        highShelf.startNewSubPath(0, 0);
        highShelf.lineTo(13, 0);
        highShelf.cubicTo(15, 0, 15, 20, 17, 20);
        highShelf.lineTo(30, 20);
        highShelf.lineTo(30, 0);
        // A separate copy, so that highShelf is not read while it is being added to. The copy goes
        // in mirrored about y = 0, which makes the shape span -20 to 20.
        const auto upperShelf = highShelf;
        highShelf.addPath(upperShelf, juce::AffineTransform::verticalFlip(0));

        auto lowShelf = highShelf;
        // The shape is symmetrical about y = 0, so a half turn around (15, 0) amounts to swapping
        // left and right.
        lowShelf.applyTransform(juce::AffineTransform::rotation(pi, 15, 0));

        setIcon(lowPassIcon, lowPass, filterStyle);
        setIcon(highPassIcon, highPass, filterStyle);
        setIcon(bandPassIcon, bandPassOutline(), filterStyle);
        setIcon(notchIcon, notchOutline(), filterStyle);
        setIcon(lowShelfIcon, lowShelf, filterStyle);
        setIcon(highShelfIcon, highShelf, filterStyle);
        setIcon(peakIcon, peakOutline(), filterStyle);
        setIcon(lpBpHpIcon, withMorphArrows(bandPassOutline()), filterStyle);
        setIcon(lpNotchHpIcon, withMorphArrows(notchOutline()), filterStyle);
        setIcon(lsPeakHsIcon, withMorphArrows(peakOutline()), filterStyle);
    }
}
