// A data folder of career files for the career tests: the XML files are written into a temporary
// folder that is mounted as the only file system, and profiles are read and written there.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/base/file_paths.h"
#include "core/base/file_system.h"
#include "frontend/career/career_data.h"
#include "tests/support/test_support.h"

namespace zr::test {

class CareerFixture : public testing::Test {
protected:
    void SetUp() override {
        Files().UnmountAll();
        Files().Mount(std::make_unique<DirectoryFileSystem>(dir_.Path()));
    }
    void TearDown() override {
        DestroyCurrentCareer();
        Files().UnmountAll();
        ClearFolderListings();
    }

    // The three career files, each wrapped in a root element.
    void WriteCars(const std::string& body) { WriteXml("Scripts/Cars.XML", body); }
    void WriteRaces(const std::string& body) { WriteXml("Scripts/Races.XML", body); }
    void WriteAvailable(const std::string& body) { WriteXml("Scripts/Available.XML", body); }
    void WriteXml(const std::string& name, const std::string& body) {
        dir_.Write(name, "<Root>" + body + "</Root>");
        ClearFolderListings();
    }

    std::unique_ptr<CareerData> Build(const char16_t* profile = u"Misc\\Test.QNS") {
        return std::make_unique<CareerData>(profile, dir_.Path());
    }

    std::vector<uint8_t> ReadBytes(const std::string& name) const {
        const std::string s = dir_.Read(name);
        return std::vector<uint8_t>(s.begin(), s.end());
    }
    void WriteBytes(const std::string& name, const std::vector<uint8_t>& bytes) {
        dir_.Write(name, std::string(bytes.begin(), bytes.end()));
        ClearFolderListings();
    }

    TempDir dir_;
};

}  // namespace zr::test
