#pragma once

#include "speechclip.h"

#include <QString>

#include <cstddef>
#include <deque>
#include <mutex>
#include <optional>

// Renderings of texts likely to be said soon, made ahead so that saying one starts without
// the rendering. Keyed by all that shapes the sound, so a change of voice or rate never
// plays a stale clip; holds the few most recent. Safe to use from several threads.
class ClipCache
{
public:
    struct Key
    {
        QString text;
        int voice = 0;
        double stretch = 1.0;
        bool operator==(const Key&) const = default;
    };

    explicit ClipCache(std::size_t capacity = 4) : capacity(capacity) {}

    // Claims a key for rendering: false when it is held or being rendered already.
    bool Reserve(const Key& key);
    // Stores the rendering of a key, dropping the oldest beyond the capacity.
    void Put(const Key& key, SpeechClip clip);
    std::optional<SpeechClip> Find(const Key& key) const;

private:
    struct Entry
    {
        Key key;
        std::optional<SpeechClip> clip; // none while it is rendered
    };
    mutable std::mutex m;
    std::size_t capacity;
    std::deque<Entry> entries; // oldest first
};
