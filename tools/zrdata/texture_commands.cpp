// zrdata texture <input picture> <output.ZRT> [options]
// zrdata checker <output.ZRT|.png|.tga|.bmp|.jpg> [options]
// zrdata draw <source.txt> <output.ZRT|.png|.tga|.bmp|.jpg|.ICO|folder> [options]
// zrdata checksum <file>...
//
// Texture files for the engine. `texture` converts a picture (PNG, TGA, BMP or JPG); `checker`
// draws a checkerboard (the demo textures are made this way); `draw` draws a picture from a text of
// shapes (tools/zrdata/picture_source.h says what the text holds). Options, each as "--name value" or
// "--name=value":
//   --format f       A8R8G8B8 (default), X8R8G8B8, R8G8B8, A8, DXT1, DXT3, DXT5, or the format
//                    code 0 to 6
//   --mips           the whole mip chain down to 1 x 1 (each level the 2 x 2 mean of the one above)
//   --levels n       n levels (1 to the whole chain)
//   --version v      the file version 0, 1 or 2; by default 2 for one 2D picture in a format that
//                    version 2 holds, 1 for an animated texture, else 0
//   --address a      wrap (default), mirror, clamp, border or mirror-once (versions 0 and 1)
//   --lod-bias b     the level-of-detail bias (default 0)
//   --cube           the picture is a strip of six square faces side by side, in the order +X, -X,
//                    +Y, -Y, +Z, -Z
//   --frames a,b     texture: further pictures, frames 1, 2, ... of an animated texture
//   --frames n       checker: n frames, each shifted by one square from the one before; draw: n
//                    texture files "00.ZRT", "01.ZRT", ... written into the output folder, the
//                    shapes growing to --grow g times their size (default 2) over the frames and
//                    fading out (frame k of n keeps 1 - k / n of their alpha)
//   --durations d    seconds each step of the sequence lasts: one value for every step, or one per
//                    step (default 0.1)
//   --sequence i,j   the frames the steps show (default every frame once, in order)
//   --loop-start n   the step the sequence returns to after the last (default 0)
// checker only:
//   --size WxH       the picture's size (default 64x64)
//   --cells n        the squares' size in pixels (default 8)
//   --colors a,b     the two colours as RRGGBB or RRGGBBAA (default ffffff,000000)
//
// `checksum` writes the checksum at offset 7 of texture files that were made without one (no other
// file of the engine has that field: it refuses them).

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "core/base/strings.h"
#include "devices/video/texture.h"
#include "devices/video/texture_file.h"
#include "devices/video/texture_pixels.h"
#include "platform/image/image.h"
#include "tools/zrdata/commands.h"
#include "tools/zrdata/picture_source.h"
#include "tools/zrdata/text_source.h"

namespace zr::tools {

namespace {

// The most frames `draw --frames` writes.
constexpr int32_t kMaxDrawnFrames = 64;

struct TextureOptions {
    int32_t format = kFormatA8R8G8B8;
    int32_t levels = 1;  // 0: the whole chain
    int32_t version = -1;
    int32_t address = kAddressWrap;
    float lodBias = 0.0f;
    bool cube = false;
    std::vector<float> durations;
    std::vector<int32_t> sequence;
    int32_t loopStart = 0;
};

// ---- arguments -----------------------------------------------------------------------------------

struct ParsedArguments {
    std::vector<std::string> positional;
    std::map<std::string, std::string> values;  // options with a value
    std::vector<std::string> flags;             // options without
};

bool ParseArguments(const std::vector<std::string>& args, const std::vector<std::string>& valueOptions,
                    const std::vector<std::string>& flagOptions, ParsedArguments* out, std::string* error) {
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a.size() <= 2 || a.compare(0, 2, "--") != 0) {
            out->positional.push_back(a);
            continue;
        }
        std::string name = a.substr(2), value;
        const size_t eq = name.find('=');
        if (eq != std::string::npos) {
            value = name.substr(eq + 1);
            name.resize(eq);
        }
        if (std::find(flagOptions.begin(), flagOptions.end(), name) != flagOptions.end()) {
            if (eq != std::string::npos) {
                *error = "--" + name + " takes no value";
                return false;
            }
            out->flags.push_back(name);
            continue;
        }
        if (std::find(valueOptions.begin(), valueOptions.end(), name) == valueOptions.end()) {
            *error = "unknown option " + a;
            return false;
        }
        if (eq == std::string::npos) {
            if (i + 1 >= args.size()) {
                *error = "--" + name + " needs a value";
                return false;
            }
            value = args[++i];
        }
        out->values[name] = value;
    }
    return true;
}

