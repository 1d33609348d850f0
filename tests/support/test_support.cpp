#include "tests/support/test_support.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace zr::test {

namespace fs = std::filesystem;

TempDir::TempDir() {
    std::string pattern = (fs::temp_directory_path() / "zrtest-XXXXXX").string();
    std::vector<char> buf(pattern.begin(), pattern.end());
    buf.push_back('\0');
    char* p = mkdtemp(buf.data());
    path_ = p ? std::string(p) : pattern;
}

TempDir::~TempDir() {
    std::error_code ec;
    fs::remove_all(path_, ec);
}

void TempDir::Write(const std::string& name, const std::string& content) const {
    fs::path p = fs::path(path_) / name;
    fs::create_directories(p.parent_path());
    std::ofstream f(p, std::ios::binary);
    f << content;
}

std::string TempDir::Read(const std::string& name) const {
    std::ifstream f(fs::path(path_) / name, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

LogCapture::LogCapture(int level) : sink_(new MemorySink), oldVerbosity_(GlobalLog().GetVerbosity()) {
    GlobalLog().AddSink(sink_);
    sink_->SetLevel(level);
}

LogCapture::~LogCapture() {
    GlobalLog().RemoveSink(sink_);
    delete sink_;
    GlobalLog().UpdateVerbosity();
}

std::vector<std::string> LogCapture::Lines() const {
    std::vector<std::string> out;
    for (const auto& l : sink_->Lines()) out.push_back(ToUtf8(l));
    return out;
}

bool LogCapture::Contains(const std::string& text) const {
    for (const auto& l : Lines())
        if (l.find(text) != std::string::npos) return true;
    return false;
}

}  // namespace zr::test
