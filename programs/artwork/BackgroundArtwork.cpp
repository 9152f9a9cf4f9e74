/*
 * Draws the plug-in window's background as a 1400 by 800 picture. paintGround first fills every
 * pixel with texture, and then vector layers are painted over it through a Graphics context in a
 * fixed order, each covering the ones before, with the lettering last on top. Knob shadows and
 * name positions follow the editor's layout at a scale of 2 picture pixels per editor pixel. Every
 * random element uses a fixed seed or an integer hash, so each run yields the same picture. The
 * lettering is fitted to its boxes by measuring the actual outline of the glyphs, then spreading
 * and scaling it.
 */
#include "BackgroundArtwork.h"

#include "ArtworkTextures.h"
#include "FrameworkCompat.h"
#include "GuiConstants.h"
#include "Parameters.h"

#include <cmath>

namespace
{
    using namespace ArtworkTextures;

    // Knob rectangles from GuiConstants are in editor pixels and are multiplied by this to land in
    // the picture.
    constexpr float scale = 2.0f; // picture pixels per editor pixel

    // Lettering boxes in picture pixels. The control names sit centred under the knobs of
    // GuiConstants::pairLayouts, with their tops 9 to 12 editor pixels below the knobs.
    const juce::Rectangle<float> logoBox     { 28.0f, 34.0f, 254.0f, 25.0f };
    const juce::Rectangle<float> titleBox    { 473.0f, 35.0f, 454.0f, 77.0f };
    const juce::Rectangle<float> subtitleBox { 540.0f, 136.0f, 321.0f, 28.0f };

    // onWall chooses the style: dark ink on the wall, or white letters with a drop shadow on the
    // floor.
    struct PrintedName
    {
        juce::String text;
        juce::Rectangle<float> box;
        bool onWall;
    };

    // A function, not a table: the names are globals of another file, ready only once main runs.
    std::array<PrintedName, 4> printedNames()
    {
        // Only the mix name sits on the wall; the three clean names lie on the floor.
        return {{ { lowCleanName,  {   95.0f, 654.0f, 140.0f, 21.0f }, false },
                  { midCleanName,  {  341.0f, 539.0f, 135.0f, 21.0f }, false },
                  { highCleanName, {  578.0f, 423.0f, 146.0f, 28.0f }, false }, // down to the tail of the g
                  { mixName,       { 1214.0f, 168.0f,  32.0f, 15.0f }, true } }};
    }

    //==============================================================================
    void drawSpecks (juce::Graphics& g)
    {
        // A fixed seed puts the specks in the same places on every run.
        juce::Random random { 31 };

        for (int i = 0; i < 2600; ++i)
        {
            // Every iteration draws all six of its random numbers before the band test, so
            // skipping one speck does not move the ones after it.
            const auto x = random.nextFloat() * pictureWidth;
            // Specks stay on the floor, starting 8 pixels below floorTop.
            const auto y = floorTop + 8.0f + random.nextFloat() * (pictureHeight - floorTop - 8.0f);
            // The product of two uniform values favours small specks, from 1.2 to 3.8 pixels wide.
            const auto size = 1.2f + 2.6f * random.nextFloat() * random.nextFloat();
            const auto light = juce::Colour (196, 150, 98).withMultipliedBrightness (0.8f + 0.3f * random.nextFloat());
            const auto opacity = 0.45f + 0.45f * random.nextFloat();

            if (streakCover (x, y) > 0.05f) // the scrubbed band is clean
                continue;

            g.setColour (light.withAlpha (opacity));
            g.fillEllipse (x, y, size, size * 0.8f);
        }
    }

    // The radial gradient becomes transparent at the top-centre of the area, half its height from
    // the centre, so the ellipse is darkest in the middle and fades out towards its top and
    // bottom.
    void drawSoftShadow (juce::Graphics& g, juce::Rectangle<float> area, float opacity)
    {
        juce::ColourGradient gradient { juce::Colours::black.withAlpha (opacity), area.getCentre(),
                                        juce::Colours::transparentBlack, { area.getCentreX(), area.getY() }, true };
        g.setGradientFill (gradient);
        g.fillEllipse (area);
    }

    // Each knob is drawn by the window over this picture; a soft shadow seats it on the surface.
    void drawKnobShadows (juce::Graphics& g)
    {
        for (const auto& layout : GuiConstants::pairLayouts)
        {
            // Each shadow is larger than its knob by 10 per cent of the knob's width on every side
            // and is shifted 4 pixels right and 8 down.
            const auto knob = layout.knob.toFloat() * scale;
            drawSoftShadow (g, knob.expanded (knob.getWidth() * 0.1f).translated (4.0f, 8.0f), 0.45f);
        }
    }