bool HasFlag(const ParsedArguments& p, const std::string& name) {
    return std::find(p.flags.begin(), p.flags.end(), name) != p.flags.end();
}

bool ParseInt(const std::string& text, int32_t* out) {
    const char* end = text.data() + text.size();
    auto r = std::from_chars(text.data(), end, *out);
    return r.ec == std::errc() && r.ptr == end && !text.empty();
}

bool ParseFloat(const std::string& text, float* out) {
    double d = 0.0;
    const char* end = text.data() + text.size();
    auto r = std::from_chars(text.data(), end, d);
    if (r.ec != std::errc() || r.ptr != end || text.empty() || !std::isfinite(d)) return false;
    *out = static_cast<float>(d);
    return true;
}

std::vector<std::string> SplitList(const std::string& text) {
    std::vector<std::string> items;
    size_t start = 0;
    while (true) {
        const size_t comma = text.find(',', start);
        items.push_back(text.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
        if (comma == std::string::npos) break;
        start = comma + 1;
    }
    return items;
}

std::string Upper(std::string s) {
    for (char& c : s)
        c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
    return s;
}

bool ParseFormat(const std::string& text, int32_t* format) {
    static const std::pair<const char*, int32_t> kNames[] = {
        {"A8R8G8B8", kFormatA8R8G8B8}, {"RGBA", kFormatA8R8G8B8}, {"X8R8G8B8", kFormatX8R8G8B8},
        {"R8G8B8", kFormatR8G8B8},     {"RGB", kFormatR8G8B8},    {"A8", kFormatA8},
        {"DXT1", kFormatDXT1},         {"DXT3", kFormatDXT3},     {"DXT5", kFormatDXT5},
    };
    const std::string name = Upper(text);
    for (const auto& n : kNames)
        if (name == n.first) {
            *format = n.second;
            return true;
        }
    int32_t code = -1;
    if (ParseInt(text, &code) && CanConvertTextureFormat(code)) {
        *format = code;
        return true;
    }
    return false;
}

bool ParseAddress(const std::string& text, int32_t* mode) {
    static const std::pair<const char*, int32_t> kModes[] = {
        {"wrap", kAddressWrap},     {"mirror", kAddressMirror},          {"clamp", kAddressClamp},
        {"border", kAddressBorder}, {"mirror-once", kAddressMirrorOnce},
    };
    for (const auto& m : kModes)
        if (text == m.first) {
            *mode = m.second;
            return true;
        }
    return false;
}

// The options the texture-building commands share.
bool ParseTextureOptions(const ParsedArguments& p, TextureOptions* o, std::string* error) {
    for (const auto& [name, value] : p.values) {
        if (name == "format") {
            if (!ParseFormat(value, &o->format)) {
                *error =
                    "--format is A8R8G8B8, X8R8G8B8, R8G8B8, A8, DXT1, DXT3, DXT5 or a code 0 to 6, not " +
                    value;
                return false;
            }
        } else if (name == "levels") {
            if (!ParseInt(value, &o->levels) || o->levels < 1 || o->levels > 16) {
                *error = "--levels must be a whole number from 1 to 16";
                return false;
            }
        } else if (name == "version") {
            if (!ParseInt(value, &o->version) || o->version < 0 || o->version > 2) {
                *error = "--version is 0, 1 or 2";
                return false;
            }
        } else if (name == "address") {
            if (!ParseAddress(value, &o->address)) {
                *error = "--address is wrap, mirror, clamp, border or mirror-once, not " + value;
                return false;
            }
        } else if (name == "lod-bias") {
            if (!ParseFloat(value, &o->lodBias)) {
                *error = "--lod-bias needs a number, not " + value;
                return false;
            }
        } else if (name == "durations") {
            for (const std::string& item : SplitList(value)) {
                float d = 0.0f;
                if (!ParseFloat(item, &d) || d < 0.0f) {
                    *error = "--durations needs numbers of seconds of 0 or more, not " + item;
                    return false;
                }
                o->durations.push_back(d);
            }
        } else if (name == "sequence") {
            for (const std::string& item : SplitList(value)) {
                int32_t i = 0;
                if (!ParseInt(item, &i) || i < 0) {
                    *error = "--sequence needs frame numbers from 0, not " + item;
                    return false;
                }
                o->sequence.push_back(i);
            }
        } else if (name == "loop-start") {
            if (!ParseInt(value, &o->loopStart) || o->loopStart < 0) {
                *error = "--loop-start needs a step number from 0";
                return false;
            }
        }
    }
    if (HasFlag(p, "mips")) {
        if (p.values.count("levels")) {
            *error = "--mips and --levels exclude each other";
            return false;
        }
        o->levels = 0;
    }
    o->cube = HasFlag(p, "cube");
    return true;
}

// ---- building the file ---------------------------------------------------------------------------

// One frame from its faces (one picture, or six of the same square size).
bool MakeFrame(const std::vector<platform::Image>& faces, const TextureOptions& o, TextureFileFrame* frame,
               std::string* error) {
    const platform::Image& top = faces[0];
    TextureDesc& d = frame->desc;
    d.format = o.format;
    d.type = faces.size() == 6 ? kTextureTypeCube : kTextureType2D;
    d.imageWidth = d.allocWidth = top.width;
    d.imageHeight = d.allocHeight = top.height;
    const int32_t full = FullMipLevelCount(top.width, top.height);
    if (o.levels > full) {
        *error = "a picture of " + std::to_string(top.width) + "x" + std::to_string(top.height) +
                 " has only " + std::to_string(full) + " levels";
        return false;
    }
    d.levels = o.levels == 0 ? full : o.levels;
    frame->addressU = frame->addressV = frame->addressW = o.address;
    frame->lodBias = o.lodBias;
    for (const platform::Image& face : faces) {
        std::vector<TextureFileLevel> levels;
        for (const platform::Image& picture : BuildMipChain(face, d.levels)) {
            TextureFileLevel level;
            level.width = picture.width;
            level.height = picture.height;
            if (!EncodeTexturePixels(picture, o.format, &level.bytes)) {
                *error = "format code " + std::to_string(o.format) + " cannot be written";
                return false;
            }
            levels.push_back(std::move(level));
        }
        frame->faces.push_back(std::move(levels));
    }
    return true;
}

// The six faces of a strip of square faces side by side.
bool SplitCubeStrip(const platform::Image& strip, std::vector<platform::Image>* faces, std::string* error) {
    const int edge = strip.height;
    if (strip.width != 6 * edge) {
        *error = "a cube picture is six square faces side by side (width = 6 x height), not " +
                 std::to_string(strip.width) + "x" + std::to_string(strip.height);
        return false;
    }
    for (int f = 0; f < 6; ++f) {
        platform::Image face;
        face.width = face.height = edge;
        face.pixels.resize(static_cast<size_t>(edge) * static_cast<size_t>(edge) * 4);
        for (int y = 0; y < edge; ++y)
            std::memcpy(&face.pixels[static_cast<size_t>(y) * static_cast<size_t>(edge) * 4],
                        &strip.pixels[(static_cast<size_t>(y) * static_cast<size_t>(strip.width) +
                                       static_cast<size_t>(f) * static_cast<size_t>(edge)) *
                                      4],
                        static_cast<size_t>(edge) * 4);
        faces->push_back(std::move(face));
    }
    return true;
}

// The whole file from the frames' pictures.
bool BuildTextureFile(const std::vector<platform::Image>& pictures, const TextureOptions& o,
                      std::vector<uint8_t>* bytes, std::string* error) {
    TextureFileData data;
    for (const platform::Image& picture : pictures) {
        std::vector<platform::Image> faces;
        if (o.cube) {
            if (!SplitCubeStrip(picture, &faces, error)) return false;
        } else {
            faces.push_back(picture);
        }
        TextureFileFrame frame;
        if (!MakeFrame(faces, o, &frame, error)) return false;
        data.frames.push_back(std::move(frame));
    }
    const bool animated = data.frames.size() > 1;
    int32_t v2Byte = 0;
    if (o.version >= 0)
        data.version = o.version;
    else if (animated)
        data.version = 1;
    else
        data.version = !o.cube && Version2ByteFromTextureFormat(o.format, &v2Byte) ? 2 : 0;
    if (data.version == 2 && (o.address != kAddressWrap))
        PrintError(
            "note: version 2 files do not keep --address (sizes that are not powers of two are clamped)");

    if (animated) {
        std::vector<int32_t> frames = o.sequence;
        if (frames.empty())
            for (int32_t i = 0; i < static_cast<int32_t>(data.frames.size()); ++i)
                frames.push_back(i);
        if (!o.durations.empty() && o.durations.size() != 1 && o.durations.size() != frames.size()) {
            *error = "--durations needs one value or one per step (" + std::to_string(frames.size()) + ")";
            return false;
        }
        for (size_t i = 0; i < frames.size(); ++i) {
            TextureFileStep step;
            step.frame = frames[i];
            step.duration = o.durations.empty() ? 0.1f : o.durations[o.durations.size() == 1 ? 0 : i];
            data.sequence.push_back(step);
        }
        data.loopStart = o.loopStart;
    } else if (!o.durations.empty() || !o.sequence.empty() || o.loopStart != 0) {
        *error = "--durations, --sequence and --loop-start need more than one frame";
        return false;
    }
    WString why;
    if (!WriteTextureFile(data, bytes, &why)) {
        *error = ToUtf8(why);
        return false;
    }
    return true;
}

// Reads a picture; false with the reason printed. A file that is no picture the decoder takes is
// refused by what it is and by what is taken instead.
bool ReadPicture(const std::string& path, platform::Image* image) {
    std::string bytes;
    if (!ReadInputFile(path, &bytes)) return false;
    if (bytes.empty()) {
        PrintError(path + " is empty, not a picture");
        return false;
    }
    std::string why;
    if (platform::DecodeImage(bytes.data(), bytes.size(), image, &why)) return true;
    const std::string kind = ForeignFileKind(bytes);
    static const char* const kDecoded[] = {"a PNG picture", "a JPEG picture", "a BMP picture", "a GIF picture"};
    bool decoded = platform::ReadImageSize(bytes.data(), bytes.size(), nullptr, nullptr);
    for (const char* k : kDecoded)
        decoded = decoded || kind == k;
    if (decoded) {
        // A picture of a kind the decoder takes, damaged or too large.
        PrintError("cannot read " + path + ": " + why);
        return false;
    }
    const bool picture = kind.size() > 8 && kind.compare(kind.size() - 8, 8, " picture") == 0;
    PrintError(path + " is " + (kind.empty() ? std::string("a text") : kind) +
               (picture ? ", a kind zrdata does not read" : ", not a picture") +
               ": zrdata texture takes PNG, TGA, BMP or JPEG pictures");
    return false;
}

// ---- checkerboards -------------------------------------------------------------------------------

platform::Image DrawChecker(int width, int height, int cell, const uint8_t a[4], const uint8_t b[4],
                            int shift) {
    platform::Image image;
    image.width = width;
    image.height = height;
    image.pixels.resize(static_cast<size_t>(width) * static_cast<size_t>(height) * 4);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const bool first = ((x / cell + y / cell + shift) % 2) == 0;
            std::memcpy(
                &image.pixels[(static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)) *
                              4],
                first ? a : b, 4);
        }
    return image;
}

