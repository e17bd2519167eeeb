/*
 * Hands captured audio to one engine, holds it back while the program's own output is active, and
 * sets how promptly pieces arrive. Start subscribes to the shared AudioInput and Stop ends that;
 * WantSoon may change the latency in between from another thread, so the state they share is
 * atomic.
 */
#include "microphonefeed.h"

#include "audiooutput.h"

#include <chrono>

MicrophoneFeed::MicrophoneFeed(Feed feed, std::function<void()> ownVoice)
    : feed(std::move(feed)), ownVoice(std::move(ownVoice))
{
}

MicrophoneFeed::~MicrophoneFeed()
{
    Stop();
}

bool MicrophoneFeed::AnswerMayFollow()
{
    return AudioOutput::shared().WasActiveWithin(std::chrono::milliseconds(kAnswerWindowMs));
}

void MicrophoneFeed::Start(const QString& device)
{
    if (subscription >= 0)
        return;
    AudioInput::shared().SetDevice(device);
    const bool wanted = soon;
    subscription = AudioInput::shared().Subscribe(
        [this](const qint16* s, std::size_t n) {
            if (AudioOutput::shared().IsActive()) {
                // The exchange is false only for the first piece of a muted stretch, so ownVoice
                // runs once for it.
                if (!mutedByOutput.exchange(true))
                    ownVoice();
                return;
            }
            mutedByOutput = false;
            feed(s, n);
        },
        LatencyMs(wanted));
    // The engine may have changed its wish while the subscription was made.
    if (soon != wanted)
        AudioInput::shared().SetLatency(subscription, LatencyMs(soon));
}

void MicrophoneFeed::Stop()
{
    // Taking the id and clearing it in one step keeps two overlapping calls from unsubscribing
    // twice.
    const int id = subscription.exchange(-1);
    if (id >= 0)
        AudioInput::shared().Unsubscribe(id);
}

void MicrophoneFeed::WantSoon(bool wanted)
{
    if (soon.exchange(wanted) == wanted)
        return;
    const int id = subscription;
    if (id >= 0)
        AudioInput::shared().SetLatency(id, LatencyMs(wanted));
}
