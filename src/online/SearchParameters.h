#pragma once

#include <juce_core/juce_core.h>

// The kind of a web search.
enum SearchType
{
    SEARCH_AUDIO = 0,
    SEARCH_AUDIO_PACKS = 1,
    SEARCH_PRESETS = 2,
    SEARCH_PRESET_PACKS = 3
};

// One search of the web service, as the browser builds it and the search operations send it. The
// client keeps the last one it ran. Copying and assigning carry every field (artist id and clip
// type included), so a remembered search is the search that was sent. Plain value; the message
// thread writes and reads a client's last search.
struct SearchParameters
{
    juce::String searchText;
    juce::String productName;
    juce::String artistName;
    int artistId = -1;
    juce::String genre;
    juce::String packName;
    int packId = -1;
    double bpmLow = 0.0;
    double bpmHigh = 0.0;
    juce::String clipType;
    bool searchOnline = true;
    bool searchLocal = true;
    bool ownedOnly = false;
    int page = 1;
    int lastPage = 1;
    int searchType = SEARCH_AUDIO;

    void reset() { *this = SearchParameters(); }
};