    //==============================================================================
    void drawWoodGrain (juce::Graphics& g, juce::Rectangle<float> area, float spacing, uint32_t seed, float opacity)
    {
        // Draws one wavy line every spacing pixels, with a point every 12 pixels displaced by up
        // to 7 pixels of noise.
        for (float y = area.getY(); y < area.getBottom(); y += spacing)
        {
            juce::Path line;
            line.startNewSubPath (area.getX(), y);

            for (float x = area.getX(); x <= area.getRight(); x += 12.0f)
                line.lineTo (x, y + 7.0f * (fractalNoise (x / 160.0f, y / 40.0f, 3, seed) - 0.5f) * 2.0f);

            // Hashing the row makes each line's opacity 0.5 to 1.5 times the given value.
            g.setColour (juce::Colour (58, 30, 8).withAlpha (opacity * (0.5f + hash ((int) y, 1, seed))));
            g.strokePath (line, juce::PathStrokeType (1.3f));
        }
    }

    void drawBristles (juce::Graphics& g, juce::Rectangle<float> block, float cornerRadius)
    {
        juce::Random random { 61 };

        // Three rows, each 5 pixels shorter and lighter than the one before.
        for (int row = 0; row < 3; ++row)
        {
            for (float x = block.getX() + 8.0f; x < block.getRight() - 8.0f; x += 2.4f)
            {
                // The bristles follow the rounded ends of the block.
                const auto fromEnd = juce::jmin (x - block.getX(), block.getRight() - x);
                // Lifts bristles along a circle with the corner's radius: with a radius of 44, a
                // bristle 8 pixels from the end rises 44 − √(44² − 36²) ≈ 18.7 pixels, and from 44
                // pixels in it does not rise at all.
                const auto rise = fromEnd < cornerRadius ? cornerRadius - std::sqrt (cornerRadius * cornerRadius - juce::square (cornerRadius - fromEnd)) : 0.0f;
                // Roots start 18 pixels above the block's bottom, so the block painted afterwards
                // hides them.
                const auto root = block.getBottom() - 18.0f - rise;
                const auto tipLength = 50.0f + 10.0f * random.nextFloat() - (float) row * 5.0f - rise * 0.4f;
                // Spreads the bristles outwards by 6 per cent of their distance from the centre,
                // plus up to 2.5 pixels either way.
                const auto splay = (x - block.getCentreX()) * 0.06f + 5.0f * (random.nextFloat() - 0.5f);
                const auto shade = 0.62f + 0.14f * (float) row + 0.2f * random.nextFloat();

                g.setColour (juce::Colour (238, 226, 192).withMultipliedBrightness (shade));
                g.drawLine (x, root, x + splay, root + tipLength, 2.2f);
                g.setColour (juce::Colour (120, 104, 80).withAlpha (0.35f));
                // Darkens the last 12 per cent of each bristle to mark its tip.
                g.drawLine (x + splay * 0.88f, root + tipLength * 0.88f, x + splay, root + tipLength, 2.2f);
            }
        }
    }