// Writes one picture as drawn to a picture file of the given type (one level, no texture options).
int WritePictureOutput(const platform::Image& image, platform::ImageFileType type, const std::string& output) {
    const platform::PixelView view{image.pixels.data(),        image.width, image.height, 0,
                                   platform::PixelOrder::Rgba, false};
    std::vector<uint8_t> bytes;
    std::string error;
    if (!platform::EncodeImage(view, type, &bytes, &error)) {
        PrintError("cannot encode " + output + ": " + error);
        return kExitData;
    }
    return WriteOutputFile(output, bytes) ? kExitOk : kExitData;
}

// Whether the output names an icon file (".ICO", any case).
bool IsIconOutput(const std::string& output) {
    if (output.size() < 4) return false;
    std::string ext = output.substr(output.size() - 4);
    for (char& c : ext)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return ext == ".ico";
}

// Writes the picture as an icon file: one entry holding the picture as PNG (sides up to 256).
int WriteIconOutput(const platform::Image& image, const std::string& output) {
    if (image.width < 1 || image.height < 1 || image.width > 256 || image.height > 256) {
        PrintError("an icon is 1 to 256 pixels each way: " + output);
        return kExitData;
    }
    const platform::PixelView view{image.pixels.data(),        image.width, image.height, 0,
                                   platform::PixelOrder::Rgba, false};
    std::vector<uint8_t> png;
    std::string error;
    if (!platform::EncodeImage(view, platform::ImageFileType::Png, &png, &error)) {
        PrintError("cannot encode " + output + ": " + error);
        return kExitData;
    }
    std::vector<uint8_t> bytes;
    auto u16 = [&](uint32_t v) {
        bytes.push_back(static_cast<uint8_t>(v & 0xFF));
        bytes.push_back(static_cast<uint8_t>((v >> 8) & 0xFF));
    };
    auto u32 = [&](uint32_t v) {
        u16(v & 0xFFFF);
        u16(v >> 16);
    };
    // Header: reserved, type 1 (icon), one entry.
    u16(0);
    u16(1);
    u16(1);
    // The entry: width and height (0 stands for 256), no palette, planes, bits, size, offset.
    bytes.push_back(static_cast<uint8_t>(image.width == 256 ? 0 : image.width));
    bytes.push_back(static_cast<uint8_t>(image.height == 256 ? 0 : image.height));
    bytes.push_back(0);
    bytes.push_back(0);
    u16(1);
    u16(32);
    u32(static_cast<uint32_t>(png.size()));
    u32(6 + 16);
    bytes.insert(bytes.end(), png.begin(), png.end());
    return WriteOutputFile(output, bytes) ? kExitOk : kExitData;
}

