/*
 * Paints a processor's editor into an image and stores it as a PNG file. createEditorSnapshot
 * reuses an editor the processor already has open, or opens one that EditorDeleter deletes when it
 * goes out of scope after painting. writeEditorSnapshot turns a null image into an error, writes
 * into a temporary sibling file and only then moves it over the target.
 */
#include "EditorSnapshot.h"
#include "EditorOwner.h"

juce::Image createEditorSnapshot (juce::AudioProcessor& processor)
{
    if (! processor.hasEditor())
        return {};

    // An open editor is painted as it is, so no second editor is made beside it.
    if (auto* open = processor.getActiveEditor())
        return open->createComponentSnapshot (open->getLocalBounds());

    const auto editor = openEditor (processor);

    if (editor == nullptr)
        return {};

    return editor->createComponentSnapshot (editor->getLocalBounds());
}

bool writeEditorSnapshot (juce::AudioProcessor& processor, const juce::File& pngFile, juce::String& error)
{
    const auto image = createEditorSnapshot (processor);

    if (image.isNull())
    {
        error = "the processor has no editor to draw";
        return false;
    }

    if (const auto created = pngFile.getParentDirectory().createDirectory(); created.failed())
    {
        error = "cannot create " + pngFile.getParentDirectory().getFullPathName() + ": " + created.getErrorMessage();
        return false;
    }

    // A file output stream appends to an existing file; a snapshot replaces it.
    juce::TemporaryFile temporary { pngFile };

    {
        // The stream lives in its own block so that the file is closed before it replaces the
        // target. On every early return the temporary file is deleted as `temporary` goes out of
        // scope.
        juce::FileOutputStream out { temporary.getFile() };
        juce::PNGImageFormat png;

        const auto written = ! out.failedToOpen() && png.writeImageToStream (image, out);
        out.flush();

        if (! written || out.getStatus().failed())
        {
            error = "cannot write " + pngFile.getFullPathName();
            return false;
        }
    }

    if (! temporary.overwriteTargetFileWithTemporary())
    {
        error = "cannot replace " + pngFile.getFullPathName();
        return false;
    }

    return true;
}
