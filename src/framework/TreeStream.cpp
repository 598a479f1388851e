/*
 * Turns a juce::ValueTree into bytes with JUCE's own writer, and bytes back into a tree with a
 * strict parser of the same format. Reading moves one cursor forward: a node's type name, its
 * counted properties, then its counted children, each read by the same method one level deeper.
 * Every advance goes through take(), which keeps the cursor and the number of bytes left in step.
 * A failure at any depth passes up as an invalid tree or false, and what was built so far is
 * dropped.
 */
#include "framework/TreeStream.h"

#include "framework/StateFiles.h"

#include <cmath>
#include <cstring>

namespace
{
// The markers juce::var writes before each value.
enum Marker : juce::uint8
{
    markerInt = 1,
    markerBoolTrue = 2,
    markerBoolFalse = 3,
    markerDouble = 4,
    markerString = 5,
    markerInt64 = 6,
    markerArray = 7,
    markerBinary = 8,
    markerUndefined = 9
};

// A cursor over bytes it does not own, so the block must outlive the reader. A failed read may
// leave the cursor part-way through a value; parsing cannot go on from there.
class StrictReader
{
public:
    StrictReader(const juce::uint8* start, size_t size) : data(start), remaining(size) {}

    juce::ValueTree readTree(int depth)
    {
        // The root is at depth 0, and child nodes, property values and array items each count one
        // deeper. Depth 128 is still read and 129 fails, which bounds the recursion and so the
        // stack.
        if (depth > TreeStream::maxDepth)
            return {};

        juce::String type;
        // An Identifier cannot be made from empty text, so the type is tested before the node is
        // built.
        if (!readString(type) || type.isEmpty())
            return {};

        juce::ValueTree tree{juce::Identifier(type)};

        int numProperties = 0;
        if (!readCount(numProperties))
            return {};

        for (int i = 0; i < numProperties; ++i)
        {
            juce::String name;
            juce::var value;
            if (!readString(name) || name.isEmpty() || !readVar(value, depth + 1))
                return {};
            // A name that occurs twice leaves one property, holding the later value.
            tree.setProperty(juce::Identifier(name), value, nullptr);
        }

        int numChildren = 0;
        if (!readCount(numChildren))
            return {};

        for (int i = 0; i < numChildren; ++i)
        {
            auto child = readTree(depth + 1);
            if (!child.isValid())
                return {};
            tree.appendChild(child, nullptr);
        }
        return tree;
    }

    bool isAtEnd() const noexcept { return remaining == 0; }

private:
    bool take(size_t numBytes, const juce::uint8*& where)
    {
        // Compared before anything moves, so `remaining` cannot wrap below zero; on failure the
        // cursor and `where` are unchanged.
        if (numBytes > remaining)
            return false;
        where = data;
        data += numBytes;
        remaining -= numBytes;
        return true;
    }

    bool readByte(juce::uint8& byte)
    {
        const juce::uint8* where = nullptr;
        if (!take(1, where))
            return false;
        byte = *where;
        return true;
    }

    // juce::OutputStream::writeCompressedInt: a size byte (byte count, sign in the top bit), then
    // that many little-endian bytes.
    bool readCompressedInt(int& value)
    {
        juce::uint8 sizeByte = 0;
        if (!readByte(sizeByte))
            return false;

        // The bytes 82 2C 01 mean two value bytes and a negative sign: the loop builds 0x012C,
        // which is 300, and the result is -300. A size byte of 0 is the value 0 with nothing after
        // it.
        const int numBytes = sizeByte & 0x7f;
        if (numBytes > 4)
            return false;

        const juce::uint8* bytes = nullptr;
        if (!take((size_t) numBytes, bytes))
            return false;

        juce::uint32 magnitude = 0;
        for (int i = numBytes; --i >= 0;)
            magnitude = (magnitude << 8) | bytes[i];

        // Keeps the cast and the negation below within the range of int.
        if (magnitude > (juce::uint32) std::numeric_limits<int>::max())
            return false;
        value = (sizeByte & 0x80) != 0 ? -(int) magnitude : (int) magnitude;
        return true;
    }

    // A count of things that each take at least one more byte: never more than the bytes left, so a
    // corrupt count cannot make anyone allocate for it.
    bool readCount(int& count)
    {
        return readCompressedInt(count) && count >= 0 && (size_t) count <= remaining;
    }

    bool readString(juce::String& text)
    {
        // The search ends with the block, so text without a terminator is refused and not read
        // past the end.
        const auto* terminator = static_cast<const juce::uint8*>(std::memchr(data, 0, remaining));
        if (terminator == nullptr)
            return false;
        return readUtf8(text, (size_t) (terminator - data), 1);
    }

