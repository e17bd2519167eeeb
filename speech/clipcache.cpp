/*
 * A small store of clips under one mutex: Reserve marks a key as in work, Put fills it in, and
 * Find copies the clip out.
 */
#include "clipcache.h"

#include <algorithm>
#include <utility>

bool ClipCache::Reserve(const Key& key)
{
    const std::lock_guard lock(m);
    if (std::any_of(entries.begin(), entries.end(), [&](const Entry& e) { return e.key == key; }))
        return false;
    entries.push_back({key, std::nullopt});
    while (entries.size() > capacity)
        entries.pop_front();
    return true;
}

void ClipCache::Put(const Key& key, SpeechClip clip)
{
    const std::lock_guard lock(m);
    const auto at =
        std::find_if(entries.begin(), entries.end(), [&](const Entry& e) { return e.key == key; });
    // The reserved entry is replaced and moves to the newest end; one already dropped for capacity
    // is simply added again.
    if (at != entries.end())
        entries.erase(at);
    entries.push_back({key, std::move(clip)});
    while (entries.size() > capacity)
        entries.pop_front();
}

std::optional<SpeechClip> ClipCache::Find(const Key& key) const
{
    const std::lock_guard lock(m);
    for (const Entry& e : entries)
        if (e.key == key)
            return e.clip;
    return std::nullopt;
}
