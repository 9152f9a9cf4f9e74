#include "TestHelpers.h"
#include "FrameworkCompat.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>

using namespace TestHelpers;

TEST (Processor, AnswersTheHostAsAPlainEffect)
{
    auto p = makeProcessor();
    ASSERT_NE (p, nullptr);

    EXPECT_EQ (p->getName(), "Sorvane");
    EXPECT_EQ (p->getTailLengthSeconds(), 0.0);
    EXPECT_FALSE (p->acceptsMidi());
    EXPECT_FALSE (p->producesMidi());
    EXPECT_FALSE (p->isMidiEffect());
    EXPECT_TRUE (p->hasEditor());
    EXPECT_EQ (p->getLatencySamples(), 0);
    EXPECT_EQ (p->getBypassParameter(), nullptr);
    EXPECT_FALSE (p->supportsDoublePrecisionProcessing());

    EXPECT_EQ (p->getBusCount (true), 1);
    EXPECT_EQ (p->getBusCount (false), 1);
    EXPECT_EQ (p->getBus (true, 0)->getName(), "Input");
    EXPECT_EQ (p->getBus (false, 0)->getName(), "Output");
    EXPECT_EQ (p->getBus (true, 0)->getDefaultLayout(), juce::AudioChannelSet::stereo());
    EXPECT_EQ (p->getBus (false, 0)->getDefaultLayout(), juce::AudioChannelSet::stereo());
    EXPECT_FALSE (p->canAddBus (true));
    EXPECT_FALSE (p->canRemoveBus (false));
}

TEST (Processor, HasOneFixedProgram)
{
    auto p = makeProcessor();
    EXPECT_EQ (p->getNumPrograms(), 1);
    EXPECT_EQ (p->getCurrentProgram(), 0);
    EXPECT_EQ (p->getProgramName (5), juce::String());

    const auto before = saveState (*p);
    p->setCurrentProgram (3);
    p->changeProgramName (0, "renamed");
    EXPECT_EQ (p->getCurrentProgram(), 0);
    EXPECT_EQ (p->getProgramName (0), juce::String());
    EXPECT_EQ (saveState (*p), before);
}

TEST (Processor, HasFourParametersBeforePreparing)
{
    auto p = makeProcessor();
    EXPECT_EQ (p->getParameters().size(), 4);
}

TEST (Processor, FactoryInstancesAreIndependent)
{
    auto a = makeProcessor();
    auto b = makeProcessor();
    ASSERT_NE (a.get(), b.get());

    setValue (*a, midCleanID, 40.0f);
    EXPECT_FLOAT_EQ (value (*a, midCleanID), 40.0f);
    EXPECT_FLOAT_EQ (value (*b, midCleanID), 0.0f);
    EXPECT_FLOAT_EQ (b->getStoredAmount (1), 0.0f);
}

TEST (Processor, EditorIsAFixed700By400Window)
{
    auto p = makeProcessor();
    std::unique_ptr<juce::AudioProcessorEditor> editor { p->createEditor() };
    ASSERT_NE (editor, nullptr);
    EXPECT_EQ (editor->getWidth(), 700);
    EXPECT_EQ (editor->getHeight(), 400);
    EXPECT_FALSE (editor->isResizable());
}

//==============================================================================
namespace
{
    struct LayoutCase
    {
        const char* name;
        juce::AudioChannelSet input;
        bool hasInputBus;
        juce::AudioChannelSet output;
        bool hasOutputBus;
        bool accepted;
    };
}

TEST (Processor, BusLayoutRule)
{
    using Set = juce::AudioChannelSet;
    const LayoutCase cases[] {
        { "mono / mono",            Set::mono(),          true,  Set::mono(),          true,  true  },
        { "stereo / stereo",        Set::stereo(),        true,  Set::stereo(),        true,  true  },
        { "mono / stereo",          Set::mono(),          true,  Set::stereo(),        true,  false },
        { "stereo / mono",          Set::stereo(),        true,  Set::mono(),          true,  false },
        { "no input bus",           {},                   false, Set::stereo(),        true,  false },
        { "no output bus",          Set::stereo(),        true,  {},                   false, false },
        { "disabled output",        Set::stereo(),        true,  Set::disabled(),      true,  false },
        { "disabled both",          Set::disabled(),      true,  Set::disabled(),      true,  false },
        { "LCR / LCR",              Set::createLCR(),     true,  Set::createLCR(),     true,  false },
        { "quad / quad",            Set::quadraphonic(),  true,  Set::quadraphonic(),  true,  false },
        { "5.1 / 5.1",              Set::create5point1(), true,  Set::create5point1(), true,  false },
        { "two discrete channels",  Set::discreteChannels (2), true, Set::discreteChannels (2), true, false },
        { "stereo into 2 discrete", Set::stereo(),        true,  Set::discreteChannels (2), true, false },
    };

    auto p = makeProcessor();

    for (const auto& c : cases)
    {
        juce::AudioProcessor::BusesLayout layout;

        if (c.hasInputBus)
            layout.inputBuses.add (c.input);

        if (c.hasOutputBus)
            layout.outputBuses.add (c.output);

        EXPECT_EQ (p->isBusesLayoutSupported (layout), c.accepted) << c.name;
    }
}

//==============================================================================
namespace
{
    struct ListenerProbe final : juce::AudioProcessorValueTreeState::Listener
    {
        void parameterChanged (const juce::String&, float) override
        {
            calledOn = std::this_thread::get_id();
        }

