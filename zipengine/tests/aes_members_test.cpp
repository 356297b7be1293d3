// WinZip AES members (method 99) through whole extractions: 7-Zip's members
// of each key size around several methods, and AE-1 and AE-2 members of the
// tests' own making, against a wrong password, a missing or unknown field,
// data or codes changed, and data cut short.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "crypto/aes_members.h"
#include "crypto/winzip_aes.h"
#include "methods/bzip2/bunzip2.h"
#include "methods/deflate/inflate.h"
#include "methods/lzma/unlzma.h"
#include "support/engine_test_env.h"
#include "support/peer_members.h"
#include "testsupport/zip_writer.h"
#include "zipengine/extra_fields.h"

namespace zipengine {
namespace {

using testsupport::ZipEntry;
using testsupport::ZipLayout;

std::string Content() {
  std::string s;
  for (int i = 0; i < 5000; ++i) s += "entry " + std::to_string(i * 31 % 977) + " of the index\r\n";
  return s;
}

// The 0x9901 field: version, vendor "AE", key size (1 to 3), method inside.
std::string AesField(uint16_t version, uint16_t keyBits, uint16_t method) {
  std::string field;
  testsupport::PutWord(field, WinZipAesId);
  testsupport::PutWord(field, 7);
  testsupport::PutWord(field, version);
  field += "AE";
  field += char((keyBits - 64) / 64);
  testsupport::PutWord(field, method);
  return field;
}

// A member encrypted as WinZip AES writes it: salt, verifier, the data
// encrypted, the authentication code. data are the bytes of the method
// inside (stored: the content itself), crc and size the content's.
ZipEntry AesMember(const std::string& data, uint16_t method, uint16_t keyBits, uint16_t version,
                   const std::string& password, uint32_t crc, std::optional<uint32_t> size = {}) {
  std::string salt(AesSaltSize(keyBits), '\0');
  for (size_t i = 0; i < salt.size(); ++i) salt[i] = char(0x31 * i + keyBits);
  const AesKeys keys =
      DeriveAesKeys(keyBits, password, reinterpret_cast<const uint8_t*>(salt.data()));
  AesCipher cipher;
  StartAesCipher(cipher, keys);
  std::string encrypted = data;
  EncryptAes(cipher, reinterpret_cast<uint8_t*>(encrypted.data()), encrypted.size());
  uint8_t code[AesCodeSize];
  AesAuthenticationCode(cipher, code);
  ZipEntry entry;
  entry.Name = "SECRET.TXT";
  entry.Data = salt + std::string(reinterpret_cast<const char*>(keys.Verifier), AesVerifierSize) +
               encrypted + std::string(reinterpret_cast<const char*>(code), AesCodeSize);
  entry.Method = 99;
  entry.Flags = 1;
  entry.VersionNeeded = 51;
  entry.Crc32 = version == 1 ? crc : 0;  // AE-2 keeps no CRC-32
  entry.UncompressedSize = size.value_or(uint32_t(data.size()));
  entry.LocalExtra = AesField(version, keyBits, method);
  entry.CentralExtra = entry.LocalExtra;
  return entry;
}

class AesMembers : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    SetExtractOptions(Zip, AnyOriginOptions);
    RegisterDecoder(Zip, 8, Inflate);
    RegisterDecoder(Zip, 12, Bunzip2);
    RegisterDecoder(Zip, 14, Unlzma);
    RegisterDecoder(Zip, 99, DecryptAesMember);
    SetPassword(Zip, "Pass word");
  }

  // Extracts the one member into a file on C:; its status.
  uint16_t Extract(const ZipEntry& entry) {
    ZipLayout layout;
    layout.Entries.push_back(entry);
    OpenBuilt(layout);
    EXPECT_EQ(ArchiveStatus(Zip), 0);
    return ExtractAllStatus();
  }
};

TEST_F(AesMembers, SevenZipMembersOfEachKeySizeAndMethodOpen) {
  if (!ToolInstalled("7zz")) GTEST_SKIP() << "7zz is not installed";
  const std::string content = Content();
  for (const char* key : {"AES128", "AES192", "AES256"}) {
    for (const char* method : {"Copy", "Deflate", "BZip2", "LZMA"}) {
      SCOPED_TRACE(std::string(key) + " " + method);
      const std::optional<ZipEntry> entry =
          SevenZipMember(content, std::string("-mm=") + method + " -mem=" + key + " '-pPass word'");
      ASSERT_TRUE(entry);
      ASSERT_EQ(entry->Method, 99);
      EXPECT_EQ(Extract(*entry), 0);
      EXPECT_TRUE(HostContent("MEMBER.DAT") == content);
    }
  }
}