// Writes the pictures (frames or cube strips) as a texture file with the options.
int WriteTextureOutput(const std::vector<platform::Image>& pictures, const TextureOptions& o,
                       const std::string& output) {
    std::vector<uint8_t> bytes;
    std::string error;
    if (!BuildTextureFile(pictures, o, &bytes, &error)) {
        PrintError(error);
        return kExitData;
    }
    return WriteOutputFile(output, bytes) ? kExitOk : kExitData;
}

}  // namespace

// ---- the commands --------------------------------------------------------------------------------

int RunTexture(const std::vector<std::string>& args) {
    const Command& command = *FindCommand("texture");
    ParsedArguments p;
    std::string error;
    TextureOptions o;
    if (!ParseArguments(args,
                        {"format", "levels", "version", "address", "lod-bias", "frames", "durations",
                         "sequence", "loop-start"},
                        {"mips", "cube"}, &p, &error) ||
        !ParseTextureOptions(p, &o, &error))
        return UsageError(command, error);
    if (p.positional.size() != 2) return UsageError(command, "expected an input picture and an output file");
    std::vector<std::string> inputs = {p.positional[0]};
    if (p.values.count("frames"))
        for (const std::string& f : SplitList(p.values["frames"])) {
            if (f.empty()) return UsageError(command, "--frames has an empty name");
            inputs.push_back(f);
        }
    std::vector<platform::Image> pictures;
    for (const std::string& input : inputs) {
        platform::Image image;
        if (!ReadPicture(input, &image)) return kExitData;
        pictures.push_back(std::move(image));
    }
    return WriteTextureOutput(pictures, o, p.positional[1]);
}

