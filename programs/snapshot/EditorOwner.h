#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

/** Deletes an editor the way a host does: the processor is told first, so it never keeps
    pointing at a deleted editor. Some JUCE releases clear that pointer by themselves when the
    editor goes, newer ones keep it as a plain pointer and rely on this call. */
struct EditorDeleter
{
    void operator() (juce::AudioProcessorEditor* editor) const
    {
        if (editor == nullptr)
            return;

        editor->processor.editorBeingDeleted (editor);
        delete editor;
    }
};

/** An editor opened outside a host: the snapshot writer's, the tests', the benchmark's. */
using OwnedEditor = std::unique_ptr<juce::AudioProcessorEditor, EditorDeleter>;

/** The processor's editor, opened as a host opens it (null if it has none). */
inline OwnedEditor openEditor (juce::AudioProcessor& processor)
{
    return OwnedEditor { processor.createEditorIfNeeded() };
}
