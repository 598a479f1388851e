#pragma once

#include <juce_core/juce_core.h>

// The base address of the maker's web service, ending in "/"; every endpoint path is appended to
// it. Settable so that tests can point the program at a service of their own on 127.0.0.1.
// Any thread; the address is copied under a lock.
juce::String getWebServiceBase();
// An address without its closing "/" gets one. An empty text restores the product's address.
void setWebServiceBase(juce::String address);

inline constexpr const char* defaultWebServiceBase = "https://api.quenmoor.example/";