int RunChecker(const std::vector<std::string>& args) {
    const Command& command = *FindCommand("checker");
    ParsedArguments p;
    std::string error;
    TextureOptions o;
    if (!ParseArguments(args,
                        {"format", "levels", "version", "address", "lod-bias", "frames", "durations",
                         "sequence", "loop-start", "size", "cells", "colors"},
                        {"mips", "cube"}, &p, &error) ||
        !ParseTextureOptions(p, &o, &error))
        return UsageError(command, error);
    if (p.positional.size() != 1) return UsageError(command, "expected an output file");
    int32_t width = 64, height = 64, cell = 8, frames = 1;
    uint8_t colours[2][4] = {{255, 255, 255, 255}, {0, 0, 0, 255}};
    if (p.values.count("size")) {
        const std::string& s = p.values["size"];
        const size_t x = s.find('x');
        if (x == std::string::npos || !ParseInt(s.substr(0, x), &width) ||
            !ParseInt(s.substr(x + 1), &height) || width < 1 || height < 1 || width > 4096 || height > 4096)
            return UsageError(command, "--size is WxH, each from 1 to 4096, not " + s);
    }
    if (p.values.count("cells") && (!ParseInt(p.values["cells"], &cell) || cell < 1))
        return UsageError(command, "--cells needs a whole number of pixels from 1");
    if (p.values.count("colors")) {
        const std::vector<std::string> list = SplitList(p.values["colors"]);
        if (list.size() != 2 || !ToColour(list[0], colours[0]) || !ToColour(list[1], colours[1]))
            return UsageError(command, "--colors is two colours RRGGBB or RRGGBBAA, separated by a comma");
    }
    if (p.values.count("frames") && (!ParseInt(p.values["frames"], &frames) || frames < 1 || frames > 256))
        return UsageError(command, "--frames needs a number of frames from 1 to 256");

    const std::string& output = p.positional[0];
    platform::ImageFileType pictureType;
    if (platform::ImageFileTypeFromName(output, &pictureType)) {
        // A picture: the checkerboard itself (one frame, one level).
        if (frames != 1 || o.cube) return UsageError(command, "a picture holds one frame and no cube");
        return WritePictureOutput(DrawChecker(width, height, cell, colours[0], colours[1], 0), pictureType, output);
    }

    std::vector<platform::Image> pictures;
    for (int32_t k = 0; k < frames; ++k) {
        if (o.cube) {
            // Each face its own picture: the squares shifted by the face's number.
            platform::Image strip;
            strip.width = width * 6;
            strip.height = width;
            strip.pixels.resize(static_cast<size_t>(strip.width) * static_cast<size_t>(strip.height) * 4);
            for (int f = 0; f < 6; ++f) {
                const platform::Image face = DrawChecker(width, width, cell, colours[0], colours[1], k + f);
                for (int y = 0; y < width; ++y)
                    std::memcpy(&strip.pixels[(static_cast<size_t>(y) * static_cast<size_t>(strip.width) +
                                               static_cast<size_t>(f) * static_cast<size_t>(width)) *
                                              4],
                                &face.pixels[static_cast<size_t>(y) * static_cast<size_t>(width) * 4],
                                static_cast<size_t>(width) * 4);
            }
            pictures.push_back(std::move(strip));
        } else {
            pictures.push_back(DrawChecker(width, height, cell, colours[0], colours[1], k));
        }
    }
    return WriteTextureOutput(pictures, o, output);
}

