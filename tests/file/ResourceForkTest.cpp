// Resource forks and AppleDouble companions: what we build is what other
// readers expect (data at 256 followed by the map, the fork at offset 82 of the
// companion), what we parse survives other writers' habits, and malformed bytes
// are refused with a reason instead of being read past their end.
#include <gtest/gtest.h>

#include <string>
#include <sys/xattr.h>
#include <vector>

#include "AiffTestHelpers.h"
#include "TestSupport.h"
#include "foundation/ByteOrder.h"
#include "platform/appledouble/AppleDouble.h"
#include "platform/appledouble/ResourceFile.h"
#include "platform/appledouble/ResourceFork.h"

using namespace aurovel;
using namespace aurovel::test;

namespace {

// Three STR resources with ids 1000 to 1002, the base fork that the tests build on.
ResourceFork threeStrings()
{
    ResourceFork fork;
    fork.addStringResource(1000, "3");
    fork.addStringResource(1001, "48000");
    fork.addStringResource(1002, "2");
    return fork;
}

} // namespace

TEST(ResourceFork, BuildsTheClassicLayoutAndReadsItBack)
{
    ResourceFork fork = threeStrings();
    fork.addResource(fourCC("sdML"), 1000, {1, 2, 3, 4}, "Marker");
    // data() serialises the fork; its first 16 bytes are the big-endian header of data offset, map
    // offset, data length and map length.
    const Bytes bytes = fork.data();
    ASSERT_GE(bytes.size(), 256u);
    const uint32_t dataOffset = readBE32(bytes.data());
    const uint32_t mapOffset = readBE32(bytes.data() + 4);
    const uint32_t dataLength = readBE32(bytes.data() + 8);
    const uint32_t mapLength = readBE32(bytes.data() + 12);
    // Data starts at 256, after the header and the area reserved before the data.
    EXPECT_EQ(dataOffset, 256u);
    EXPECT_EQ(dataOffset + dataLength, mapOffset);   // the map follows the data
    EXPECT_EQ(mapOffset + mapLength, bytes.size());  // and ends the fork
    // The map stores its type-list offset at byte 24, and 28 places the type list right after the
    // map's fixed fields.
    EXPECT_EQ(readBE16(bytes.data() + mapOffset + 24), 28u);

    std::string error;
    auto back = ResourceFork::parse(bytes, &error);
    ASSERT_TRUE(back) << error;
    EXPECT_EQ(back->stringResource(1000), "3");
    EXPECT_EQ(back->stringResource(1001), "48000");
    EXPECT_EQ(back->stringResource(1002), "2");
    // An id that was never added gives no string.
    EXPECT_FALSE(back->stringResource(1003));
    EXPECT_EQ(back->idsOfType(fourCC("STR ")), (std::vector<int16_t>{1000, 1001, 1002}));
    ASSERT_TRUE(back->resource(fourCC("sdML"), 1000));
    EXPECT_EQ(*back->resource(fourCC("sdML"), 1000), (Bytes{1, 2, 3, 4}));
    EXPECT_EQ(back->resources().back().name, "Marker");
}

TEST(ResourceFork, ReplacesAResourceOfTheSameTypeAndID)
{
    ResourceFork fork = threeStrings();
    fork.addStringResource(1001, "44100");
    // Adding a string with an existing type and id replaces it rather than adding a fourth entry,
    // and a parse of the serialised bytes returns the new value. A fork with no resources
    // round-trips as empty.
    EXPECT_EQ(fork.resources().size(), 3u);
    EXPECT_EQ(ResourceFork::parse(fork.data())->stringResource(1001), "44100");
    EXPECT_TRUE(ResourceFork::parse(ResourceFork().data())->empty());
}

