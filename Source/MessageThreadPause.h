#pragma once

#include <juce_events/juce_events.h>

#include <memory>

//==============================================================================
/** Holds the framework's message thread still while a processor is destroyed on another thread.

    Hosts that give the plug-in no run loop of their own (Ardour without its window, say) leave
    the framework's messages, the parameter tree's timer among them, to a message thread inside
    the plug-in, while they create and destroy instances on threads of theirs. A timer callback
    still running while the host destroyed its instance read freed memory and corrupted the
    host's heap. The framework's rule is that a timer is destroyed on the message thread or with
    it held; this is that hold, with a bound, so that a message thread that never comes round
    (blocked, or not running at all) delays a destruction by a second instead of hanging it.

    engage() waits until the message thread has finished what it was running and keeps it
    waiting until this object is destroyed. On the message thread itself, or with no message
    thread, it does nothing.
*/
class MessageThreadPause
{
public:
    MessageThreadPause() = default;
    ~MessageThreadPause()    { release(); }

    void engage()
    {
        auto* messageManager = juce::MessageManager::getInstanceWithoutCreating();

        if (messageManager == nullptr || messageManager->isThisTheMessageThread() || hold != nullptr)
            return;

        hold = std::make_shared<Hold>();

        if (! juce::MessageManager::callAsync ([h = hold] { h->reached.signal(); h->released.wait (maxHoldMs); }))
        {
            hold.reset();
            return;
        }

        hold->reached.wait (maxWaitMs);
    }

    void release()
    {
        if (hold != nullptr)
            hold->released.signal();

        hold.reset();
    }

private:
    static constexpr int maxWaitMs = 1000;
    static constexpr int maxHoldMs = 10000;

    // Shared with the message the message thread runs, which may come after this object is gone.
    struct Hold
    {
        juce::WaitableEvent reached { true }, released { true };
    };

    std::shared_ptr<Hold> hold;

    JUCE_DECLARE_NON_COPYABLE (MessageThreadPause)
};
