#pragma once

#include <juce_graphics/juce_graphics.h>

/** The typefaces of the window's lettering, loaded from the files of Debian's font packages so
    that the picture never depends on which fonts a machine happens to prefer. */
struct ArtworkFonts
{
    juce::Typeface::Ptr title;   // condensed capitals: the product name and its second line
    juce::Typeface::Ptr logo;    // serif capitals: the maker's name
    juce::Typeface::Ptr names;   // sans-serif: the four control names
};

/** Paints the 1400 x 800 background of the plug-in window, twice the window's size: a yellow
    wall over a brown floor, the maker's and the product's lettering, a scrubbing brush with the
    pale streak it has cleaned, and the control names, each centred under its knob. The same
    fonts always give the same pixels. */
juce::Image drawBackgroundArtwork (const ArtworkFonts& fonts);