    void drawBrushBlock (juce::Graphics& g)
    {
        // top is the upper face. body shares its top-left corner and reaches down to y 580, so the
        // side shows below the face from y 488.
        const juce::Rectangle<float> top { 830.0f, 392.0f, 540.0f, 96.0f };
        const auto body = top.withHeight (188.0f);
        constexpr float corner = 44.0f;

        // The shadow lies under the lower part of the block, offset down and to the right.
        drawSoftShadow (g, body.withTrimmedTop (110.0f).expanded (40.0f, 30.0f).translated (26.0f, 22.0f), 0.7f);
        // Bristles are drawn first so that the block covers their roots.
        drawBristles (g, body, corner);

        juce::Path side;
        side.addRoundedRectangle (body, corner);
        // Dark at both ends and lighter towards the middle, which makes the side look rounded.
        juce::ColourGradient sideShade { juce::Colour (70, 38, 14), body.getX(), 0.0f, juce::Colour (74, 40, 14), body.getRight(), 0.0f, false };
        sideShade.addColour (0.12, juce::Colour (122, 72, 32));
        sideShade.addColour (0.55, juce::Colour (146, 88, 40));
        sideShade.addColour (0.9, juce::Colour (110, 64, 26));
        g.setGradientFill (sideShade);
        g.fillPath (side);

        {
            // The saved state restores the clip after the grain, so later drawing is not confined
            // to the side.
            juce::Graphics::ScopedSaveState state { g };
            g.reduceClipRegion (side);
            // Grain covers only the lower 118 pixels of the side, from y 462 to 580.
            drawWoodGrain (g, body.withTrimmedTop (70.0f), 9.0f, 71, 0.35f);
            // Darkens the side from the bottom edge of the face down to the bottom of the block.
            g.setGradientFill ({ juce::Colours::transparentBlack, 0.0f, top.getBottom(), juce::Colours::black.withAlpha (0.4f), 0.0f, body.getBottom(), false });
            g.fillPath (side);
        }

        juce::Path face;
        face.addRoundedRectangle (top, corner);
        // The face runs from light near its upper left to dark at its lower right, with a mid tone
        // at 45 per cent.
        juce::ColourGradient faceShade { juce::Colour (222, 164, 96), top.getX() + 80.0f, top.getY(), juce::Colour (150, 92, 42), top.getRight(), top.getBottom(), false };
        faceShade.addColour (0.45, juce::Colour (196, 136, 72));
        g.setGradientFill (faceShade);
        g.fillPath (face);

        {
            juce::Graphics::ScopedSaveState state { g };
            g.reduceClipRegion (face);
            // The grain area reaches 10 pixels above and below the face so that the wavy lines
            // still meet its edges; the clip trims what lies outside.
            drawWoodGrain (g, top.expanded (0.0f, 10.0f), 7.0f, 72, 0.3f);
        }

        // A worn, lighter edge where the top meets the side catches the light.
        g.setColour (juce::Colour (246, 206, 150).withAlpha (0.5f));
        g.strokePath (face, juce::PathStrokeType (2.0f));
    }

    void drawHandle (juce::Graphics& g)
    {
        // The axis climbs from the block to beyond the picture's top edge, so the handle leaves
        // the frame.
        const juce::Line<float> axis { { 1200.0f, 440.0f }, { 1480.0f, -70.0f } };
        constexpr float thickness = 66.0f;
        // A unit vector along the handle; across is that vector turned a quarter turn. leftEdge
        // and rightEdge are the two sides of the handle at its base and serve as the endpoints of
        // the gradients that shade it across its width.
        const auto direction = (axis.getEnd() - axis.getStart()) / axis.getLength();
        const juce::Point<float> across { -direction.y, direction.x };
        const auto leftEdge = axis.getStart() - across * (thickness * 0.5f);
        const auto rightEdge = axis.getStart() + across * (thickness * 0.5f);

        // Its shadow falls on the wall behind it.
        {
            juce::Graphics::ScopedSaveState state { g };
            // Clipping to the rows above floorTop keeps the shadow on the wall and off the floor.
            g.reduceClipRegion (juce::Rectangle<int> (0, 0, pictureWidth, (int) floorTop));
            juce::Path shadow;
            shadow.addLineSegment (axis, thickness);
            g.setColour (juce::Colours::black.withAlpha (0.16f));
            g.fillPath (shadow, juce::AffineTransform::translation (22.0f, 10.0f));
        }

        g.setColour (juce::Colour (40, 22, 8));
        // A dark oval socket at the handle's base, drawn before the handle so that only its rim
        // shows.
        g.fillEllipse (juce::Rectangle<float> (thickness + 12.0f, 28.0f).withCentre (axis.getStart().translated (0.0f, 4.0f)));

        juce::Path handle;
        handle.addLineSegment (axis, thickness);
        // A light band at 36 per cent of the width makes the handle look round.
        juce::ColourGradient round { juce::Colour (84, 46, 18), leftEdge, juce::Colour (64, 34, 12), rightEdge, false };
        round.addColour (0.18, juce::Colour (170, 108, 52));
        round.addColour (0.36, juce::Colour (222, 160, 92));
        round.addColour (0.62, juce::Colour (158, 96, 42));
        g.setGradientFill (round);
        g.fillPath (handle);

        {
            juce::Graphics::ScopedSaveState state { g };
            g.reduceClipRegion (handle);
            // A fixed seed keeps the 14 grain lines in the same places.
            juce::Random random { 81 };

            for (int i = 0; i < 14; ++i)
            {
                const auto offset = (random.nextFloat() - 0.5f) * thickness;
                // A negative shortening lengthens the line by 20 pixels at its lower end.
                const auto grain = axis.withShortenedStart (-20.0f);
                g.setColour (juce::Colour (70, 36, 10).withAlpha (0.12f + 0.12f * random.nextFloat()));
                // Each line starts at a random offset across the width and drifts by up to 3
                // pixels sideways along its length.
                g.drawLine ({ grain.getStart() + across * offset, grain.getEnd() + across * (offset + 6.0f * (random.nextFloat() - 0.5f)) }, 1.2f);
            }
        }

        // A metal ferrule where the handle enters the block.
        juce::Path ferrule;
        // Runs from 40 to 66 pixels along the axis and is 4 pixels wider than the handle, so it
        // covers the handle fully.
        ferrule.addLineSegment ({ axis.getPointAlongLine (40.0f), axis.getPointAlongLine (66.0f) }, thickness + 4.0f);
        juce::ColourGradient metal { juce::Colour (90, 90, 96), leftEdge, juce::Colour (70, 70, 76), rightEdge, false };
        metal.addColour (0.3, juce::Colour (236, 236, 240));
        metal.addColour (0.6, juce::Colour (150, 150, 158));
        g.setGradientFill (metal);
        g.fillPath (ferrule);
    }