int RunDraw(const std::vector<std::string>& args) {
    const Command& command = *FindCommand("draw");
    ParsedArguments p;
    std::string error;
    TextureOptions o;
    if (!ParseArguments(args, {"format", "levels", "version", "address", "lod-bias", "frames", "grow"}, {"mips"}, &p,
                        &error) ||
        !ParseTextureOptions(p, &o, &error))
        return UsageError(command, error);
    if (p.positional.size() != 2) return UsageError(command, "expected a source text and an output file");
    const std::string& source = p.positional[0];
    const std::string& output = p.positional[1];
    // An animation: frame k of n has the shapes grown to 1 + (grow - 1) k / (n - 1) times their size
    // and faded to 1 - k / n of their alpha, written as "00.ZRT", "01.ZRT", ... into the folder.
    int32_t frames = 0;
    float grow = 2.0f;
    if (p.values.count("frames") &&
        (!ToInt(p.values["frames"], &frames) || frames < 1 || frames > kMaxDrawnFrames))
        return UsageError(command, "--frames needs a count from 1 to " + std::to_string(kMaxDrawnFrames));
    if (p.values.count("grow") && (!ToFloat(p.values["grow"], &grow) || !(grow > 0.0f) || grow > 16.0f))
        return UsageError(command, "--grow needs a factor above 0 and up to 16");
    std::string text;
    if (!ReadInputFile(source, &text)) return kExitData;
    auto draw = [&](const PictureFrame& frame, platform::Image* image) {
        std::vector<std::string> problems;
        if (DrawPictureSource(text, source, PictureLimits(), image, &problems, frame)) return true;
        for (const std::string& problem : problems)
            PrintError(problem);
        return false;
    };
    if (frames > 0) {
        if (!std::filesystem::is_directory(output)) {
            std::error_code made;
            std::filesystem::create_directories(output, made);
            if (made) {
                PrintError("cannot make the folder " + output + ": " + made.message());
                return kExitData;
            }
        }
        // Every frame's file checked before the first is written: one refused, none is.
        std::vector<std::string> names;
        for (int32_t k = 0; k < frames; ++k) {
            char name[16];
            std::snprintf(name, sizeof name, "%02d.ZRT", static_cast<int>(k));
            names.push_back((std::filesystem::path(output) / name).string());
        }
        if (RefuseOutputs(names)) return kExitData;
        for (int32_t k = 0; k < frames; ++k) {
            PictureFrame frame;
            frame.scale = frames > 1 ? 1.0f + (grow - 1.0f) * static_cast<float>(k) / static_cast<float>(frames - 1) : 1.0f;
            frame.alpha = 1.0f - static_cast<float>(k) / static_cast<float>(frames);
            platform::Image image;
            if (!draw(frame, &image)) return kExitData;
            const int status = WriteTextureOutput({image}, o, names[static_cast<size_t>(k)]);
            if (status != kExitOk) return status;
        }
        return kExitOk;
    }
    platform::Image image;
    if (!draw(PictureFrame(), &image)) return kExitData;
    platform::ImageFileType pictureType;
    // An icon: the picture as drawn in one entry.
    if (IsIconOutput(output)) return WriteIconOutput(image, output);
    // A picture to look at: one level, as drawn.
    if (platform::ImageFileTypeFromName(output, &pictureType)) return WritePictureOutput(image, pictureType, output);
    return WriteTextureOutput({image}, o, output);
}

