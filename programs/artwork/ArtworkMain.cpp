// sorvane-artwork FILE.png: draws the plug-in window's background picture and writes it as PNG.
// scripts/draw-background.sh runs it to rewrite Resources/background.png.

#include "BackgroundArtwork.h"

#include <juce_events/juce_events.h>

#include <iostream>

namespace
{
    // Reads a font file from a fixed system path. On a missing or empty file it prints the package
    // that provides the font and returns null, which main checks before drawing.
    juce::Typeface::Ptr loadTypeface (const juce::String& path, const juce::String& package)
    {
        juce::MemoryBlock data;

        if (! juce::File (path).loadFileAsData (data) || data.isEmpty())
        {
            std::cerr << "sorvane-artwork: cannot read " << path << " (Debian package " << package << ")\n";
            return nullptr;
        }

        return juce::Typeface::createSystemTypefaceFor (data.getData(), data.getSize());
    }
}

int main (int argc, char** argv)
{
    if (argc != 2)
    {
        std::cerr << "usage: sorvane-artwork FILE.png\n";
        return 2;
    }

    // Set up before any typeface or image is made and kept alive for the rest of main.
    const juce::ScopedJuceInitialiser_GUI juce;

    const ArtworkFonts fonts {
        loadTypeface ("/usr/share/fonts/opentype/bebas-neue/BebasNeue-Bold.otf", "fonts-bebas-neue"),
        loadTypeface ("/usr/share/fonts/truetype/ebgaramond/EBGaramond12-Regular.ttf", "fonts-ebgaramond-extra"),
        loadTypeface ("/usr/share/fonts/truetype/lato/Lato-Bold.ttf", "fonts-lato"),
    };

    // If any of the three typefaces is missing, the run stops with status 1 before anything is
    // drawn or written.
    if (fonts.title == nullptr || fonts.logo == nullptr || fonts.names == nullptr)
        return 1;

    const auto picture = drawBackgroundArtwork (fonts);
    const juce::File file { juce::File::getCurrentWorkingDirectory().getChildFile (argv[1]) };
    // The PNG goes to a temporary file beside the target, so a failed write leaves any existing
    // picture in place.
    juce::TemporaryFile temporary { file };

    {
        // The inner scope closes the stream before the temporary file replaces the target.
        juce::FileOutputStream out { temporary.getFile() };

        if (out.failedToOpen() || ! juce::PNGImageFormat().writeImageToStream (picture, out))
        {
            std::cerr << "sorvane-artwork: cannot write " << file.getFullPathName() << "\n";
            return 1;
        }
    }

    if (! temporary.overwriteTargetFileWithTemporary())
    {
        std::cerr << "sorvane-artwork: cannot replace " << file.getFullPathName() << "\n";
        return 1;
    }

    std::cout << "sorvane-artwork: wrote " << file.getFullPathName() << "\n";
    return 0;
}
