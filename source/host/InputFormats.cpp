#include "InputFormats.h"

#include <sndfile.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>

namespace InputFormats
{
namespace
{
using Kind = Announcement::Kind;

// More chunks than this before the audio is no header a writer makes: it is
// given up on rather than walked chunk by chunk to its end.
constexpr int mostChunks = 10000;

constexpr std::uint32_t lengthNotKnown = 0xffffffffu;

// A writer that sends its audio down a pipe cannot go back to its header,
// and puts a length there that no stream of it will reach: sox writes
// 0x7ffff000 bytes for a WAV, 0x7f000000 for an AIFF, less what rounding
// to whole frames takes off. Lengths of 32 bits this near their end are
// taken for such a stand-in in a stream.
bool looksLikeAStandIn (std::uint64_t audioBytes)
{
    return audioBytes >= 0x7eff0000u;
}

// Fields of the header in its own byte order; none where the bytes run out.
class Fields
{
public:
    Fields (HeaderBytes& headerBytes, bool isBigEndian) : bytes (headerBytes), bigEndian (isBigEndian) {}

    std::optional<std::uint64_t> unsignedAt (juce::int64 offset, std::size_t size) const
    {
        std::array<unsigned char, 8> raw {};

        if (size > raw.size() || ! bytes.copy (offset, raw.data(), size))
            return std::nullopt;

        std::uint64_t value = 0;

        for (std::size_t i = 0; i < size; ++i)
            value |= static_cast<std::uint64_t> (raw[bigEndian ? size - 1 - i : i]) << (8 * i);

        return value;
    }

    std::optional<std::uint32_t> u16 (juce::int64 offset) const { return narrowed (unsignedAt (offset, 2)); }
    std::optional<std::uint32_t> u32 (juce::int64 offset) const { return narrowed (unsignedAt (offset, 4)); }
    std::optional<std::uint64_t> u64 (juce::int64 offset) const { return unsignedAt (offset, 8); }

    bool holds (juce::int64 offset, const char* text) const
    {
        std::string found (std::strlen (text), '\0');
        return bytes.copy (offset, found.data(), found.size()) && found == text;
    }

    bool holdsBytes (juce::int64 offset, const unsigned char* expected, std::size_t size) const
    {
        std::array<unsigned char, 16> found {};
        return size <= found.size() && bytes.copy (offset, found.data(), size) && std::memcmp (found.data(), expected, size) == 0;
    }

    std::optional<std::string> textAt (juce::int64 offset, std::size_t size) const
    {
        std::string text (size, '\0');
        return bytes.copy (offset, text.data(), size) ? std::optional<std::string> (text) : std::nullopt;
    }

    HeaderBytes& bytes;

private:
    static std::optional<std::uint32_t> narrowed (std::optional<std::uint64_t> value)
    {
        return value ? std::optional<std::uint32_t> (static_cast<std::uint32_t> (*value)) : std::nullopt;
    }

