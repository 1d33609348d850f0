// Key/value text trees with their FILE includes (configuration files, property files). The input
// is up to eight files "0" .. "7" separated by NUL bytes; "0" is read.
#include "core/base/text_tree.h"
#include "fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    zr::fuzz::Init();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    zr::fuzz::MemoryFileSystem& files = zr::fuzz::MountMemoryFiles();
    const std::vector<std::string> parts = zr::fuzz::SplitParts(data, size);
    for (size_t i = 0; i < parts.size(); ++i)
        files.Add(zr::WidenString(std::to_string(i)), parts[i]);
    zr::TextNode node;
    node.ParseFile(u"0");
    zr::TextNode prefixed;
    prefixed.ParseFile(u"0", u"Sub\\");
    zr::BuildVarsText(node);
    node.ToText();
    node.ToAttributeString();
    zr::TextNode again;
    again.Parse(node.ToText());
    node.Find(u"FILE").GetInt(0);
    node.Find(u"A").GetFloat(0.0f);
    return 0;
}