bool BuildPictureTexture(const platform::Image& picture, std::vector<uint8_t>* bytes, std::string* error) {
    return BuildTextureFile({picture}, TextureOptions(), bytes, error);
}

int RunChecksum(const std::vector<std::string>& args) {
    const Command& command = *FindCommand("checksum");
    if (args.empty()) return UsageError(command, "expected one or more files");
    for (const std::string& a : args)
        if (a.size() > 2 && a.compare(0, 2, "--") == 0) return UsageError(command, "unknown option " + a);
    int status = kExitOk;
    for (const std::string& path : args) {
        std::string text;
        if (!ReadInputFile(path, &text)) {
            status = kExitData;
            continue;
        }
        std::vector<uint8_t> bytes(text.begin(), text.end());
        // Texture files are the engine's only files with a checksum field (the texture cache's key);
        // other "ZR2" files (missions, meshes, worlds, ...) hold their kind there, and a checksum
        // written over it would spoil them.
        TextureFileData texture;
        WString why;
        if (!ReadTextureFile(bytes, &texture, &why)) {
            const std::string kind = ForeignFileKind(text);
            const std::string what = kind == "a file of the engine (ZR2)"
                                         ? "an engine file of another kind, such as a mission or a mesh; read as a texture file: " +
                                               ToUtf8(why)
                                         : "it is " + (kind.empty() ? std::string("a text") : kind);
            PrintError(path + " is not a texture file (" + what +
                       "): only texture files (.ZRT) carry a checksum field; it was left as it was");
            status = kExitData;
            continue;
        }
        const uint32_t before = StoredResourceChecksum(bytes.data(), bytes.size());
        StoreResourceChecksum(bytes);
        if (StoredResourceChecksum(bytes.data(), bytes.size()) == before) continue;
        if (!ReplaceFile(path, bytes)) status = kExitData;
    }
    return status;
}

}  // namespace zr::tools
