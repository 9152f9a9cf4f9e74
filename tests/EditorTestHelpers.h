#pragma once

#include "TestHelpers.h"
#include "PluginEditor.h"
#include "GuiConstants.h"
#include "FrameworkCompat.h"
#include "EditorOwner.h"

#include <gtest/gtest.h>

namespace EditorTestHelpers
{
    using Editor = KTSorvaneAudioProcessorEditor;

    /** Runs every message that is waiting, as a host's message loop would. The plug-in turns
        modal loops off, so the framework's own run-until loop is not there; this is its step. */
    inline void dispatchPendingMessages()
    {
        for (int i = 0; i < 10000; ++i)
            if (! FrameworkCompat::dispatchNextMessage())
                return;
    }

    /** Runs messages until the condition holds; false if it never did. The limit only stops a
        broken test from hanging. */
    template <typename Condition>
    bool dispatchUntil (Condition&& condition, int limitMs = 5000)
    {
        const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) limitMs;

        while (! condition())
        {
            if (juce::Time::getMillisecondCounter() > end)
                return false;

            dispatchPendingMessages();
            juce::Thread::sleep (1);
        }

        return true;
    }

    /** The editor's children of one knob pair, found by the order in which it adds them. */
    struct Pair
    {
        Editor::HoverableSlider* knob;
        Editor::HoverableLabel* label;
        Editor::LabelHoverArea* hoverArea;
    };

    /** Low, mid, high, mix. Take them before a label is shown: showing brings it to the front. */
    inline std::array<Pair, 4> pairsOf (juce::AudioProcessorEditor& editor)
    {
        std::array<Pair, 4> pairs {};

        for (int i = 0; i < 4; ++i)
            pairs[(size_t) i] = { dynamic_cast<Editor::HoverableSlider*> (editor.getChildComponent (3 * i)),
                                  dynamic_cast<Editor::HoverableLabel*> (editor.getChildComponent (3 * i + 1)),
                                  dynamic_cast<Editor::LabelHoverArea*> (editor.getChildComponent (3 * i + 2)) };

        return pairs;
    }

    /** A processor with its editor open, as a host holds them. */
    struct OpenEditor
    {
        OpenEditor()
            : processor (TestHelpers::makeProcessor()),
              editor (openEditor (*processor)),
              pairs (pairsOf (*editor))
        {
        }

        Pair& pair (size_t index)           { return pairs[index]; }
        juce::String id (size_t index)      { return TestHelpers::parameterIDs()[index]; }

        std::unique_ptr<KTSorvaneAudioProcessor> processor;
        OwnedEditor editor;
        std::array<Pair, 4> pairs;
    };

    /** A mouse event from the framework's main mouse source, as the component would get it. */
    inline juce::MouseEvent mouseEvent (juce::Component& component, juce::Point<float> position,
                                        juce::ModifierKeys mods = {}, juce::Point<float> downPosition = {},
                                        int clicks = 1)
    {
        const auto now = juce::Time::getCurrentTime();
        return { juce::Desktop::getInstance().getMainMouseSource(), position, mods,
                 juce::MouseInputSource::defaultPressure, 0.0f, 0.0f, 0.0f, 0.0f,
                 &component, &component, now, downPosition, now, clicks, position != downPosition };
    }

    /** Sets the PNG bytes the editor paints for as long as it lives. */
    struct ScopedBackgroundPicture
    {
        ScopedBackgroundPicture (const void* data, int size)
            : previous (Editor::backgroundPicture())
        {
            Editor::backgroundPicture() = { data, size };
        }

        ~ScopedBackgroundPicture()  { Editor::backgroundPicture() = previous; }

        Editor::PictureBytes previous;
    };

    //==============================================================================
    inline int channelDifference (juce::Colour a, juce::Colour b)
    {
        return juce::jmax (std::abs (a.getRed() - b.getRed()),
                           std::abs (a.getGreen() - b.getGreen()),
                           std::abs (a.getBlue() - b.getBlue()),
                           std::abs (a.getAlpha() - b.getAlpha()));
    }

    /** Where a knob's white pointer dot is, in the knob's coordinates: the centroid of whiteness
        over the disc (both discs have no blue, the dot is white), leaving out the rim. */
    inline juce::Point<float> dotCentre (const juce::Image& image, juce::Rectangle<int> knob)
    {
        const auto centre = knob.toFloat().getCentre();
        const auto insideRim = (float) knob.getWidth() / 2.0f - 4.0f;
        double sum = 0.0, sumX = 0.0, sumY = 0.0;

        for (int y = knob.getY(); y < knob.getBottom(); ++y)
        {
            for (int x = knob.getX(); x < knob.getRight(); ++x)
            {
                const juce::Point<float> pixelCentre { (float) x + 0.5f, (float) y + 0.5f };

                if (pixelCentre.getDistanceFrom (centre) > insideRim)
                    continue;

                const auto weight = image.getPixelAt (x, y).getBlue() / 255.0;
                sum += weight;
                sumX += weight * pixelCentre.x;
                sumY += weight * pixelCentre.y;
            }
        }

        if (sum <= 0.0)
            return { -1.0f, -1.0f };

        return { (float) (sumX / sum) - (float) knob.getX(), (float) (sumY / sum) - (float) knob.getY() };
    }

    /** The dot centre that the knob figure puts at a slider position, for a square knob of the
        given size and the framework's default rotary range (1.2 pi to 2.8 pi). */
    inline juce::Point<float> expectedDotCentre (int size, double proportion)
    {
        const auto area = juce::jmax (0.0f, (float) size - 20.0f);
        const auto radius = area / 2.2f;
        const auto lineWidth = juce::jmin (8.0f, radius * 0.5f);
        const auto arcRadius = radius - 0.3f * lineWidth;
        const auto angle = juce::MathConstants<double>::pi * (1.2 + 1.6 * proportion);
        const auto centre = (float) size / 2.0f;
        return { centre + arcRadius * (float) std::sin (angle), centre - arcRadius * (float) std::cos (angle) };
    }
}