TEST_F(AesMembers, AeOneKeepsTheCrcAndAeTwoTheCodeAlone) {
  const std::string content = Content();
  const uint32_t crc = testsupport::ReferenceCrc32(content);
  for (const uint16_t keyBits : {128, 192, 256}) {
    for (const uint16_t version : {1, 2}) {
      SCOPED_TRACE("AES-" + std::to_string(keyBits) + " AE-" + std::to_string(version));
      EXPECT_EQ(Extract(AesMember(content, 0, keyBits, version, "Pass word", crc)), 0);
      EXPECT_TRUE(HostContent("SECRET.TXT") == content);
    }
  }
  // The CRC-32 counts for AE-1 only.
  EXPECT_EQ(Extract(AesMember(content, 0, 256, 1, "Pass word", crc ^ 1)),
            StatusNumber(StatusBadCrc));
  ZipEntry ae2 = AesMember(content, 0, 256, 2, "Pass word", 0);
  ae2.Crc32 = crc ^ 1;
  EXPECT_EQ(Extract(ae2), 0);
}

TEST_F(AesMembers, EachFaultHasItsStatusAndLeavesNoFile) {
  const std::string content = Content();
  const uint32_t crc = testsupport::ReferenceCrc32(content);
  const ZipEntry good = AesMember(content, 0, 256, 2, "Pass word", crc);
  const size_t salt = AesSaltSize(256);
  const auto changed = [&](size_t at) {
    ZipEntry e = good;
    e.Data[at] = char(e.Data[at] ^ 1);
    return e;
  };
  const auto field = [&](const std::string& extra) {
    ZipEntry e = good;
    e.LocalExtra = e.CentralExtra = extra;
    return e;
  };
  ZipEntry cut = good;
  cut.Data.resize(salt + AesVerifierSize + AesCodeSize - 1);
  ZipEntry shortened = good;
  shortened.Data.erase(salt + AesVerifierSize + 100, 1);
  const struct {
    const char* Fault;
    ZipEntry Entry;
    uint16_t Status;
  } cases[] = {
      {"wrong password", AesMember(content, 0, 256, 2, "pass word", crc),
       StatusNumber(StatusBadPassword)},
      {"salt changed", changed(0), StatusNumber(StatusBadPassword)},
      // Without a CRC-32 (AE-2), only the code finds a change in the data.
      {"data changed", changed(salt + AesVerifierSize + 1000),
       StatusNumber(StatusBadAuthentication)},
      {"code changed", changed(good.Data.size() - 1), StatusNumber(StatusBadAuthentication)},
      {"a byte of data lost", shortened, StatusNumber(StatusBadAuthentication)},
      {"too short for salt, verifier and code", cut, StatusNumber(StatusDamagedData)},
      {"no AES field", field(""), StatusNumber(StatusUnknownMethod)},
      {"another vendor's field", field(AesField(2, 256, 0).replace(6, 2, "XY")),
       StatusNumber(StatusUnknownMethod)},
      {"a method the engine has no decoder for", field(AesField(2, 256, 93)),
       StatusNumber(StatusUnknownMethod)},
      {"AES inside AES", field(AesField(2, 256, 99)), StatusNumber(StatusUnknownMethod)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Fault);
    EXPECT_EQ(Extract(c.Entry), c.Status);
    EXPECT_FALSE(HostExists("SECRET.TXT"));
  }
  SetPassword(Zip, std::nullopt);
  EXPECT_EQ(Extract(good), StatusNumber(StatusEncrypted));
}

TEST_F(AesMembers, TheMethodInsideFailsAsItWouldWithoutEncryption) {
  if (!ToolInstalled("7zz")) GTEST_SKIP() << "7zz is not installed";
  // bzip2 data whose stream is not bzip2, encrypted whole with a good code:
  // the decoder's status stands and the code is not asked.
  const std::string content = Content();
  const std::optional<ZipEntry> plain = SevenZipMember(content, "-mm=BZip2");
  ASSERT_TRUE(plain);
  std::string data = plain->Data;
  data[0] = 'X';
  const uint32_t size = uint32_t(content.size());
  EXPECT_EQ(Extract(AesMember(data, 12, 128, 1, "Pass word", *plain->Crc32, size)),
            StatusNumber(StatusDamagedData));
  EXPECT_EQ(Extract(AesMember(plain->Data, 12, 128, 1, "Pass word", *plain->Crc32, size)), 0);
  EXPECT_TRUE(HostContent("SECRET.TXT") == content);
}

}  // namespace
}  // namespace zipengine
