#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include "MessageThreadPause.h"

#include <atomic>
#include <memory>
#include <thread>

//==============================================================================
/** Stops the parameter tree's timer on the framework's message thread early in a processor's life,
    so that destroying the processor need not wait for that thread.

    juce::AudioProcessorValueTreeState runs a timer that copies parameter values into its tree.
    Nothing of ours reads the tree but copyState(), which copies them itself, so the timer does no
    work we need; but its callback runs on the message thread, which in hosts without a run loop
    of their own is a thread inside the plug-in while the host destroys instances on threads of
    its own, and a callback still running on a destroyed instance read freed memory. A timer can
    only be stopped safely on the message thread (or with it held), as its callback restarts it.

    stopTreeTimer(), at the end of the processor's constructor: on the message thread the timer
    stops there and then; on another thread the message thread is asked to stop it.
    awaitTreeTimerStop(), first in the destructor: once the timer has stopped there is nothing to
    wait for. If the message thread has not come round yet, a callback may be running there, and
    only the message thread can say: it is held (MessageThreadPause) until this object goes. A
    host that never dispatches the framework's messages creates its instances on the message
    thread (a host's run loop makes the creating thread the message thread), so it never waits.

    The two threads hand over through one atomic state: whichever moves it from `pending` decides.
*/
class TreeTimerStop
{
public:
    TreeTimerStop() = default;

    void stopTreeTimer (juce::AudioProcessorValueTreeState& tree)
    {
        // The timer is a private base of the tree; this cast is the one way to reach it.
        auto& timer = (juce::Timer&) tree;
        auto* messageManager = juce::MessageManager::getInstanceWithoutCreating();

        if (messageManager == nullptr || messageManager->isThisTheMessageThread())
        {
            timer.stopTimer();
            timerState->store (stopped);
            return;
        }

        juce::MessageManager::callAsync ([s = timerState, &timer]
        {
            auto expected = pending;

            if (s->compare_exchange_strong (expected, stopping))
            {
                timer.stopTimer();
                s->store (stopped);
            }
        });
    }

    void awaitTreeTimerStop()
    {
        auto expected = pending;

        if (timerState->compare_exchange_strong (expected, abandoned))
        {
            pause.engage();
            return;
        }

        while (timerState->load() == stopping)
            std::this_thread::yield();
    }

private:
    enum State { pending, stopping, stopped, abandoned };

    // Shared with the message the message thread runs, which may come after this object is gone.
    std::shared_ptr<std::atomic<State>> timerState = std::make_shared<std::atomic<State>> (pending);
    MessageThreadPause pause;

    JUCE_DECLARE_NON_COPYABLE (TreeTimerStop)
};
