#include "framework/StateFiles.h"

#include <cctype>
#include <cstring>
#include <string>
#include <vector>

#if JUCE_LINUX || JUCE_MAC || JUCE_BSD
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace
{
constexpr int maxNameLength = 200;

// The path with "." and ".." resolved lexically ("/a/b/.." is "/a"), so no spelling of a path can
// look like it is inside a folder while it is not.
juce::StringArray normalisedComponents(const juce::File& file)
{
    juce::StringArray parts;
    parts.addTokens(file.getFullPathName(), juce::File::getSeparatorString(), {});

    juce::StringArray result;
    for (const auto& part : parts)
    {
        if (part.isEmpty() || part == ".")
            continue;
        if (part == "..")
        {
            if (!result.isEmpty())
                result.remove(result.size() - 1);
            continue;
        }
        result.add(part);
    }
    return result;
}

// Skips from `i` past the first occurrence of `terminator`; false when there is none.
bool skipPast(const std::string& text, size_t& i, const char* terminator)
{
    const auto found = text.find(terminator, i);
    if (found == std::string::npos)
        return false;
    i = found + std::strlen(terminator);
    return true;
}

bool isXmlSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// Whether an entity reference JUCE's writer makes starts at text[i] (an '&'): the five named ones
// and numeric ones. JUCE's parser reads any other as the name of an entity to expand and parses
// what it expands to as elements, which a few such references in a row make take seconds.
bool isPlainEntityAt(const std::string& text, size_t i)
{
    for (const char* named : {"&amp;", "&lt;", "&gt;", "&quot;", "&apos;"})
        if (text.compare(i, std::strlen(named), named) == 0)
            return true;
    size_t j = i + 1;
    if (j >= text.size() || text[j] != '#')
        return false;
    ++j;
    const bool hex = j < text.size() && (text[j] == 'x' || text[j] == 'X');
    if (hex)
        ++j;
    const size_t digitsStart = j;
    while (j < text.size() && j - digitsStart < 8 && (std::isdigit((unsigned char) text[j]) || (hex && std::isxdigit((unsigned char) text[j]))))
        ++j;
    return j > digitsStart && j < text.size() && text[j] == ';';
}

// The characters of element and attribute names (ASCII only: our files never use others).
bool isXmlNameChar(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-' || c == ':' || c == '.';
}

// Checks the element structure of an XML text (UTF-8) before the parser sees it: one root element,
// every element closed by a tag of its own name, nothing but layout outside the root, nesting not
// deeper than maxXmlDepth, nothing cut inside a tag, comment or section, processing instructions
// only before the root, names of name characters, tags of nothing but quoted attributes and no
// entity references but JUCE's own. (The
// parser itself accepts mismatched closing tags and ignores what
// follows the root, so a damaged file could pass it.) Attribute values may hold ">" and "/", so
// quotes are followed.
bool hasSoundStructure(const std::string& text)
{
    std::vector<std::string> open;
    bool rootSeen = false;
    const size_t length = text.size();

    for (size_t i = 0; i < length;)
    {
        if (text[i] != '<')
        {
            if (open.empty() && !isXmlSpace(text[i]))
                return false;
            if (text[i] == '&' && !isPlainEntityAt(text, i))
                return false;
            ++i;
            continue;
        }

        const char next = i + 1 < length ? text[i + 1] : 0;
        if (next == '!')
        {
            bool found = false;
            if (text.compare(i, 4, "<!--") == 0)
                found = skipPast(text, i, "-->");
            else if (!open.empty() && text.compare(i, 9, "<![CDATA[") == 0)
                found = skipPast(text, i, "]]>");
            if (!found)
                return false;
            continue;
        }
        if (next == '?')
        {
            // Processing instructions only before the root: inside an element the parser steps
            // back over one followed by text and never moves on, and after the root nothing but
            // layout and comments belongs.
            if (rootSeen || !skipPast(text, i, "?>"))
                return false;
            continue;
        }

        // Names and attributes as JUCE's parser reads them: anything else inside a tag makes it
        // stop with an error and read what follows as the element's content, where a
        // processing instruction then takes it seconds to step over.
        const bool closing = (next == '/');
        size_t nameStart = i + (closing ? 2 : 1), nameEnd = nameStart;
        while (nameEnd < length && isXmlNameChar(text[nameEnd]))
            ++nameEnd;
        if (nameEnd == nameStart)
            return false;
        const auto name = text.substr(nameStart, nameEnd - nameStart);

        size_t j = nameEnd;
        bool selfClosing = false;
        for (;;)
        {
            while (j < length && isXmlSpace(text[j]))
                ++j;
            if (j >= length)
                return false;
            if (text[j] == '>')
                break;
            if (!closing && text[j] == '/' && j + 1 < length && text[j + 1] == '>')
            {
                selfClosing = true;
                ++j;
                break;
            }
            if (closing || !isXmlNameChar(text[j]))
                return false;
            while (j < length && isXmlNameChar(text[j]))
                ++j;
            while (j < length && isXmlSpace(text[j]))
                ++j;
            if (j >= length || text[j] != '=')
                return false;
            ++j;
            while (j < length && isXmlSpace(text[j]))
                ++j;
            if (j >= length || (text[j] != '"' && text[j] != '\''))
                return false;
            const auto endQuote = text.find(text[j], j + 1);
            if (endQuote == std::string::npos)
                return false;
            for (auto amp = text.find('&', j + 1); amp < endQuote; amp = text.find('&', amp + 1))
                if (!isPlainEntityAt(text, amp))
                    return false;
            j = endQuote + 1;
        }
        i = j + 1;

        if (closing)
        {
            if (open.empty() || open.back() != name)
                return false;
            open.pop_back();
            continue;
        }

        if (open.empty())
        {
            if (rootSeen)
                return false;
            rootSeen = true;
        }
        if ((int) open.size() + 1 > StateFiles::maxXmlDepth)
            return false;
        if (!selfClosing)
            open.push_back(name);
    }
    return rootSeen && open.empty();
}

// Makes `file` (which must not exist yet) empty with mode 0600. JUCE has no way to set a mode and
// creates files with the mask's; the mode is set again after creation because a mask can only
// take bits away.
bool createOwnerOnly(const juce::File& file)
{
#if JUCE_LINUX || JUCE_MAC || JUCE_BSD
    const int fd = ::open(file.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    const bool ok = ::fchmod(fd, 0600) == 0;
    ::close(fd);
    return ok;
#else
    return file.create().wasOk();
#endif
}

juce::ValueTree treeFromXml(const juce::XmlElement& xml, int depth)
{
    if (depth > StateFiles::maxXmlDepth || xml.isTextElement() || !juce::XmlElement::isValidXmlName(xml.getTagName()))
        return {};

    juce::ValueTree tree{juce::Identifier(xml.getTagName())};
    for (int i = 0; i < xml.getNumAttributes(); ++i)
    {
        const auto name = xml.getAttributeName(i);
        const auto value = xml.getAttributeValue(i);

        // juce::ValueTree writes binary properties as base64 under a "base64:" prefix.
        if (name.startsWith("base64:") && name.length() > 7)
        {
            juce::MemoryBlock block;
            if (block.fromBase64Encoding(value))
            {
                tree.setProperty(juce::Identifier(name.substring(7)), block, nullptr);
                continue;
            }
        }
        tree.setProperty(juce::Identifier(name), value, nullptr);
    }

    for (auto* child : xml.getChildIterator())
    {
        if (child->isTextElement())
        {
            // Layout whitespace is fine; text content is not part of any tree.
            if (child->getText().trim().isNotEmpty())
                return {};
            continue;
        }

        auto childTree = treeFromXml(*child, depth + 1);
        if (!childTree.isValid())
            return {};
        tree.appendChild(childTree, nullptr);
    }
    return tree;
}

bool namesAreXmlSafe(const juce::ValueTree& tree, int depth)
{
    if (depth > StateFiles::maxXmlDepth || !juce::XmlElement::isValidXmlName(tree.getType().toString()))
        return false;

    for (int i = 0; i < tree.getNumProperties(); ++i)
    {
        const auto name = tree.getPropertyName(i).toString();
        if (!juce::XmlElement::isValidXmlName(name) || name.startsWith("base64:"))
            return false;
    }

    for (const auto& child : tree)
        if (!namesAreXmlSafe(child, depth + 1))
            return false;
    return true;
}
} // namespace

namespace StateFiles
{
//==================================================================================================
bool writeAtomically(const juce::File& target, const void* data, size_t numBytes, Readers readers)
{
    if (target == juce::File() || target.isDirectory() || (data == nullptr && numBytes > 0))
        return false;

    const auto folder = target.getParentDirectory();
    if (!folder.isDirectory() && !folder.createDirectory().wasOk())
        return false;

    // Beside the target, so the rename below stays on one file system and replaces it in one step.
    juce::TemporaryFile temporary(target, juce::TemporaryFile::useHiddenFile);
    if (readers == Readers::ownerOnly && !createOwnerOnly(temporary.getFile()))
        return false;
    {
        // Opens the empty file made above (writing from its start) or makes it with the mask's mode.
        juce::FileOutputStream out(temporary.getFile());
        if (!out.openedOk())
            return false;
        if (numBytes > 0 && !out.write(data, numBytes))
            return false;
        out.flush();
        if (!out.getStatus().wasOk())
            return false;
    }

    if (!temporary.getFile().existsAsFile() || temporary.getFile().getSize() != (juce::int64) numBytes)
        return false;
    return temporary.overwriteTargetFileWithTemporary();
}

bool writeAtomically(const juce::File& target, const juce::MemoryBlock& data, Readers readers)
{
    return writeAtomically(target, data.getData(), data.getSize(), readers);
}

bool writeTextAtomically(const juce::File& target, const juce::String& text, Readers readers)
{
    const auto utf8 = text.toUTF8();
    return writeAtomically(target, utf8.getAddress(), utf8.sizeInBytes() - 1, readers);
}

//==================================================================================================
std::optional<juce::MemoryBlock> readFile(const juce::File& file, juce::int64 maxBytes)
{
    if (!file.existsAsFile())
        return std::nullopt;

    const auto size = file.getSize();
    if (size < 0 || size > maxBytes)
        return std::nullopt;

    juce::FileInputStream in(file);
    if (!in.openedOk())
        return std::nullopt;

    juce::MemoryBlock block;
    // One byte more than expected tells a file that grew since its size was read.
    const auto numRead = in.readIntoMemoryBlock(block, (ssize_t) size + 1);
    if ((juce::int64) numRead != size || (juce::int64) block.getSize() != size)
        return std::nullopt;
    return block;
}

std::unique_ptr<juce::XmlElement> parseXml(const juce::String& text)
{
    if (text.trim().isEmpty())
        return nullptr;

    // Our files never carry a document type; one could make the parser read other files or expand
    // entities without bound.
    if (text.containsIgnoreCase("<!DOCTYPE") || text.containsIgnoreCase("<!ENTITY"))
        return nullptr;

    if (!hasSoundStructure(text.toStdString()))
        return nullptr;

    juce::XmlDocument document(text);
    auto element = document.getDocumentElement(false);
    if (element == nullptr || document.getLastParseError().isNotEmpty())
        return nullptr;
    return element;
}

std::unique_ptr<juce::XmlElement> readXmlFile(const juce::File& file)
{
    const auto bytes = readFile(file);
    if (!bytes || bytes->isEmpty())
        return nullptr;

    auto* start = static_cast<const char*>(bytes->getData());
    auto size = bytes->getSize();
    if (size >= 3 && (juce::uint8) start[0] == 0xef && (juce::uint8) start[1] == 0xbb && (juce::uint8) start[2] == 0xbf)
    {
        start += 3;
        size -= 3;
    }

    if (size > (size_t) std::numeric_limits<int>::max() || !isStrictUtf8(start, size))
        return nullptr;

    return parseXml(juce::String::fromUTF8(start, (int) size));
}

bool isStrictUtf8(const char* bytes, size_t numBytes)
{
    const auto* p = reinterpret_cast<const unsigned char*>(bytes);
    for (size_t i = 0; i < numBytes;)
    {
        const unsigned c = p[i];
        if (c == 0)
            return false;
        if (c < 0x80)
        {
            ++i;
            continue;
        }
        size_t length = 0;
        unsigned low = 0x80, high = 0xbf; // the range of the second byte
        if (c >= 0xc2 && c <= 0xdf)
            length = 2;
        else if (c >= 0xe0 && c <= 0xef)
        {
            length = 3;
            if (c == 0xe0)
                low = 0xa0;
            else if (c == 0xed)
                high = 0x9f;
        }
        else if (c >= 0xf0 && c <= 0xf4)
        {
            length = 4;
            if (c == 0xf0)
                low = 0x90;
            else if (c == 0xf4)
                high = 0x8f;
        }
        else
            return false;
        if (numBytes - i < length || p[i + 1] < low || p[i + 1] > high)
            return false;
        for (size_t k = 2; k < length; ++k)
            if (p[i + k] < 0x80 || p[i + k] > 0xbf)
                return false;
        i += length;
    }
    return true;
}

juce::ValueTree fromXml(const juce::XmlElement& xml)
{
    return treeFromXml(xml, 0);
}

std::unique_ptr<juce::XmlElement> toXml(const juce::ValueTree& tree)
{
    if (!tree.isValid() || !hasXmlSafeNames(tree))
        return nullptr;
    return tree.createXml();
}

bool hasXmlSafeNames(const juce::ValueTree& tree)
{
    return tree.isValid() && namesAreXmlSafe(tree, 0);
}

//==================================================================================================
bool isSafeFileName(const juce::String& name)
{
    if (name.isEmpty() || name.length() > maxNameLength || name == "." || name == "..")
        return false;
    if (name.startsWithChar('.') || name.startsWithChar('~') || name != name.trim())
        return false;
    if (name.containsAnyOf("/\\:"))
        return false;

    for (auto p = name.getCharPointer(); !p.isEmpty(); ++p)
        if (*p < 0x20 || *p == 0x7f)
            return false;
    return true;
}

juce::String reduceToFileName(const juce::String& text, const juce::String& alsoAllowed)
{
    juce::String result;
    for (auto p = text.getCharPointer(); !p.isEmpty(); ++p)
    {
        const auto c = *p;
        const bool asciiLetterOrDigit = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
        if (asciiLetterOrDigit || (c < 0x80 && alsoAllowed.containsChar(c)))
            result += juce::String::charToString(c);
    }

    // A leading dot would hide the file (and ".." must never come out).
    while (result.startsWithChar('.') || result.startsWithChar(' '))
        result = result.substring(1);
    return result.substring(0, maxNameLength).trimEnd();
}

bool isInside(const juce::File& file, const juce::File& folder)
{
    if (file == juce::File() || folder == juce::File())
        return false;

    const auto inner = normalisedComponents(file);
    const auto outer = normalisedComponents(folder);
    if (inner.size() <= outer.size())
        return false;

    for (int i = 0; i < outer.size(); ++i)
        if (inner[i] != outer[i])
            return false;
    return true;
}
} // namespace StateFiles
