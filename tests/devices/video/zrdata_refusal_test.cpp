// The data tool run as a mission maker runs it, on outputs that would destroy what it reads: an
// input named again as the output (by the same name, another name of it or a name that differs in
// case), the material library or a texture an OBJ's materials name, a picture, a frame, a skeleton,
// a file of an update; and `checksum` on files that are not texture files. Each is refused with a
// message that says why, a non-zero exit, and the folder exactly as it was. The names a model made on
// Windows gives its files (".\t.jpg", "tex\t.png", another case) stand for the files the game
// finds by them; and a command with several outputs refuses before it writes any.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "tests/devices/video/zrdata_tool_fixture.h"

namespace zr::test {
namespace {

// Every file under a folder: its bytes and its inode (a file replaced by a rename gets a new one).
struct FileState {
    std::string bytes;
    ino_t inode = 0;
    bool operator==(const FileState& o) const { return bytes == o.bytes && inode == o.inode; }
};

std::map<std::string, FileState> FolderState(const std::string& folder) {
    std::map<std::string, FileState> files;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
        if (!entry.is_regular_file()) continue;
        struct stat st {};
        EXPECT_EQ(::stat(entry.path().c_str(), &st), 0) << entry.path();
        FileState& f = files[std::filesystem::relative(entry.path(), folder).string()];
        f.inode = st.st_ino;
        std::ifstream in(entry.path(), std::ios::binary);
        f.bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    return files;
}

class ZrdataRefusalTest : public ZrdataToolTest {
protected:
    void SetUp() override {
        ZrdataToolTest::SetUp();
        if (HasFatalFailure()) return;
        dir_.Write("src/Sign.mtl", "newmtl Board\nKd 1 0.5 0.25\nmap_Kd Wood.tga\nnewmtl Post\nzr_texture Tex1 Grain.tga\n");
        dir_.Write("src/Wood.tga", "the board's picture, only looked for");
        dir_.Write("src/Wood.ZRT", "the board's texture, as the engine loads it");
        dir_.Write("src/Grain.tga", "a further texture of the post");
        dir_.Write("src/Sign.obj",
                   "mtllib Sign.mtl\nv 0 0 0\nv 1 0 0\nv 0 1 0\ng Arm\nusemtl Board\nf 1 2 3\nusemtl Post\nf 1 3 2\n");
        dir_.Write("src/Arm.skel.txt", "bone Arm - 0 0 0 0 1 0\n");
        dir_.Write("src/Car.txt", "mass 1000\nwheelRadii 3 3 3 3\ntorqueCurve 100\n");
        ASSERT_EQ(Run({"updatekey", "Test"}), 0) << output_;
        ASSERT_EQ(Run({"checker", "src/Picture.png", "--size", "8x8"}), 0) << output_;
        ASSERT_EQ(Run({"checker", "src/Frame.png", "--size", "8x8", "--cells", "2"}), 0) << output_;
        ASSERT_EQ(::link(dir_.File("src/Sign.obj").c_str(), dir_.File("src/Linked.ZRM").c_str()), 0);
        // Engine files that are not textures: a mission of the demo data, and a mesh.
        const char* data = std::getenv("ZR_TEST_DATA");
        ASSERT_NE(data, nullptr) << "ZR_TEST_DATA is not set: run the tests with CTest";
        for (const char* name : {"Scripts/DriveDemo.zrScript", "Models/UnitBox.ZRM"}) {
            std::ifstream in(std::string(data) + "/" + name, std::ios::binary);
            ASSERT_TRUE(in) << "the demo data has no " << name;
            dir_.Write(std::string("engine/") + std::filesystem::path(name).filename().string(),
                       std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()));
        }
        dir_.Write("engine/Notes.txt", "a text beside them");
    }
};

TEST_F(ZrdataRefusalTest, AnOutputThatWouldReplaceWhatTheCommandReadsIsRefusedAndNothingChanges) {
    const struct Case {
        const char* what;
        std::vector<std::string> arguments;
        std::vector<const char*> said;
    } cases[] = {
        {"the OBJ as its own output", {"mesh", "src/Sign.obj", "src/Sign.obj"}, {"will not write src/Sign.obj", "input"}},
        {"the OBJ by another path",
         {"mesh", "src/Sign.obj", "./src/../src/Sign.obj"},
         {"will not write ./src/../src/Sign.obj", "(src/Sign.obj)"}},
        {"the OBJ by a name that differs in case", {"mesh", "src/Sign.obj", "SRC/sign.OBJ"}, {"will not write SRC/sign.OBJ"}},
        {"a hard link to the OBJ", {"mesh", "src/Sign.obj", "src/Linked.ZRM"}, {"will not write src/Linked.ZRM"}},
        {"the material library",
         {"mesh", "src/Sign.obj", "src/Sign.mtl"},
         {"will not write src/Sign.mtl: it is the material library of src/Sign.obj"}},
        {"the texture a material names",
         {"mesh", "src/Sign.obj", "src/Wood.tga"},
         {"will not write src/Wood.tga: it is a texture that src/Sign.mtl names"}},
        {"the .ZRT the engine loads for that texture",
         {"mesh", "src/Sign.obj", "src/Wood.ZRT"},
         {"will not write src/Wood.ZRT: it is a texture that src/Sign.mtl names"}},
        {"a further texture of a material",
         {"mesh", "src/Sign.obj", "src/Grain.tga"},
         {"will not write src/Grain.tga: it is a texture that src/Sign.mtl names"}},
        {"the skeleton of a skinned mesh",
         {"mesh", "src/Sign.obj", "src/Arm.skel.txt", "--skeleton", "src/Arm.skel.txt"},
         {"will not write src/Arm.skel.txt"}},
        {"the picture as its own texture", {"texture", "src/Picture.png", "src/Picture.png"}, {"will not write src/Picture.png"}},
        {"a car's source as its description", {"car", "src/Car.txt", "src/car.TXT"}, {"will not write src/car.TXT: it is an input"}},
        {"a frame of an animated texture",
         {"texture", "src/Picture.png", "src/Frame.png", "--frames", "src/Frame.png"},
         {"will not write src/Frame.png"}},
        {"a file of an update as its manifest",
         {"updatesign", "src/Sign.obj", "--version", "1", "--key", "Test.key", "src/Sign.obj"},
         {"will not write src/Sign.obj: it is a file of the update"}},
        {"a mission given to checksum",
         {"checksum", "engine/DriveDemo.zrScript"},
         {"engine/DriveDemo.zrScript is not a texture file (an engine file of another kind, such as a mission",
          "only texture files (.ZRT) carry a checksum field; it was left as it was"}},
        {"a mesh given to checksum",
         {"checksum", "engine/UnitBox.ZRM"},
         {"engine/UnitBox.ZRM is not a texture file (an engine file of another kind"}},
        {"a text given to checksum", {"checksum", "engine/Notes.txt"}, {"engine/Notes.txt is not a texture file (it is a text)"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::map<std::string, FileState> before = FolderState(dir_.Path());
        EXPECT_EQ(Run(c.arguments), 1) << output_;
        for (const char* text : c.said)
            EXPECT_NE(output_.find(text), std::string::npos) << "wanted \"" << text << "\" in:\n" << output_;
        EXPECT_TRUE(FolderState(dir_.Path()) == before) << "the folder changed:\n" << output_;
    }
    // The same commands with an output of their own write it.
    EXPECT_EQ(Run({"mesh", "src/Sign.obj", "out/Sign.ZRM"}), 0) << output_;
    EXPECT_EQ(Run({"texture", "src/Picture.png", "out/Picture.ZRT", "--frames", "src/Frame.png"}), 0) << output_;
    EXPECT_EQ(Run({"checksum", "out/Picture.ZRT"}), 0) << output_;
}

// A model made on Windows: its library names its textures with backslashes, ".\" and another case,
// as the game finds them. Each texture, by any of its names, and the .ZRT the engine would load,
// is refused as the mesh's output, and so is a texture the library names that is not there; the
// model itself is written with no warning of a texture that is there.
TEST_F(ZrdataRefusalTest, TheTexturesAWindowsModelNamesAreFoundAsTheGameFindsThem) {
    dir_.Write("win/Spider.obj", "mtllib .\\spider.MTL\nv 0 0 0\nv 1 0 0\nv 0 1 0\nusemtl Skin\nf 1 2 3\n"
                                 "usemtl Eyes\nf 1 3 2\nusemtl Legs\nf 2 3 1\nusemtl Fur\nf 3 1 2\n");
    dir_.Write("win/Spider.mtl", "newmtl Skin\nmap_Kd .\\t.jpg\nnewmtl Eyes\nmap_Kd tex\\t.png\n"
                                 "newmtl Legs\nmap_Kd .\\TEX\\Leg.TGA\nnewmtl Fur\nmap_Kd Gone.tga\n");
    dir_.Write("win/t.jpg", "the skin's picture");
    dir_.Write("win/tex/t.png", "the eyes' picture");
    dir_.Write("win/tex/leg.tga", "the legs' picture");
    const struct Case {
        const char* what;
        std::string output;
    } cases[] = {
        {"the texture named .\\t.jpg", "win/t.jpg"},
        {"the texture named tex\\t.png", "win/tex/t.png"},
        {"tex\\t.png by its own name", "win\\tex\\t.png"},
        {"tex\\t.png in another case", "WIN/Tex/T.PNG"},
        {"the texture named .\\TEX\\Leg.TGA", "win/tex/leg.tga"},
        {"a texture the library names that is not there", "win/Gone.tga"},
        {"the .ZRT the engine loads for .\\t.jpg, not there", "win/T.zrt"},
        {"the library named .\\spider.MTL", "win/Spider.mtl"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::map<std::string, FileState> before = FolderState(dir_.Path());
        EXPECT_EQ(Run({"mesh", "win/Spider.obj", c.output}), 1) << output_;
        EXPECT_NE(output_.find("will not write " + c.output + ": it is "), std::string::npos) << output_;
        EXPECT_TRUE(FolderState(dir_.Path()) == before) << "the folder changed:\n" << output_;
    }
    // A texture's own kind is no mesh's file.
    for (const char* texture : {"out/Spider.zrt", "out/Spider.ZRT"}) {
        SCOPED_TRACE(texture);
        const std::map<std::string, FileState> before = FolderState(dir_.Path());
        EXPECT_EQ(Run({"mesh", "win/Spider.obj", texture}), 1) << output_;
        EXPECT_NE(output_.find(std::string("will not write ") + texture + ": a .ZRT file is a texture"),
                  std::string::npos)
            << output_;
        EXPECT_TRUE(FolderState(dir_.Path()) == before) << "the folder changed:\n" << output_;
    }
    // Written elsewhere, the model warns only of the texture that is not there.
    EXPECT_EQ(Run({"mesh", "win/Spider.obj", "out/Spider.ZRM"}), 0) << output_;
    EXPECT_EQ(output_.find("material library .\\spider.MTL is not beside"), std::string::npos) << output_;
    for (const char* there : {"texture .\\t.jpg is not", "texture tex\\t.png is not", "texture .\\TEX\\Leg.TGA is not"})
        EXPECT_EQ(output_.find(there), std::string::npos) << there << " is there:\n" << output_;
    EXPECT_NE(output_.find("warning: the texture Gone.tga is not beside the material library"), std::string::npos)
        << output_;
}

// A command with several outputs checks them all before it writes the first: one refused, none is
// written (the world and its map, a sky's two files, an update's manifest and signature, the frames
// of a drawn animation).
TEST_F(ZrdataRefusalTest, ACommandWithSeveralOutputsWritesNoneWhenOneIsRefused) {
    dir_.Write("src/World.txt", "v 0 0 0\nv 40 0 0\nv 40 0 10\nv 0 0 10\nf 1 4 3 2\n"
                                "node race A 0 0 0\nnode race B 40 0 10\nlink race A B\n");
    dir_.Write("sky/Flare.QNS", "fogfar 900\nflare 0 -1 0\n");
    dir_.Write("up/Game.pak", "a file of the update");
    dir_.Write("up/Notes.sig", "another file of the update");
    dir_.Write("anim/01.ZRT", "size 8 8\ndisc ff0000 4 4 3\n");
    const struct Case {
        const char* what;
        std::vector<std::string> arguments;
        const char* said;
    } cases[] = {
        {"a world over its source, its map first", {"world", "src/World.txt", "src/World.txt", "--map", "out/Map.ZRT"},
         "will not write src/World.txt: it is an input"},
        {"a world's map over its source", {"world", "src/World.txt", "out/World.ZRW", "--map", "src/world.TXT"},
         "will not write src/world.TXT: it is an input"},
        {"a world and its map in one file", {"world", "src/World.txt", "out/World.ZRW", "--map", "out/world.zrw"},
         "will not write out/world.zrw: it is also given as the output out/World.ZRW"},
        {"a sky whose second file is its source", {"sky", "sky/Flare.QNS", "sky"},
         "will not write sky/Flare.QNS: it is an input"},
        {"an update's signature over a file of the update",
         {"updatesign", "up/Notes", "--version", "1", "--key", "Test.key", "up/Game.pak", "up/Notes.sig"},
         "will not write up/Notes.sig: it is a file of the update"},
        {"a drawn animation whose second frame is its source", {"draw", "anim/01.ZRT", "anim", "--frames", "3"},
         "will not write anim/01.ZRT: it is an input"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::map<std::string, FileState> before = FolderState(dir_.Path());
        EXPECT_EQ(Run(c.arguments), 1) << output_;
        EXPECT_NE(output_.find(c.said), std::string::npos) << "wanted \"" << c.said << "\" in:\n" << output_;
        EXPECT_NE(output_.find("nothing was written"), std::string::npos) << output_;
        EXPECT_TRUE(FolderState(dir_.Path()) == before) << "the folder changed:\n" << output_;
    }
    // With outputs of their own, each writes them all.
    EXPECT_EQ(Run({"world", "src/World.txt", "out/World.ZRW", "--map", "out/Map.ZRT"}), 0) << output_;
    EXPECT_EQ(Run({"sky", "sky/Flare.QNS", "out/Sky"}), 0) << output_;
    EXPECT_EQ(Run({"updatesign", "out/Manifest", "--version", "1", "--key", "Test.key", "up/Game.pak"}), 0)
        << output_;
    EXPECT_EQ(Run({"draw", "anim/01.ZRT", "out/Anim", "--frames", "3"}), 0) << output_;
    for (const char* written : {"out/World.ZRW", "out/Map.ZRT", "out/Sky/Lighting.QNS", "out/Sky/Flare.QNS",
                                "out/Manifest", "out/Manifest.sig", "out/Anim/00.ZRT", "out/Anim/02.ZRT"})
        EXPECT_TRUE(std::filesystem::exists(dir_.File(written))) << written;
}

}  // namespace
}  // namespace zr::test