    //==============================================================================
    void drawSparkle (juce::Graphics& g, juce::Point<float> centre, float size)
    {
        // A soft glow that fades out at 0.55 times size from the centre.
        g.setGradientFill ({ juce::Colours::white.withAlpha (0.7f), centre, juce::Colours::white.withAlpha (0.0f), centre.translated (size * 0.55f, 0.0f), true });
        g.fillEllipse (juce::Rectangle<float> (size * 1.1f, size * 1.1f).withCentre (centre));

        // Builds an eight-point outline at 45° steps, alternating between length and waist and
        // starting straight up, so the four long points form a cross.
        const auto star = [] (float length, float waist)
        {
            juce::Path p;

            for (int i = 0; i < 8; ++i)
            {
                const auto angle = (float) i * juce::MathConstants<float>::pi / 4.0f;
                const auto radius = (i % 2 == 0) ? length : waist;
                const juce::Point<float> point { radius * std::sin (angle), -radius * std::cos (angle) };
                i == 0 ? p.startNewSubPath (point) : p.lineTo (point);
            }

            p.closeSubPath();
            return p;
        };

        g.setColour (juce::Colours::white.withAlpha (0.75f));
        // The smaller star is turned 45° so that its rays fall between those of the larger one.
        g.fillPath (star (size * 0.42f, size * 0.07f), juce::AffineTransform::rotation (juce::MathConstants<float>::pi / 4.0f).translated (centre));
        g.setColour (juce::Colours::white);
        g.fillPath (star (size, size * 0.11f), juce::AffineTransform::translation (centre));
    }

    //==============================================================================
    juce::Rectangle<float> inkBounds (const juce::Path& path)
    {
        // Control points of curves lie outside the letters, so measure the flattened outline.
        auto left = std::numeric_limits<float>::max(), top = left;
        // The bounds start from the extremes, and each flattened segment's end point widens them.
        auto right = std::numeric_limits<float>::lowest(), bottom = right;

        for (juce::PathFlatteningIterator i { path }; i.next();)
        {
            left = juce::jmin (left, i.x2);
            right = juce::jmax (right, i.x2);
            top = juce::jmin (top, i.y2);
            bottom = juce::jmax (bottom, i.y2);
        }

        return juce::Rectangle<float>::leftTopRightBottom (left, top, right, bottom);
    }

