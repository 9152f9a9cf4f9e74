#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

/** Draws the processor's editor, at its own size and with the current parameter values, into a
    PNG file. Needs no display: the editor is painted into an image, never put on screen.
    Uses the processor's open editor if it has one, otherwise opens one and closes it again.
    Returns false, with a message in error, when there is no editor or the file cannot be written.
    Call it on the message thread. */
bool writeEditorSnapshot (juce::AudioProcessor& processor, const juce::File& pngFile, juce::String& error);

/** The same picture as an image, or a null image when the processor has no editor. */
juce::Image createEditorSnapshot (juce::AudioProcessor& processor);