    // `length` bytes of strict UTF-8 followed by `skipAfter` bytes (the terminator). JUCE's own
    // check lets overlong forms and surrogates through, and the string made of them is not what
    // the bytes said.
    bool readUtf8(juce::String& text, size_t length, size_t skipAfter)
    {
        const auto* chars = reinterpret_cast<const char*>(data);
        if (length > (size_t) std::numeric_limits<int>::max() || !StateFiles::isStrictUtf8(chars, length))
            return false;
        text = juce::String::fromUTF8(chars, (int) length);
        const juce::uint8* unused = nullptr;
        // Both callers have found the terminator within the bytes left before they call, which is
        // what permits reading `length` bytes ahead of this take.
        return take(length + skipAfter, unused);
    }

    bool readVar(juce::var& value, int depth)
    {
        if (depth > TreeStream::maxDepth)
            return false;

        int numBytes = 0;
        if (!readCompressedInt(numBytes) || numBytes < 0 || (size_t) numBytes > remaining)
            return false;
        // A length of 0 is a void value, which has no marker byte at all.
        if (numBytes == 0)
        {
            value = juce::var();
            return true;
        }

        // Taken before the marker is read, because the announced length includes it: an int
        // announces 5, one marker byte and four of body.
        const size_t before = remaining;
        const size_t bodySize = (size_t) numBytes - 1;
        juce::uint8 marker = 0;
        readByte(marker);

        const juce::uint8* body = nullptr;
        switch (marker)
        {
            case markerInt:
                if (bodySize != 4 || !take(4, body))
                    return false;
                value = (int) juce::ByteOrder::littleEndianInt(body);
                break;

            case markerInt64:
                if (bodySize != 8 || !take(8, body))
                    return false;
                value = (juce::int64) juce::ByteOrder::littleEndianInt64(body);
                break;

            case markerDouble:
            {
                if (bodySize != 8 || !take(8, body))
                    return false;
                const auto bits = juce::ByteOrder::littleEndianInt64(body);
                double number = 0.0;
                std::memcpy(&number, &bits, sizeof(number));
                // Nothing this framework saves is ever non-finite; such a value only comes from damage.
                if (!std::isfinite(number))
                    return false;
                value = number;
                break;
            }

            case markerBoolTrue:
            case markerBoolFalse:
                if (bodySize != 0)
                    return false;
                value = (marker == markerBoolTrue);
                break;

            case markerUndefined:
                if (bodySize != 0)
                    return false;
                value = juce::var::undefined();
                break;

            // For "ab" the body is 61 62 00, so bodySize is 3: the last byte must be zero and the
            // two before it must not be.
            case markerString:
            {
                // The text, then its terminator, and nothing else.
                if (bodySize == 0 || data[bodySize - 1] != 0 || std::memchr(data, 0, bodySize - 1) != nullptr)
                    return false;
                juce::String text;
                if (!readUtf8(text, bodySize - 1, 1))
                    return false;
                value = text;
                break;
            }

            case markerBinary:
            {
                if (!take(bodySize, body))
                    return false;
                value = juce::MemoryBlock(body, bodySize);
                break;
            }

            case markerArray:
            {
                int count = 0;
                // While the items are read only the block's end limits them. An array whose items
                // run past its own length, or stop short of it, is caught by the check after the
                // switch.
                if (!readCount(count))
                    return false;
                juce::Array<juce::var> items;
                for (int i = 0; i < count; ++i)
                {
                    juce::var item;
                    if (!readVar(item, depth + 1))
                        return false;
                    items.add(item);
                }
                value = items;
                break;
            }

            default:
                return false;
        }

        // The value must have used exactly the length it announced.
        return before - remaining == (size_t) numBytes;
    }

    const juce::uint8* data;
    size_t remaining;
};
} // namespace

namespace TreeStream
{
juce::MemoryBlock write(const juce::ValueTree& tree)
{
    juce::MemoryBlock block;
    if (tree.isValid())
    {
        // The inner scope matters: the stream trims the block to the bytes written when it is
        // destroyed, which has to happen before the block is returned. An invalid tree skips this
        // and gives an empty block, which read() turns back into an invalid tree.
        juce::MemoryOutputStream out(block, false);
        tree.writeToStream(out);
    }
    return block;
}

juce::ValueTree read(const void* data, size_t numBytes)
{
    if (data == nullptr || numBytes == 0)
        return {};

    StrictReader reader(static_cast<const juce::uint8*>(data), numBytes);
    auto tree = reader.readTree(0);
    // Bytes left over after a complete tree make the whole block invalid.
    if (!tree.isValid() || !reader.isAtEnd())
        return {};
    return tree;
}
} // namespace TreeStream