    /** The text's outline fitted exactly into the box: the font's size sets the height and the
        spacing between letters the width, so letters keep their shapes. */
    juce::Path lettering (const juce::Typeface::Ptr& typeface, const juce::String& text, juce::Rectangle<float> box,
                          float horizontalScale = 1.0f)
    {
        // The text is laid out at height 100 first, then measured and scaled to fit the box.
        const auto font = FrameworkCompat::fontOf (typeface).withHeight (100.0f).withHorizontalScale (horizontalScale);

        const auto outline = [&] (float tracking)
        {
            juce::GlyphArrangement glyphs;
            glyphs.addLineOfText (font, text, 0.0f, 0.0f);

            // Each later glyph moves by tracking times its index, so every gap widens by the same
            // amount.
            for (int i = 1; i < glyphs.getNumGlyphs(); ++i)
                glyphs.moveRangeOfGlyphs (i, 1, tracking * (float) i, 0.0f);

            juce::Path path;
            glyphs.createPath (path);
            return path;
        };

        const auto natural = inkBounds (outline (0.0f));
        // Example: a box of 454 by 77 and natural ink of 300 by 70 give a size of 1.1. Then 454 /
        // 1.1 ≈ 412.7, less 300 leaves 112.7, and sharing that over the 6 gaps of SORVANE gives
        // about 18.8 per gap.
        const auto size = box.getHeight() / natural.getHeight();
        // jmax keeps a single-character text from dividing by zero.
        const auto tracking = (box.getWidth() / size - natural.getWidth()) / (float) juce::jmax (1, text.length() - 1);

        auto path = outline (tracking);
        const auto ink = inkBounds (path);
        // Measures the spaced outline again and maps its ink exactly onto the box, which takes up
        // any error left by the estimate.
        path.applyTransform (juce::AffineTransform::translation (-ink.getX(), -ink.getY())
                                 .scaled (box.getWidth() / ink.getWidth(), box.getHeight() / ink.getHeight())
                                 .translated (box.getX(), box.getY()));
        return path;
    }

    void drawLettering (juce::Graphics& g, const ArtworkFonts& fonts)
    {
        const auto ink = juce::Colour (22, 14, 6);
        // A lighter copy is drawn 2 pixels lower first and the ink goes over it, so only a lip
        // below each letter shows.
        const auto pressed = [&] (const juce::Path& text)
        {
            // Letters pressed into the plaster: a lighter lip below each one.
            g.setColour (juce::Colour (255, 236, 160).withAlpha (0.45f));
            g.fillPath (text, juce::AffineTransform::translation (0.0f, 2.0f));
            g.setColour (ink);
            g.fillPath (text);
        };

        // The logo, title and subtitle are pressed into the wall; the title is stretched 1.3 times
        // wider before fitting.
        pressed (lettering (fonts.logo, "KELTRID", logoBox));
        pressed (lettering (fonts.title, "SORVANE", titleBox, 1.3f));
        pressed (lettering (fonts.title, "LOW-END CLEANER", subtitleBox));

        for (const auto& name : printedNames())
        {
            const auto path = lettering (fonts.names, name.text, name.box);

            if (name.onWall)
            {
                g.setColour (ink);
            }
            else
            {
                // Floor names get a blurred shadow 2 pixels right and 3 down, with white letters
                // over it.
                juce::DropShadow (juce::Colours::black.withAlpha (0.6f), 6, { 2, 3 }).drawForPath (g, path);
                g.setColour (juce::Colours::white);
            }

            g.fillPath (path);
        }
    }

    void drawVignette (juce::Graphics& g)
    {
        const juce::Point<float> centre { pictureWidth * 0.45f, pictureHeight * 0.45f };
        // The gradient's radius is the distance from the centre to the top-left corner, about 725
        // pixels. It stays clear up to 60 per cent of that distance and darkens to 24 per cent
        // black at the full radius and beyond.
        juce::ColourGradient vignette { juce::Colours::transparentBlack, centre, juce::Colours::black.withAlpha (0.24f), { 0.0f, 0.0f }, true };
        vignette.addColour (0.6, juce::Colours::transparentBlack);
        g.setGradientFill (vignette);
        g.fillRect (0, 0, pictureWidth, pictureHeight);
    }
}

//==============================================================================
juce::Image drawBackgroundArtwork (const ArtworkFonts& fonts)
{
    // A cleared software image, whose pixels paintGround writes directly before any Graphics draws
    // on it.
    juce::Image picture { juce::Image::ARGB, pictureWidth, pictureHeight, true, juce::SoftwareImageType() };
    paintGround (picture);

    juce::Graphics g { picture };
    g.setImageResamplingQuality (juce::Graphics::highResamplingQuality);
    // The layers paint in this order, each over the last: the specks go before the block so that
    // it hides them, and the vignette goes before the sparkles and lettering so that those stay
    // bright.
    drawSpecks (g);
    drawKnobShadows (g);
    drawBrushBlock (g);
    drawHandle (g);
    drawVignette (g);
    // Both sparkles lie inside the scrubbed band, before edge noise: at y 640 the band spans about
    // x 722 to 1274, and at y 770 about x 371 to 1035.
    drawSparkle (g, { 820.0f, 640.0f }, 34.0f);
    drawSparkle (g, { 730.0f, 770.0f }, 26.0f);
    drawLettering (g, fonts);
    return picture;
}