    bool bigEndian;
};

// An offset past the chunk that starts at the offset, or none where the
// length makes no offset a file can have.
std::optional<juce::int64> after (juce::int64 offset, std::uint64_t length)
{
    if (length > static_cast<std::uint64_t> (std::numeric_limits<juce::int64>::max() - offset))
        return std::nullopt;

    return offset + static_cast<juce::int64> (length);
}

Announcement announcing (Kind kind, juce::int64 count, juce::int64 audioStart = 0)
{
    return { kind, count, audioStart, false, false };
}

Announcement byteCount (std::uint64_t length, juce::int64 audioStart)
{
    if (length > static_cast<std::uint64_t> (std::numeric_limits<juce::int64>::max()))
        return announcing (Kind::unsaid, 0);

    return announcing (Kind::bytes, static_cast<juce::int64> (length), audioStart);
}

// A 32-bit length field's count.
Announcement byteCountOf32Bits (std::uint32_t length, juce::int64 audioStart)
{
    auto announcement = byteCount (length, audioStart);
    announcement.standIn = looksLikeAStandIn (length);
    return announcement;
}

std::optional<Announcement> faulty (juce::String& fault, const char* why)
{
    fault = why;
    return std::nullopt;
}

// How a format lays out its chunks: an id, then the body's length (in W64
// counting the chunk's own header), and the next chunk where the body ends,
// rounded up to the alignment.
struct ChunkLayout
{
    juce::int64 headerSize;
    juce::int64 lengthOffset;
    std::size_t lengthSize;
    bool lengthCountsTheHeader;
    std::uint64_t alignment;
};

constexpr ChunkLayout riffChunks { 8, 4, 4, false, 2 };
constexpr ChunkLayout w64Chunks { 24, 16, 8, true, 8 };
constexpr ChunkLayout cafChunks { 12, 4, 8, false, 1 };

struct Chunk
{
    juce::int64 start;
    juce::int64 body;
    std::uint64_t length;
};

// Hands the chunks from the position on to the visitor, one by one, until it
// says it is done. False where the bytes run out first, or, with the fault
// said, where the chunks make no sense.
template <typename Visitor>
bool walkChunks (const Fields& fields, juce::int64 position, const ChunkLayout& layout, juce::String& fault, Visitor&& isDone)
{
    for (int chunk = 0; chunk < mostChunks; ++chunk)
    {
        const auto length = fields.unsignedAt (position + layout.lengthOffset, layout.lengthSize);

        if (! length)
            return false;

        const auto header = static_cast<std::uint64_t> (layout.headerSize);

        if (layout.lengthCountsTheHeader && *length < header)
        {
            fault = "a chunk is shorter than its own header";
            return false;
        }

        const Chunk found { position, position + layout.headerSize, layout.lengthCountsTheHeader ? *length - header : *length };

        if (isDone (found))
            return true;

        const auto padding = (layout.alignment - found.length % layout.alignment) % layout.alignment;
        const auto next = found.length <= std::numeric_limits<std::uint64_t>::max() - padding ? after (found.body, found.length + padding)
                                                                                            : std::nullopt;

        if (! next)
        {
            fault = "a chunk is longer than any file";
            return false;
        }

        position = *next;
    }

    fault = "it has too many chunks";
    return false;
}

// WAV (RIFF, and RIFX in big-endian order) and RF64: the data chunk's
// length, which RF64 keeps in its ds64 chunk. A length of all ones is what
// a writer that could not go back to it leaves.
std::optional<Announcement> announceRiff (HeaderBytes& bytes, juce::int64 start, juce::String& fault)
{
    const Fields fields (bytes, Fields (bytes, false).holds (start, "RIFX"));
    const auto isRf64 = fields.holds (start, "RF64");
    std::optional<std::uint64_t> rf64DataLength;
    std::optional<Announcement> announced;

    walkChunks (fields, start + 12, riffChunks, fault, [&] (const Chunk& chunk)
    {
        if (fields.holds (chunk.start, "ds64"))
            return ! (rf64DataLength = fields.u64 (chunk.body + 8));

        if (! fields.holds (chunk.start, "data"))
            return false;

        if (isRf64 && chunk.length == lengthNotKnown)
            announced = rf64DataLength ? std::optional<Announcement> (byteCount (*rf64DataLength, chunk.body))
                                       : faulty (fault, "its ds64 chunk is missing");
        else
            announced = chunk.length == lengthNotKnown ? announcing (Kind::unsaid, 0)
                                                       : byteCountOf32Bits (static_cast<std::uint32_t> (chunk.length), chunk.body);

        return true;
    });

    return announced;
}

constexpr unsigned char w64Riff[16] { 'r', 'i', 'f', 'f', 0x2e, 0x91, 0xcf, 0x11, 0xa5, 0xd6, 0x28, 0xdb, 0x04, 0xc1, 0x00, 0x00 };
constexpr unsigned char w64Data[16] { 'd', 'a', 't', 'a', 0xf3, 0xac, 0xd3, 0x11, 0x8c, 0xd1, 0x00, 0xc0, 0x4f, 0x8e, 0xdb, 0x8a };

// W64: the data chunk's length, less its own 24-byte header.
std::optional<Announcement> announceW64 (HeaderBytes& bytes, juce::int64 start, juce::String& fault)
{
    const Fields fields (bytes, false);
    std::optional<Announcement> announced;

    walkChunks (fields, start + 40, w64Chunks, fault, [&] (const Chunk& chunk)
    {
        if (fields.holdsBytes (chunk.start, w64Data, sizeof (w64Data)))
            announced = byteCount (chunk.length, chunk.body);

        return announced.has_value();
    });

    return announced;
}

// AIFF and AIFF-C: the frames of the COMM chunk. From a stream, libsndfile
// reads the audio from the start of the SSND chunk's body, so that the COMM
// chunk must come first and the SSND chunk's offset be 0.
std::optional<Announcement> announceAiff (HeaderBytes& bytes, juce::int64 start, juce::String& fault)
{
    const Fields fields (bytes, true);
    std::optional<Announcement> announced;
    std::optional<std::uint32_t> audioOffset;
    bool audioFirst = false;

    walkChunks (fields, start + 12, riffChunks, fault, [&] (const Chunk& chunk)
    {
        if (fields.holds (chunk.start, "SSND"))
        {
            audioFirst = ! announced;
            audioOffset = fields.u32 (chunk.body);
        }

        if (fields.holds (chunk.start, "COMM"))
        {
            const auto channels = fields.u16 (chunk.body);
            const auto frames = fields.u32 (chunk.body + 2);
            const auto bitsPerSample = fields.u16 (chunk.body + 6);

            if (! channels || ! frames || ! bitsPerSample)
                return true;

            announced = announcing (Kind::frames, *frames);
            announced->standIn = looksLikeAStandIn (std::uint64_t { *frames } * *channels * ((*bitsPerSample + 7) / 8));
        }

        return announced && audioOffset;
    });

    if (announced)
        announced->readFromAFileOnly = audioFirst || audioOffset.value_or (0) != 0;

    return announced;
}

// AU (.snd, and dns. in little-endian order): the data length, all ones
// where the writer did not know it.
std::optional<Announcement> announceAu (HeaderBytes& bytes, juce::int64 start, juce::String&)
{
    const Fields fields (bytes, Fields (bytes, false).holds (start, ".snd"));
    const auto audioStart = fields.u32 (start + 4);
    const auto length = fields.u32 (start + 8);

    if (! audioStart || ! length)
        return std::nullopt;

    if (*length == lengthNotKnown)
        return announcing (Kind::unsaid, 0);

    return byteCountOf32Bits (*length, start + *audioStart);
}

// CAF: the data chunk's length after its four-byte edit count, all ones
// where the audio runs to the end of the file.
std::optional<Announcement> announceCaf (HeaderBytes& bytes, juce::int64 start, juce::String& fault)
{
    const Fields fields (bytes, true);
    std::optional<Announcement> announced;

    walkChunks (fields, start + 8, cafChunks, fault, [&] (const Chunk& chunk)
    {
        if (! fields.holds (chunk.start, "data"))
            return false;

        if (chunk.length == std::numeric_limits<std::uint64_t>::max())
            announced = announcing (Kind::unsaid, 0);
        else if (chunk.length < 4)
            fault = "its data chunk is shorter than its edit count";
        else
            announced = byteCount (chunk.length - 4, chunk.body + 4);

        return true;
    });

    return announced;
}

// FLAC: the total of samples per channel in STREAMINFO, 0 where the encoder
// did not know it.
std::optional<Announcement> announceFlac (HeaderBytes& bytes, juce::int64 start, juce::String& fault)
{
    const Fields fields (bytes, true);
    const auto blockType = fields.unsignedAt (start + 4, 1);
    const auto total = fields.unsignedAt (start + 21, 5);

    if (! blockType || ! total)
        return std::nullopt;

    if ((*blockType & 0x7fu) != 0)
        return faulty (fault, "its first metadata block is not STREAMINFO");

    const auto frames = static_cast<juce::int64> (*total & 0xfffffffffu);
    return frames == 0 ? announcing (Kind::unsaid, 0) : announcing (Kind::frames, frames);
}

// Ogg says its length in its last page, which libsndfile finds when it
// opens a file.
std::optional<Announcement> announceOgg (HeaderBytes&, juce::int64, juce::String&)
{
    return announcing (Kind::counted, 0);
}

// An MPEG audio frame header: 11 bits of sync, a version, a layer, a
// bit rate and a sample rate that exist.
struct MpegFrame
{
    bool isMpeg1;
    bool isLayer3;
    bool isMono;
    bool hasChecksum;
};

std::optional<MpegFrame> mpegFrameAt (const Fields& fields, juce::int64 offset)
{
    const auto header = fields.u32 (offset);

    if (! header || (*header >> 21) != 0x7ffu)
        return std::nullopt;

    const auto version = (*header >> 19) & 3u;
    const auto layer = (*header >> 17) & 3u;
    const auto bitRate = (*header >> 12) & 15u;
    const auto sampleRate = (*header >> 10) & 3u;

    if (version == 1 || layer == 0 || bitRate == 15 || sampleRate == 3)
        return std::nullopt;

    return MpegFrame { version == 3, layer == 1, ((*header >> 6) & 3u) == 3, ((*header >> 16) & 1u) == 0 };
}

// MP3 and its kin: the frame count of a Xing (or Info) header in the first
// frame, after the side information, which libsndfile turns into frames of
// audio, less the encoder's delay and padding. Without one (libmpg123 does
// not read VBRI headers), libsndfile guesses the length from the file's
// size.
std::optional<Announcement> announceMpeg (HeaderBytes& bytes, juce::int64 start, juce::String&)
{
    const Fields fields (bytes, true);
    const auto frame = mpegFrameAt (fields, start);

    // No frame is shorter than this, which holds every place a Xing header
    // and its count can be.
    constexpr std::size_t shortestFrame = 48;

    if (! frame || ! fields.textAt (start, shortestFrame))
        return std::nullopt;

    const auto sideInformation = ! frame->isLayer3 ? 0 : frame->isMpeg1 ? (frame->isMono ? 17 : 32) : (frame->isMono ? 9 : 17);
    const auto xing = start + 4 + sideInformation + (frame->hasChecksum ? 2 : 0);

    for (const auto at : { xing, start + 4 + sideInformation })
    {
        if (! fields.holds (at, "Xing") && ! fields.holds (at, "Info"))
            continue;

        const auto flags = fields.u32 (at + 4);
        const auto frames = fields.u32 (at + 8);

        if (flags && frames && (*flags & 1u) != 0 && *frames != 0)
            return announcing (Kind::counted, 0);
    }

    return announcing (Kind::guessed, 0);
}

// NIST SPHERE: the sample_count field of its text header, which counts the
// frames; a header without one leaves the length to the file.
std::optional<Announcement> announceNist (HeaderBytes& bytes, juce::int64 start, juce::String& fault)
{
    const Fields fields (bytes, true);
    const auto sizeLine = fields.textAt (start + 8, 8);

    if (! sizeLine)
        return std::nullopt;

    const auto headerSize = std::strtol (sizeLine->c_str(), nullptr, 10);

    if (headerSize < 16 || headerSize > 1024 * 1024)
        return faulty (fault, "its header size makes no sense");

    const auto header = fields.textAt (start, static_cast<std::size_t> (headerSize));

    if (! header)
        return std::nullopt;

    // libsndfile reads the number after the first "sample_count -i" as C's
    // scanf reads one, wherever it stands.
    static const std::string field = "sample_count -i";
    const auto found = header->find (field);
    auto announcement = announcing (Kind::unsaid, 0);

    if (found != std::string::npos)
    {
        const auto* number = header->c_str() + found + field.size();
        char* end = nullptr;
        errno = 0;
        const auto frames = std::strtoll (number, &end, 10);

        if (end == number || frames < 0 || errno == ERANGE)
            return faulty (fault, "its sample_count is not a count");

        announcement = announcing (Kind::frames, frames);
    }

    // libsndfile reads a stream's audio from where a header of the usual
    // size ends.
    announcement.readFromAFileOnly = headerSize != 1024;
    return announcement;
}

// VOC: the length of the first block of sound, less the block's own
// fields before the audio.
std::optional<Announcement> announceVoc (HeaderBytes& bytes, juce::int64 start, juce::String& fault)
{
    const Fields fields (bytes, false);
    const auto headerSize = fields.u16 (start + 20);

    if (! headerSize)
        return std::nullopt;

    auto position = start + *headerSize;

    for (int block = 0; block < mostChunks; ++block)
    {
        const auto type = fields.unsignedAt (position, 1);

        if (! type)
            return std::nullopt;

        if (*type == 0)
            return byteCount (0, position + 1);

        const auto length = fields.unsignedAt (position + 1, 3);

        if (! length)
            return std::nullopt;

        const auto body = position + 4;

        if (*type == 1 || *type == 9)
        {
            const std::uint64_t fieldsBeforeTheAudio = *type == 1 ? 2 : 12;

            if (*length < fieldsBeforeTheAudio)
                return faulty (fault, "its block of sound is shorter than its own fields");

            return byteCount (*length - fieldsBeforeTheAudio, body + static_cast<juce::int64> (fieldsBeforeTheAudio));
        }

        position = body + static_cast<juce::int64> (*length);
    }

    return faulty (fault, "it has too many blocks before its sound");
}

// MAT4: libsndfile writes the sample rate as a first matrix and the audio
// as a second, of one row per channel and one column per frame.
struct Mat4Matrix
{
    std::uint32_t rows;
    std::uint32_t columns;
    juce::int64 dataStart;
    std::uint64_t dataLength;
};

std::optional<Mat4Matrix> mat4MatrixAt (const Fields& fields, juce::int64 offset, juce::String& fault)
{
    const auto type = fields.u32 (offset);
    const auto rows = fields.u32 (offset + 4);
    const auto columns = fields.u32 (offset + 8);
    const auto imaginary = fields.u32 (offset + 12);
    const auto nameLength = fields.u32 (offset + 16);

    if (! type || ! rows || ! columns || ! imaginary || ! nameLength)
        return std::nullopt;

    constexpr std::uint32_t elementSizes[] { 8, 4, 4, 2, 2, 1 };
    const auto precision = (*type / 10) % 10;

    if (precision >= std::size (elementSizes) || *type % 10 != 0 || *imaginary > 1 || *nameLength > 4096)
    {
        fault = "a matrix header makes no sense";
        return std::nullopt;
    }

    const auto elements = static_cast<std::uint64_t> (*rows) * *columns * (*imaginary + 1);
    return Mat4Matrix { *rows, *columns, offset + 20 + *nameLength, elements * elementSizes[precision] };
}

// The byte order is the thousands of the first matrix's type.
bool mat4IsBigEndian (HeaderBytes& bytes, juce::int64 start)
{
    const auto type = Fields (bytes, false).u32 (start);
    return type && *type > 0xffff;
}

std::optional<Announcement> announceMat4 (HeaderBytes& bytes, juce::int64 start, juce::String& fault)
{
    const Fields fields (bytes, mat4IsBigEndian (bytes, start));
    const auto sampleRate = mat4MatrixAt (fields, start, fault);

    if (! sampleRate)
        return std::nullopt;

    const auto audioAt = after (sampleRate->dataStart, sampleRate->dataLength);

    if (! audioAt)
        return faulty (fault, "its first matrix is longer than any file");

    const auto audio = mat4MatrixAt (fields, *audioAt, fault);
    return audio ? std::optional<Announcement> (announcing (Kind::frames, audio->columns)) : std::nullopt;
}

// MAT5: libsndfile writes the sample rate as a first matrix element and the
// audio as a second, whose dimensions are the channels and the frames.
constexpr std::uint32_t mat5Matrix = 14;

bool mat5IsBigEndian (HeaderBytes& bytes, juce::int64 start)
{
    return Fields (bytes, false).holds (start + 126, "MI");
}

std::optional<Announcement> announceMat5 (HeaderBytes& bytes, juce::int64 start, juce::String& fault)
{
    const Fields fields (bytes, mat5IsBigEndian (bytes, start));
    const auto firstType = fields.u32 (start + 128);
    const auto firstLength = fields.u32 (start + 132);

    if (! firstType || ! firstLength)
        return std::nullopt;

    if (*firstType != mat5Matrix)
        return faulty (fault, "its first element is no matrix");

    const auto audio = start + 136 + ((static_cast<juce::int64> (*firstLength) + 7) & ~juce::int64 { 7 });
    const auto audioType = fields.u32 (audio);
    const auto flagsLength = fields.u32 (audio + 12);

    if (! audioType || ! flagsLength)
        return std::nullopt;

    if (*audioType != mat5Matrix || *flagsLength != 8)
        return faulty (fault, "its second element is no matrix of audio");

    const auto dimensionsLength = fields.u32 (audio + 28);
    const auto frames = fields.u32 (audio + 36);

    if (! dimensionsLength || ! frames)
        return std::nullopt;

    if (*dimensionsLength != 8)
        return faulty (fault, "its audio has other than two dimensions");

    return announcing (Kind::frames, *frames);
}

bool isRiff (const Fields& fields, juce::int64 start)
{
    return (fields.holds (start, "RIFF") || fields.holds (start, "RIFX") || fields.holds (start, "RF64"))
        && fields.holds (start + 8, "WAVE");
}

// libsndfile's MAT files begin with a matrix of the sample rate, named so.
bool isMat4 (const Fields& fields, juce::int64 start)
{
    const auto bigEndian = mat4IsBigEndian (fields.bytes, start);
    const Fields ordered (fields.bytes, bigEndian);
    const auto type = ordered.u32 (start);
    const auto nameLength = ordered.u32 (start + 16);
    const auto expected = bigEndian ? 1000u : 0u;
    return type && *type >= expected && *type < expected + 60 && *type % 10 == 0 && nameLength == 11u
        && fields.holds (start + 20, "samplerate");
}

bool isMat5 (const Fields& fields, juce::int64 start)
{
    return fields.holds (start, "MATLAB 5.0 MAT-file") && fields.holds (start + 176, "samplerate");
}

struct Recogniser
{
    const Format format;
    bool (*recognises) (const Fields& fields, juce::int64 start);
};

const Recogniser recognisers[] {
    { { "WAV", true, false, { SF_FORMAT_WAV, SF_FORMAT_WAVEX }, announceRiff },
      [] (const Fields& f, juce::int64 s) { return isRiff (f, s) && ! f.holds (s, "RF64"); } },
    { { "RF64", false, false, { SF_FORMAT_RF64, SF_FORMAT_RF64 }, announceRiff },
      [] (const Fields& f, juce::int64 s) { return isRiff (f, s) && f.holds (s, "RF64"); } },
    { { "W64", true, false, { SF_FORMAT_W64, SF_FORMAT_W64 }, announceW64 },
      [] (const Fields& f, juce::int64 s) { return f.holdsBytes (s, w64Riff, sizeof (w64Riff)); } },
    { { "AIFF", true, false, { SF_FORMAT_AIFF, SF_FORMAT_AIFF }, announceAiff },
      [] (const Fields& f, juce::int64 s) { return f.holds (s, "FORM") && (f.holds (s + 8, "AIFF") || f.holds (s + 8, "AIFC")); } },
    { { "AU", true, false, { SF_FORMAT_AU, SF_FORMAT_AU }, announceAu },
      [] (const Fields& f, juce::int64 s) { return f.holds (s, ".snd") || f.holds (s, "dns."); } },
    { { "CAF", false, false, { SF_FORMAT_CAF, SF_FORMAT_CAF }, announceCaf },
      [] (const Fields& f, juce::int64 s) { return f.holds (s, "caff"); } },
    { { "FLAC", false, true, { SF_FORMAT_FLAC, SF_FORMAT_FLAC }, announceFlac },
      [] (const Fields& f, juce::int64 s) { return f.holds (s, "fLaC"); } },
    { { "Ogg", true, true, { SF_FORMAT_OGG, SF_FORMAT_OGG }, announceOgg },
      [] (const Fields& f, juce::int64 s) { return f.holds (s, "OggS"); } },
    { { "MP3", false, true, { SF_FORMAT_MPEG, SF_FORMAT_MPEG }, announceMpeg },
      [] (const Fields& f, juce::int64 s) { return mpegFrameAt (f, s).has_value(); } },
    { { "NIST", true, false, { SF_FORMAT_NIST, SF_FORMAT_NIST }, announceNist },
      [] (const Fields& f, juce::int64 s) { return f.holds (s, "NIST_1A\n"); } },
    { { "VOC", false, false, { SF_FORMAT_VOC, SF_FORMAT_VOC }, announceVoc },
      [] (const Fields& f, juce::int64 s) { return f.holds (s, "Creative Voice File\x1a"); } },
    { { "MAT4", true, false, { SF_FORMAT_MAT4, SF_FORMAT_MAT4 }, announceMat4 }, isMat4 },
    { { "MAT5", true, false, { SF_FORMAT_MAT5, SF_FORMAT_MAT5 }, announceMat5 }, isMat5 },
};

// An ID3v2 tag: ten bytes of its own, a length in four bytes of seven bits
// each, and a footer of ten more where its flags say so.
std::optional<juce::int64> afterId3Tag (const Fields& fields, juce::int64 start)
{
    if (! fields.holds (start, "ID3"))
        return std::nullopt;

    const auto flags = fields.unsignedAt (start + 5, 1);
    const auto length = fields.unsignedAt (start + 6, 4);

    if (! flags || ! length || (*length & 0x80808080u) != 0)
        return std::nullopt;

    const auto syncSafe = ((*length >> 3) & 0xfe00000u) | ((*length >> 2) & 0x1fc000u) | ((*length >> 1) & 0x3f80u) | (*length & 0x7fu);
    return start + 10 + static_cast<juce::int64> (syncSafe) + ((*flags & 0x10u) != 0 ? 10 : 0);
}
} // namespace

const Format* recognise (HeaderBytes& bytes, juce::int64& start)
{
    const Fields fields (bytes, true);
    start = 0;

    for (int tags = 0; tags < mostChunks; ++tags)
    {
        const auto next = afterId3Tag (fields, start);

        if (! next)
            break;

        start = *next;
    }

    for (const auto& recogniser : recognisers)
        if (recogniser.recognises (fields, start))
            return &recogniser.format;

    return nullptr;
}

bool isReadAs (const Format& format, int libsndfileFormat)
{
    const auto major = libsndfileFormat & SF_FORMAT_TYPEMASK;
    return major == format.majors[0] || major == format.majors[1];
}

juce::String namesOfFormatsRead (bool fromAStream)
{
    juce::StringArray names;

    for (const auto& recogniser : recognisers)
        if (recogniser.format.readFromAStream || ! fromAStream)
            names.add (recogniser.format.name);

    return names.joinIntoString (", ", 0, names.size() - 1) + " and " + names[names.size() - 1];
}
} // namespace InputFormats
