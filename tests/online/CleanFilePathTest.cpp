/*
 * Runs cleanFilePath over a table of paths and compares each result with the expected text. In the
 * rows, back slashes become forward ones, and a path starting with a capital C: and a back slash
 * also loses that drive wherever the pair occurs. A path without back slashes comes back
 * unchanged.
 */
#include "online/CleanFilePath.h"

#include <gtest/gtest.h>

TEST(CleanFilePath, HostileAndForeignPaths)
{
    struct Case
    {
        const char* in;
        const char* out;
        const char* label;
    };
    const Case cases[] = {
        {"", "", "empty"},
        {"/home/u/loop one.wav", "/home/u/loop one.wav", "already native"},
        {"C:/Users/u/a.wav", "C:/Users/u/a.wav", "a drive without back slashes is left alone"},
        {"C:\\Users\\u\\a.wav", "/Users/u/a.wav", "drive and back slashes"},
        {"D:\\Samples\\a.wav", "D:/Samples/a.wav", "another drive keeps its letter"},
        {"c:\\x\\a.wav", "c:/x/a.wav", "the drive test is case-sensitive"},
        {"C:\\a\\C:\\b", "/a//b", "every drive-and-separator pair goes"},
        {"x\\C:\\y", "x/C:/y", "only a path starting with the drive loses it"},
        {"\\\\server\\share\\a.wav", "//server/share/a.wav", "network share"},
        {"a\\..\\..\\etc\\passwd", "a/../../etc/passwd", "dots are not resolved here"},
        {"C:", "C:", "a bare drive"},
        {"C:\\", "/", "the drive's root"},
        {"\\", "/", "a lone back slash"},
        {"Samples\\Dr\xc3\xbcms\\k\xc3\xa9 1.wav", "Samples/Dr\xc3\xbcms/k\xc3\xa9 1.wav", "non-ASCII names"},
    };
    // The plain char constructor of juce::String expects ASCII, so the non-ASCII row needs
    // fromUTF8 on both sides.
    for (const auto& c : cases)
        EXPECT_EQ(cleanFilePath(juce::String::fromUTF8(c.in)), juce::String::fromUTF8(c.out)) << c.label;
}