TEST(ResourceFork, RefusesMalformedForks)
{
    const Bytes good = threeStrings().data();
    const uint32_t mapOffset = readBE32(good.data() + 4);
    // Copies the good fork and overwrites a single big-endian field of 4 or 2 bytes, so each case
    // breaks one thing.
    auto patched = [&](size_t at, uint32_t value, int width) {
        Bytes b = good;
        if (width == 4) writeBE32(b.data() + at, value);
        else writeBE16(b.data() + at, static_cast<uint16_t>(value));
        return b;
    };
    // The type list starts 28 bytes into the map with a 2-byte count followed by 8-byte type
    // entries; with one type, the reference list begins right after that entry, whose
    // reference-list offset sits at byte 6.
    const size_t typeList = mapOffset + 28;
    const size_t firstReference = typeList + 2 + 8;
    struct Case {
        const char* name;
        Bytes bytes;
        const char* reason;
    };
    // Each refused case must leave an error containing the given phrase. They cover lengths past
    // the end of the bytes, a map shorter than its fixed fields, offsets outside the map, a 24-bit
    // data offset past the data, and a first resource whose 4-byte length prefix at 256 claims far
    // more than remains.
    const Case cases[] = {
        {"empty", {}, "too short"},
        {"header only", Bytes(good.begin(), good.begin() + 16), "past the end"},
        {"data past end", patched(8, 0xFFFFFF00u, 4), "resource data lies past"},
        {"map past end", patched(12, 0x10000u, 4), "resource map lies past"},
        {"map too short", patched(12, 20, 4), "map is too short"},
        {"type list outside map", patched(mapOffset + 24, 0xFFF0, 2), "type list"},
        {"too many types", patched(typeList, 0x0FFF, 2), "type list is cut off"},
        {"reference list outside map", patched(typeList + 2 + 6, 0xFF00, 2), "reference list"},
        {"resource past data", [&] {
             Bytes b = good;
             // Sets the high byte of the first reference's 24-bit data offset, which follows its
             // 2-byte id, 2-byte name offset and 1-byte attributes.
             b[firstReference + 5] = 0x7F;   // 24-bit data offset
             return b;
         }(), "past the end of the resource data"},
        {"resource length too large", patched(256, 0x7FFFFFFF, 4), "cut off"},
    };
    for (const Case& c : cases) {
        std::string error;
        EXPECT_FALSE(ResourceFork::parse(c.bytes, &error)) << c.name;
        EXPECT_NE(error.find(c.reason), std::string::npos) << c.name << ": " << error;
    }
}

TEST(ResourceFork, RefusesReferencesThatMultiplyTheSameBytes)
{
    // Three references to one 64-byte resource: together they would take more
    // than the data section holds.
    ResourceFork fork;
    fork.addResource(fourCC("snd "), 1, Bytes(64, 0x11));
    fork.addResource(fourCC("snd "), 2, Bytes(1, 0x22));
    fork.addResource(fourCC("snd "), 3, Bytes(1, 0x33));
    Bytes bytes = fork.data();
    const uint32_t mapOffset = readBE32(bytes.data() + 4);
    const size_t references = mapOffset + 28 + 2 + 8;
    // References are 12 bytes each; zeroing bytes 5 to 7 of the second and third points all three
    // at data offset 0, where each claims the 4-byte length plus 64 bytes.
    for (int r = 1; r < 3; ++r) {
        for (int k = 5; k < 8; ++k) bytes[references + r * 12 + k] = 0;   // all at data offset 0
    }
    std::string error;
    EXPECT_FALSE(ResourceFork::parse(bytes, &error));
    // The parse must fail with an overlap error rather than reading the shared bytes three times.
    EXPECT_NE(error.find("overlap"), std::string::npos) << error;
}

TEST(ResourceFork, CutsNamesThatRunPastTheMap)
{
    // Some writers count two bytes too many in name lengths: the fork is still read.
    ResourceFork fork;
    fork.addStringResource(1000, "2");
    fork.addResource(fourCC("sdML"), 1000, {9}, "Marker");
    Bytes bytes = fork.data();
    // The last name in the map is a length byte and six letters, so size − 7 is that length byte;
    // parsing trims the name to the bytes left and still yields "Marker".
    bytes[bytes.size() - 7] = 9;   // "Marker" claims 9 bytes, 6 remain
    auto back = ResourceFork::parse(bytes);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->stringResource(1000), "2");
    EXPECT_EQ(back->resources().back().name, "Marker");
}

TEST(AppleDouble, BuildsTheCompanionLayoutAndParsesIt)
{
    const Bytes fork = threeStrings().data();
    // build wraps the fork, with the Finder type and creator, into an AppleDouble file.
    const Bytes file = AppleDouble::build(fork, fourCC("Sd2f"), fourCC("Aurv"));
    EXPECT_EQ(readBE32(file.data()), AppleDouble::kAppleDoubleMagic);
    // This is a version 2 header with two entries: the 26-byte header plus two 12-byte entry
    // descriptors make 50 bytes, and 32 bytes of Finder information bring the fork to offset 82.
    EXPECT_EQ(readBE32(file.data() + 4), 0x00020000u);
    EXPECT_EQ(readBE16(file.data() + 24), 2u);
    EXPECT_EQ(Bytes(file.begin() + 82, file.end()), fork);   // where other readers look for it
    auto parsed = AppleDouble::parse(file.data(), file.size());
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->fileType(), fourCC("Sd2f"));
    EXPECT_EQ(parsed->creator(), fourCC("Aurv"));
    ASSERT_TRUE(parsed->resourceFork());
    EXPECT_EQ(*parsed->resourceFork(), fork);

    Bytes broken = file;
    // 26 + 12 + 8 is the length field of the second descriptor, the fork's, and 0x10000 runs past
    // the file.
    writeBE32(broken.data() + 26 + 12 + 8, 0x10000);   // fork length past the end
    std::string error;
    EXPECT_FALSE(AppleDouble::parse(broken.data(), broken.size(), &error));
    EXPECT_NE(error.find("past the end"), std::string::npos);
    // 20 bytes is shorter than the 26-byte header, and a bare fork lacks the AppleDouble magic.
    EXPECT_FALSE(AppleDouble::parse(file.data(), 20, &error));
    EXPECT_FALSE(AppleDouble::hasMagic(fork.data(), fork.size()));
}