        std::thread::id calledOn;
    };
}

TEST (Processor, ParameterChangeOnAnyThreadRefreshesAllStoredAmounts)
{
    for (const auto& id : parameterIDs())
    {
        auto p = makeProcessor();
        ListenerProbe probe;
        p->valueTreeState.addParameterListener (id, &probe);

        // Values the stored amounts do not hold yet, so a refresh is visible.
        p->valueTreeState.getParameter (lowCleanID)->setValue (0.11f);
        p->valueTreeState.getParameter (midCleanID)->setValue (0.22f);
        p->valueTreeState.getParameter (highCleanID)->setValue (0.33f);
        p->valueTreeState.getParameter (mixID)->setValue (0.44f);

        std::thread::id setter;
        std::array<float, 4> storedAfter {};

        std::thread worker ([&]
        {
            setter = std::this_thread::get_id();
            setValue (*p, id, 77.0f);

            for (int i = 0; i < 4; ++i)
                storedAfter[(size_t) i] = p->getStoredAmount (i);
        });
        worker.join();

        EXPECT_EQ (probe.calledOn, setter) << id;

        for (size_t i = 0; i < 4; ++i)
            EXPECT_EQ (storedAfter[i], value (*p, parameterIDs()[i])) << id << " amount " << i;

        p->valueTreeState.removeParameterListener (id, &probe);
    }
}

namespace
{
    /** The framework's message thread moved to a thread of the test's own that dispatches until
        told to stop, as a plug-in's own message thread does in a host without a run loop. */
    class DispatchingThread
    {
    public:
        DispatchingThread()
        {
            thread = std::thread ([this]
            {
                juce::MessageManager::getInstance()->setCurrentThreadAsMessageThread();
                ready.signal();

                while (! stop.load())
                    if (! FrameworkCompat::dispatchNextMessage())
                        std::this_thread::sleep_for (std::chrono::milliseconds (1));
            });

            ready.wait();
        }

        ~DispatchingThread()
        {
            stopDispatching();
            juce::MessageManager::getInstance()->setCurrentThreadAsMessageThread();
        }

        /** Ends the thread; it stays the message thread, one that never comes round again. */
        void stopDispatching()
        {
            stop = true;

            if (thread.joinable())
                thread.join();
        }

        /** Returns once the message thread has run every message posted before. */
        static void catchUp()
        {
            juce::WaitableEvent done;
            juce::MessageManager::callAsync ([&] { done.signal(); });
            done.wait();
        }

    private:
        std::atomic<bool> stop { false };
        juce::WaitableEvent ready;
        std::thread thread;
    };

    /** Whether the parameter tree's timer is still running; the timer is a private base of the tree. */
    bool treeTimerRuns (KTSorvaneAudioProcessor& p)
    {
        return ((juce::Timer&) p.valueTreeState).isTimerRunning();
    }
}

// Hosts create instances on the framework's message thread or, when they give the plug-in no run
// loop of their own, on a thread of theirs beside the plug-in's message thread. Either way the
// parameter tree's timer is stopped once the message thread has come round, so that no callback
// of it can run on a destroyed instance, and destroying the instance on any other thread, even
// with the message thread busy or never coming round, has nothing to wait for.
TEST (Processor, TheParameterTreesTimerIsStoppedOnceTheMessageThreadComesRound)
{
    for (const auto createdOnTheMessageThread : { true, false })
    {
        const auto name = createdOnTheMessageThread ? "created on the message thread" : "created beside it";
        std::unique_ptr<DispatchingThread> messageThread;

        if (! createdOnTheMessageThread)
            messageThread = std::make_unique<DispatchingThread>();

        auto p = makeProcessor();
        setValue (*p, lowCleanID, 40.0f);

        if (messageThread != nullptr)
            DispatchingThread::catchUp();

        EXPECT_FALSE (treeTimerRuns (*p)) << name;

        // Destroyed on a thread that is not the message thread.
        const auto start = juce::Time::getMillisecondCounterHiRes();
        std::thread ([&] { p.reset(); }).join();
        std::printf ("Processor %s, destroyed on another thread: %.2f ms\n", name,
                     juce::Time::getMillisecondCounterHiRes() - start);
    }
}

// Destroyed before the message thread has come round to stop the parameter tree's timer, an
// instance waits until the message thread has finished what it was running, in case that was
// the timer's callback; with no message thread coming round, it goes ahead after a bounded wait.
TEST (Processor, DestructionBeforeTheMessageThreadComesRoundWaitsForIt)
{
    using namespace std::chrono_literals;
    DispatchingThread messageThread;
    std::atomic<bool> started { false }, finished { false };

    for (int i = 0; i < 3; ++i)
    {
        started = false;
        finished = false;
        juce::MessageManager::callAsync ([&] { started = true; std::this_thread::sleep_for (200ms); finished = true; });

        while (! started.load())
            std::this_thread::sleep_for (1ms);

        auto p = makeProcessor();
        setValue (*p, lowCleanID, 10.0f * (float) i);
        p.reset();
        EXPECT_TRUE (finished.load()) << "destroyed while the message thread was still running a message";
    }

    messageThread.stopDispatching();

    // The message thread has gone: destruction must still come to an end.
    const auto start = juce::Time::getMillisecondCounterHiRes();
    makeProcessor().reset();
    std::printf ("Processor destroyed with a message thread that never comes round: %.2f ms\n",
                 juce::Time::getMillisecondCounterHiRes() - start);
}
