// A fresh engine and a fresh DOS drive C: (a temporary host directory, also
// the current directory) for each test.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

#include "io/alloc_hooks.h"
#include "platform/dos_facade.h"
#include "platform/dos_faults.h"
#include "status_by_number.h"
#include "testsupport/zip_writer.h"
#include "zipengine/alloc_block.h"
#include "zipengine/archive.h"
#include "zipengine/archive_status.h"
#include "zipengine/callbacks.h"
#include "zipengine/engine.h"
#include "zipengine/extract.h"
#include "zipengine/options.h"

namespace zipengine {

class EngineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/zipengine-test-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    Root = pattern;
    std::filesystem::create_directory(Root + "/c");
    platform::DosConfig config;
    config.Drives = {{'C', Root + "/c"}};
    config.WorkingHostDir = Root + "/c";
    platform::InitDos(config);
    platform::ClearFaults();
    InstallAllocPolicy();
  }

  void TearDown() override {
    CloseArchive(Zip);
    platform::ClearFaults();
    FailAllocation(0);
    EXPECT_EQ(BlocksInUse(), 0) << "blocks left allocated";
    std::filesystem::permissions(Root, std::filesystem::perms::owner_all);
    std::filesystem::remove_all(Root);
  }

  // The host path of a name on drive C:.
  std::string Host(const std::string& name) const { return Root + "/c/" + name; }
  bool HostExists(const std::string& name) const { return std::filesystem::exists(Host(name)); }
  std::string HostContent(const std::string& name) const {
    return testsupport::ReadHostFile(Host(name));
  }

  // Writes the archive as C:\TEST.ZIP and opens it.
  void OpenBuilt(const testsupport::ZipLayout& layout) { OpenBytes(BuildZip(layout)); }
  void OpenBytes(const std::string& bytes) {
    testsupport::WriteHostFile(Host("TEST.ZIP"), bytes);
    OpenArchive(Zip, "C:\\TEST.ZIP");
  }

  // Extracts every member of the open archive into files on C: and closes
  // it; the status of the last member extracted (0xFFFF when none was).
  uint16_t ExtractAllStatus() {
    uint16_t status = 0xFFFF;
    SetOnExtracted(
        Zip,
        [](void* context, const CentralHeader&, std::string_view, Status s) {
          *static_cast<uint16_t*>(context) = StatusNumber(s);
          return true;
        },
        &status);
    ExtractArchive(Zip, MaskList{});
    CloseArchive(Zip);
    return status;
  }

  std::string Root;
  Engine Zip{platform::ProgramDos()};  // in its start-up state
};

}  // namespace zipengine
