// The update's signed manifest: its text read back byte for byte, its signature checked against the
// key, and every malformed text refused with a reason.
#include <gtest/gtest.h>

#include <string>

#include "net/online/update_manifest.h"
#include "platform/signing/signing.h"

namespace zr::test {
namespace {

// Exercises the update manifest from end to end: writing and reading its text, signing it and
// checking the signature, and the rules for keys, file names and file digests. One sample manifest
// goes out as text, comes back through the reader and then through the signature check, and is
// compared as text each time. The refusal cases start from valid input and change one thing, so
// that a failure points at one rule. The digest below is shared by the tests, and the last test
// ties it to the hashing code.
const char kDigest[] = "9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a08";

UpdateManifest SampleManifest() {
    UpdateManifest m;
    m.version = "zrEngine_[Build_3.10.0]";
    for (const char* name : {"Patch-3.10.0.zip", "Setup.sh"}) {
        UpdateManifestFile f;
        f.name = name;
        f.size = 4;
        platform::FromHex(kDigest, f.digest.data(), f.digest.size());
        m.files.push_back(f);
    }
    // 2^32 is the largest size the reader takes: one more is refused in the malformed cases. It
    // also does not fit in 32 bits, so a size narrowed on the way would come back as 0.
    m.files[1].size = 4294967296ull;
    return m;
}

TEST(UpdateManifestTest, TheTextAndItsSignatureRoundTripByteForByte) {
    const UpdateManifest m = SampleManifest();
    const std::string text = WriteUpdateManifest(m);
    // The signature covers these exact bytes, so the single spaces, the order of the files and the
    // final newline are all part of the format.
    EXPECT_EQ(text, std::string("version zrEngine_[Build_3.10.0]\nfile Patch-3.10.0.zip 4 ") + kDigest +
                        "\nfile Setup.sh 4294967296 " + kDigest + "\n");
    UpdateManifest back;
    std::string error;
    ASSERT_TRUE(ReadUpdateManifest(text, &back, &error)) << error;
    // Writing the parsed manifest again compares its version, names, sizes and digests in one
    // step.
    EXPECT_EQ(WriteUpdateManifest(back), text);
    EXPECT_EQ(back.files[1].size, 4294967296ull);
    EXPECT_EQ(platform::ToHex(back.files[0].digest.data(), 32), kDigest);

    std::array<uint8_t, platform::kSignPublicKeyBytes> pub{}, otherPub{};
    std::array<uint8_t, platform::kSignSecretKeyBytes> secret{}, otherSecret{};
    ASSERT_TRUE(platform::MakeSigningKeys(&pub, &secret));
    ASSERT_TRUE(platform::MakeSigningKeys(&otherPub, &otherSecret));
    std::array<uint8_t, platform::kSignatureBytes> sig{};
    ASSERT_TRUE(platform::SignMessage(text, secret, &sig));
    const std::string sigBytes(sig.begin(), sig.end());
    ASSERT_TRUE(CheckUpdateManifest(text, sigBytes, pub, &back, &error)) << error;
    EXPECT_EQ(WriteUpdateManifest(back), text);
    // The key as the setting holds it.
    std::array<uint8_t, platform::kSignPublicKeyBytes> read{};
    // White space around the key is accepted; below, a short key and one of 64 characters that are
    // not hex digits are refused.
    ASSERT_TRUE(ReadUpdatePublicKey(" " + platform::ToHex(pub.data(), pub.size()) + "\n", &read));
    EXPECT_EQ(read, pub);
    EXPECT_FALSE(ReadUpdatePublicKey("abc", &read));
    EXPECT_FALSE(ReadUpdatePublicKey(std::string(64, 'g'), &read));

    // Another key, one changed byte of the text or of the signature, a short signature: refused.
    EXPECT_FALSE(CheckUpdateManifest(text, sigBytes, otherPub, &back, &error));
    std::string changed = text;
    // The first "4 " is the size of the first file, so the line now reads "Patch-3.10.0.zip 5".
    // The text is still well formed, which leaves only the signature to refuse it.
    changed[changed.find("4 ")] = '5';
    EXPECT_FALSE(CheckUpdateManifest(changed, sigBytes, pub, &back, &error));
    std::string badSig = sigBytes;
    // Flipping one bit keeps the signature's length, so this tests the signature check itself and
    // not a length check.
    badSig[10] ^= 1;
    EXPECT_FALSE(CheckUpdateManifest(text, badSig, pub, &back, &error));
    EXPECT_FALSE(CheckUpdateManifest(text, sigBytes.substr(0, 63), pub, &back, &error));
    EXPECT_FALSE(CheckUpdateManifest(text, "", pub, &back, &error));
    EXPECT_NE(error.find("signature"), std::string::npos);
}

TEST(UpdateManifestTest, MalformedTextsAreRefusedWithTheirReason) {
    const std::string d = kDigest;
    struct Case {
        // The reason is only a fragment of the expected error, so the rest of the message may be
        // reworded freely.
        std::string text;
        const char* reason;
    } cases[] = {
        {"", "no version"},
        {"version v1\n", "no file"},
        {"file a 1 " + d + "\n", "no version"},
        {"version v1\nversion v2\nfile a 1 " + d + "\n", "once"},
        {"version v1 extra\nfile a 1 " + d + "\n", "once"},
        {"version v1\nfile a 1 " + d, "does not end"},
        {"version v1\nfile ../a 1 " + d + "\n", "plain file name"},
        {"version v1\nfile a/b 1 " + d + "\n", "plain file name"},
        {"version v1\nfile .hidden 1 " + d + "\n", "plain file name"},
        {"version v1\nfile a -1 " + d + "\n", "size"},
        {"version v1\nfile a 4294967297 " + d + "\n", "size"},
        {"version v1\nfile a 99999999999999 " + d + "\n", "size"},
        {"version v1\nfile a 1 abc\n", "64 hex"},
        {"version v1\nfile a 1 " + d + " more\n", "file <name>"},
        {"version v1\nfile a 1\n", "file <name>"},
        {"version v1\nfile a 1 " + d + "\nfile a 2 " + d + "\n", "twice"},
        {"version v1\nrun a\n", "unknown line"},
        {"version v1\r\nfile a 1 " + d + "\n", "printable"},
        {std::string(kUpdateManifestLimit + 1, 'x'), "longer"},
    };
    for (const Case& c : cases) {
        // A fresh manifest and error for each case keep an earlier reason from satisfying a later
        // check.
        UpdateManifest m;
        std::string error;
        EXPECT_FALSE(ReadUpdateManifest(c.text, &m, &error)) << c.text;
        EXPECT_NE(error.find(c.reason), std::string::npos) << c.text << " -> " << error;
    }
    std::string many = "version v1\n";
    // The loop runs to the limit inclusive, which gives one file too many. The names f0, f1 and so
    // on differ, so the rule against listing a file twice does not apply.
    for (size_t i = 0; i <= kUpdateFileLimit; ++i) many += "file f" + std::to_string(i) + " 1 " + d + "\n";
    UpdateManifest m;
    std::string error;
    EXPECT_FALSE(ReadUpdateManifest(many, &m, &error));
    EXPECT_NE(error.find("more than"), std::string::npos) << error;
}

TEST(UpdateManifestTest, OnlyPlainNamesAreSafe) {
    for (const char* good : {"Setup.sh", "a", "Patch-3.10.0.zip", "x_y"}) EXPECT_TRUE(IsSafeUpdateFileName(good)) << good;
    // A leading dot is refused, which covers "." and ".." too, as are both kinds of slash. A space
    // would split the manifest's line into an extra field.
    for (const char* bad : {"", ".", "..", ".x", "a/b", "a\\b", "a b", "C:x", "a?b=1", "\xc3\xa9"})
        EXPECT_FALSE(IsSafeUpdateFileName(bad)) << bad;
    EXPECT_TRUE(IsSafeUpdateFileName(std::string(kUpdateNameLimit, 'a')));
    // The limit itself is allowed; one character more is not.
    EXPECT_FALSE(IsSafeUpdateFileName(std::string(kUpdateNameLimit + 1, 'a')));
}

TEST(UpdateManifestTest, TheDigestOfAFileIsTheDigestOfItsBytes) {
    // SHA-256 of "test".
    const platform::Sha256Digest d = platform::Sha256Of("test");
    EXPECT_EQ(platform::ToHex(d.data(), d.size()), kDigest);
    platform::Sha256 pieces;
    // Hashing in pieces must give the same digest as hashing at once, wherever the bytes are
    // split.
    pieces.Update("te", 2);
    pieces.Update("st", 2);
    EXPECT_EQ(pieces.Final(), d);
    platform::Sha256Digest none{};
    // An unreadable file must report failure, not pass for an empty one with a valid digest.
    EXPECT_FALSE(platform::Sha256OfFile("/nonexistent/file", &none));
}

}  // namespace
}  // namespace zr::test