TEST(ResourceFile, FindsTheForkBesideTheFileOrInItsAttributes)
{
    TempDir dir;
    const std::string path = dir.file("take.sd2");
    writeFileBytes(path, Bytes(12, 0));
    // A data file with neither a companion nor an attribute yields no fork.
    EXPECT_FALSE(ResourceFile::readFork(path));
    // The companion is the file name prefixed with ._ in the same directory, and a bare name stays
    // bare.
    EXPECT_EQ(ResourceFile::companionPath(path), dir.file("._take.sd2"));
    EXPECT_EQ(ResourceFile::companionPath("take.sd2"), "._take.sd2");

    // A companion we write: AppleDouble with Finder information.
    ASSERT_TRUE(ResourceFile::writeCompanion(path, threeStrings(), fourCC("Sd2f"), fourCC("Aurv")));
    std::string source;
    // source reports where the fork was found: the companion's file name or the attribute's name.
    auto fork = ResourceFile::readFork(path, nullptr, &source);
    ASSERT_TRUE(fork);
    EXPECT_EQ(source, "._take.sd2");
    EXPECT_EQ(fork->stringResource(1001), "48000");
    EXPECT_EQ(ResourceFile::fileType(path), fourCC("Sd2f"));

    // A bare resource fork as the companion.
    ResourceFork other;
    other.addStringResource(1001, "22050");
    writeFileBytes(ResourceFile::companionPath(path), other.data());
    EXPECT_EQ(ResourceFile::readFork(path)->stringResource(1001), "22050");
    // A bare fork companion has no Finder information, so fileType is 0.
    EXPECT_EQ(ResourceFile::fileType(path), 0u);

    // A companion that is neither: the reason is given.
    writeFileBytes(ResourceFile::companionPath(path), text("not a fork at all"));
    std::string error;
    EXPECT_FALSE(ResourceFile::readFork(path, &error));
    // The error names the companion that was refused.
    EXPECT_NE(error.find("._take.sd2"), std::string::npos) << error;

    // The fork in an extended attribute, as copied from a Mac.
    ResourceFile::removeCompanion(path);
    // With the companion removed, the attribute is the only place left to find a fork.
    const Bytes attribute = threeStrings().data();
    // On Linux the fork goes under the user namespace; where the file system refuses user
    // attributes, the rest of the test is skipped rather than failed.
    if (::setxattr(path.c_str(), "user.com.apple.ResourceFork", attribute.data(), attribute.size(), 0) != 0) {
        GTEST_SKIP() << "this file system keeps no user attributes";
    }
    fork = ResourceFile::readFork(path, nullptr, &source);
    ASSERT_TRUE(fork);
    EXPECT_EQ(source, "user.com.apple.ResourceFork");
    EXPECT_EQ(fork->stringResource(1000), "3");
}

TEST(ResourceFile, ReplacesACompanionWholeAndMovesIt)
{
    TempDir dir;
    const std::string a = dir.file("a.sd2");
    const std::string b = dir.file("b.sd2");
    ASSERT_TRUE(ResourceFile::writeCompanion(a, threeStrings(), fourCC("Sd2f"), fourCC("Aurv")));
    ResourceFork changed;
    changed.addStringResource(1002, "1");
    // The second write replaces the companion's contents, so resource 1002 reads as 1.
    ASSERT_TRUE(ResourceFile::writeCompanion(a, changed, fourCC("Sd2f"), fourCC("Aurv")));
    EXPECT_EQ(ResourceFile::readFork(a)->stringResource(1002), "1");
    // After the move, a has no fork and b has the moved one.
    ASSERT_TRUE(ResourceFile::moveCompanion(a, b));
    EXPECT_FALSE(ResourceFile::readFork(a));
    EXPECT_EQ(ResourceFile::readFork(b)->stringResource(1002), "1");
    // Nothing but the companion is left in the folder.
    std::string listing;
    // Only the companion should remain: the sd2 data files were never written, and the writes and
    // the move leave no other files behind.
    runCommand("ls -A " + shellQuote(dir.path()), &listing);
    EXPECT_EQ(listing, "._b.sd2\n");
    std::string error;
    // Writing into a directory that does not exist fails, and the error names the companion it
    // tried to write.
    EXPECT_FALSE(ResourceFile::writeCompanion(dir.file("missing/x.sd2"), changed, 0, 0, &error));
    EXPECT_NE(error.find("._x.sd2"), std::string::npos) << error;
}
