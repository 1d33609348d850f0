/*
 * Turns files into device textures in stages: a loader reads or decodes the file into memory, a
 * creating function makes the device texture and sets its addressing and filtering, and
 * UploadTextureLevel fills it one level at a time. Texture files and pictures take different ways
 * to the device but share that upload, which copies rows into a locked level or leaves the
 * conversion to the device. Reasons for failure travel upwards as text, and the file and image
 * loaders log them with the path before returning null. The two registered loaders live in one
 * static object, so adding and removing them names the same addresses.
 */
#include "devices/video/texture_loaders.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "core/base/file_system.h"
#include "core/base/format.h"
#include "core/base/log.h"
#include "devices/video/device_state.h"
#include "devices/video/texture.h"
#include "devices/video/texture_pixels.h"
#include "devices/video/video_device.h"

namespace zr {

namespace {

struct Loaders {
    TextureFileLoader file;
    ImageTextureLoader image;
};

// Built on the first call and kept until the program ends, so the pointers handed to the factory
// stay valid, and registering and unregistering mean the same two objects.
Loaders& GetLoaders() {
    static Loaders loaders;
    return loaders;
}

// Accepts a null reason, so a caller that does not want the text need not supply a string.
bool Fail(WString* reason, WString text) {
    if (reason) *reason = std::move(text);
    return false;
}

// The texture a face index stands for: the texture itself, or a face of a cube.
Texture* FaceOf(Texture* texture, int32_t face, int32_t faceCount) {
    // With one face list the texture is its own target. Otherwise the kind is checked before the
    // cast, so a device that answered a six-face description with something other than a cube
    // leads to null instead of a bad cast.
    if (faceCount == 1) return texture;
    if (texture->GetKind() != kTextureCube) return nullptr;
    return static_cast<CubeTexture*>(texture)->GetFace(face);
}

// One frame of a texture file as a device texture.
Texture* CreateFrame(const TextureFileFrame& frame, int32_t version, WStringView name, VideoDevice& device,
                     WString* reason) {
    const TextureDesc& d = frame.desc;
    Texture* texture = device.CreateTexture(d);
    if (!texture) {
        Fail(reason, FormatString("the device cannot make a texture of format %d, type %d, %d x %d", d.format,
                                  d.type, d.imageWidth, d.imageHeight));
        return nullptr;
    }
    texture->SetName(name);
    // Version 2 files store no address modes, so they follow from the size of level 0. 256 x 100
    // is clamped with mip filtering off, while 256 x 128 keeps the modes the new texture came
    // with.
    if (version == 2) {
        int32_t width = 0, height = 0;
        TextureTopLevelSize(d, &width, &height);
        if (!IsPowerOfTwo(width) || !IsPowerOfTwo(height)) {
            texture->SetAddressU(kAddressClamp);
            texture->SetAddressV(kAddressClamp);
            texture->SetMipFilter(false);
        }
    } else {
        texture->SetAddressU(frame.addressU);
        texture->SetAddressV(frame.addressV);
        texture->SetAddressW(frame.addressW);
    }
    texture->SetLodBias(frame.lodBias);

    const int32_t faces = static_cast<int32_t>(frame.faces.size());
    for (int32_t f = 0; f < faces; ++f) {
        Texture* target = FaceOf(texture, f, faces);
        if (!target) {
            // The partly filled texture still belongs to this function, so it has to be deleted
            // before null is returned.
            delete texture;
            Fail(reason, FormatString("the device gave no face %d", f));
            return nullptr;
        }
        // The face takes the bytes, while the whole texture is passed along as owner to answer for
        // level count and size.
        const auto& levels = frame.faces[static_cast<size_t>(f)];
        // (A volume takes each level's slices at once, through LoadFromMemory.)
        for (int32_t l = 0; l < static_cast<int32_t>(levels.size()); ++l)
            UploadTextureLevel(*target, *texture, d.format, l, levels[static_cast<size_t>(l)]);
    }
    return texture;
}

}  // namespace

// ---- uploads -------------------------------------------------------------------------------------

bool UploadTextureLevel(Texture& face, const Texture& owner, int32_t formatCode, int32_t level,
                        const TextureFileLevel& data) {
    // The device's own level count decides, not the file's, so surplus levels in the data are left
    // out.
    if (level < 0 || level >= owner.GetLevelCount()) return false;
    // Row sizes come from the data's own dimensions, not the texture's. A 10 x 10 DXT1 level has 3
    // rows of 3 blocks, so rowBytes is 24 and rows is 3.
    const int32_t width = data.width, height = data.height;
    const int32_t rowBytes = TextureRowBytes(formatCode, width);
    const int32_t rows = TextureRowCount(formatCode, height);
    // The level must hold every row (of pixels, or of 4 x 4 blocks) of every slice its texture
    // takes at once: the device reads that many bytes whatever the caller gives it.
    int64_t slices = 1;
    // Depth halves with each level like the other sides: a volume 8 deep has 2 slices at level 2.
    // The kind check is what makes the cast valid.
    if (owner.GetKind() == kTextureVolume)
        slices = TextureLevelSize(static_cast<const VolumeTexture&>(owner).GetDepth(), level);
    // A row size of 0 means an empty width or a format without a known pixel size. The product is
    // taken in 64 bits so that large levels cannot overflow it.
    if (rowBytes <= 0 || rows <= 0 ||
        static_cast<int64_t>(data.bytes.size()) < static_cast<int64_t>(rowBytes) * rows * slices)
        return false;
    const TextureRect rect{0, 0, width, height};
    // For a cube only the width is compared, as its faces are square. A texture 256 wide needs
    // data 32 wide at level 3.
    const bool sameSize = TextureLevelSize(static_cast<int32_t>(owner.GetWidth()), level) == width &&
                          (owner.GetKind() == kTextureCube ||
                           TextureLevelSize(static_cast<int32_t>(owner.GetHeight()), level) == height);
    // Volumes are kept out because the copy below handles the rows of a single slice.
    if (owner.GetKind() != kTextureVolume && face.GetFormat() == formatCode && sameSize) {
        const LockedBits bits = face.Lock(&rect, level);
        // Rows are tight in the data but spaced by the pitch in the lock. With 100-byte rows and a
        // pitch of 128, row 2 is copied from offset 200 to offset 256. A pitch below the row size
        // would make rows overwrite each other.
        if (bits.bits && bits.pitch >= rowBytes) {
            auto* dst = static_cast<uint8_t*>(bits.bits);
            for (int32_t r = 0; r < rows; ++r)
                std::memcpy(dst + static_cast<size_t>(r) * static_cast<size_t>(bits.pitch),
                            data.bytes.data() + static_cast<size_t>(r) * static_cast<size_t>(rowBytes),
                            static_cast<size_t>(rowBytes));
            face.Unlock(level);
            return true;
        }
        // The lock worked but its pitch was too small, so the level is released before
        // LoadFromMemory writes to it.
        if (bits.bits) face.Unlock(level);
    }
    // Another format (the device chose a stand-in), another size, or no lock: the device converts.
    LockedBits source{const_cast<uint8_t*>(data.bytes.data()), rowBytes};
    // LockedBits is also what Lock hands out for writing, hence the const_cast on the source
    // bytes. The device gets the data's format code so it knows what to convert from.
    return face.LoadFromMemory(rect, level, source, formatCode);
}

// ---- making textures -----------------------------------------------------------------------------

Texture* CreateTextureFromFileData(const TextureFileData& data, WStringView name, VideoDevice& device,
                                   WString* reason) {
    // Has to come first: frames[0] below needs a frame, and IsAnimated is also true for version 1
    // data with no frames.
    if (data.frames.empty()) {
        Fail(reason, u"no frames");
        return nullptr;
    }
    if (!data.IsAnimated()) return CreateFrame(data.frames[0], data.version, name, device, reason);

    // The unique_ptr owns the animation until the final release. The plain pointer list beside it
    // only translates frame indices into textures.
    auto animated = std::make_unique<AnimatedTexture>(&device);
    std::vector<Texture*> frames;
    for (const TextureFileFrame& f : data.frames) {
        Texture* t = CreateFrame(f, data.version, name, device, reason);
        if (!t) return nullptr;  // the frames made so far go with the animated texture
        animated->AddFrame(t);
        frames.push_back(t);
    }
    // Several steps may name one frame: the sequence 0, 1, 0 adds the first texture twice without
    // creating it again. The index is checked here because it is used directly on the list.
    for (const TextureFileStep& step : data.sequence) {
        if (step.frame < 0 || step.frame >= static_cast<int32_t>(frames.size())) {
            Fail(reason, FormatString("sequence shows frame %d", step.frame));
            return nullptr;
        }
        animated->AddStep(frames[static_cast<size_t>(step.frame)], step.duration);
    }
    animated->SetLoopStart(data.loopStart);
    return animated.release();
}

Texture* CreateTextureFromImage(const platform::Image& image, WStringView name, VideoDevice& device,
                                WString* reason) {
    if (image.Empty()) {
        Fail(reason, u"the picture is empty");
        return nullptr;
    }
    const bool powerOfTwo = IsPowerOfTwo(image.width) && IsPowerOfTwo(image.height);
    TextureDesc desc;
    desc.format = kFormatA8R8G8B8;
    desc.type = kTextureType2D;
    desc.imageWidth = desc.allocWidth = image.width;
    desc.imageHeight = desc.allocHeight = image.height;
    // 256 x 64 gets 9 levels, down to 1 x 1, while 100 x 64 gets a single one because 100 is not a
    // power of two.
    desc.levels = powerOfTwo ? FullMipLevelCount(image.width, image.height) : 1;
    WString why;
    // The check writes to a local string because reason may be null.
    if (!ValidateTextureDesc(desc, &why)) {
        Fail(reason, why);
        return nullptr;
    }
    Texture* texture = device.CreateTexture(desc);
    if (!texture) {
        Fail(reason, FormatString("the device cannot make a texture of %d x %d", image.width, image.height));
        return nullptr;
    }
    texture->SetName(name);
    if (!powerOfTwo) {
        texture->SetAddressU(kAddressClamp);
        texture->SetAddressV(kAddressClamp);
        texture->SetMipFilter(false);
    }
    // Levels are always encoded as A8R8G8B8. If the device chose another format,
    // UploadTextureLevel leaves the conversion to it.
    const std::vector<platform::Image> chain = BuildMipChain(image, desc.levels);
    for (int32_t l = 0; l < static_cast<int32_t>(chain.size()); ++l) {
        TextureFileLevel level;
        level.width = chain[static_cast<size_t>(l)].width;
        level.height = chain[static_cast<size_t>(l)].height;
        EncodeTexturePixels(chain[static_cast<size_t>(l)], kFormatA8R8G8B8, &level.bytes);
        UploadTextureLevel(*texture, *texture, kFormatA8R8G8B8, l, level);
    }
    return texture;
}

bool ReadFileBytes(WStringView path, std::vector<uint8_t>* bytes) {
    bytes->clear();
    std::unique_ptr<Stream> s(Files().Open(path));
    if (!s->IsOpen()) return false;
    bytes->resize(static_cast<size_t>(s->GetSize()));
    // An empty file counts as read, with no bytes. Otherwise the read must deliver the full size.
    return bytes->empty() || s->ReadExact(bytes->data(), s->GetSize());
}

// ---- the loaders ---------------------------------------------------------------------------------

TextureFileLoader::TextureFileLoader() : TextureLoader({u".ZRT"}) {}

Texture* TextureFileLoader::Create(WStringView path, VideoDevice& device) {
    TextureFileData data;
    WString why;
    {
        // The inner scope closes the stream before any device texture is made.
        std::unique_ptr<Stream> s(Files().Open(path));
        if (!ReadTextureFile(*s, &data, &why)) {
            LogMessage("%s is not a valid texture (%s)", path, why);
            return nullptr;
        }
    }
    Texture* texture = CreateTextureFromFileData(data, path, device, &why);
    // Reached only after the file itself was read as valid, so this message points to the device
    // step, not to a damaged file.
    if (!texture) LogMessage("%s is not a valid texture for this device (%s)", path, why);
    return texture;
}

ImageTextureLoader::ImageTextureLoader() : TextureLoader({u".TGA", u".BMP", u".PNG", u".JPG", u".JPEG"}) {}

Texture* ImageTextureLoader::Create(WStringView path, VideoDevice& device) {
    std::vector<uint8_t> bytes;
    if (!ReadFileBytes(path, &bytes)) {
        LogMessage("%s cannot be read", path);
        return nullptr;
    }
    platform::Image image;
    std::string error;
    // A picture the device cannot hold is refused before its pixels are decoded.
    int width = 0, height = 0;
    // Without a device state the limit is 0, which turns the size check off.
    const int32_t largest = device.GetState() ? device.GetState()->GetCaps().maxTextureSize : 0;
    // If the size cannot be read, the code goes on to DecodeImage, whose error is then the one
    // logged. With a limit of 2048, a 4096 x 16 picture is refused here because one side is
    // enough.
    if (largest > 0 && platform::ReadImageSize(bytes.data(), bytes.size(), &width, &height, &error) &&
        (width > largest || height > largest)) {
        LogMessage("%s is not a valid texture for this device (%d x %d is larger than %d)", path, width, height,
                   largest);
        return nullptr;
    }
    if (!platform::DecodeImage(bytes.data(), bytes.size(), &image, &error)) {
        LogMessage("%s is not a valid texture (%s)", path, error);
        return nullptr;
    }
    WString why;
    Texture* texture = CreateTextureFromImage(image, path, device, &why);
    if (!texture) LogMessage("%s is not a valid texture for this device (%s)", path, why);
    return texture;
}

MissingTextureLoader::MissingTextureLoader() : TextureLoader({u""}) {}

Texture* MissingTextureLoader::Create(WStringView path, VideoDevice& device) {
    constexpr int32_t kSize = 64;
    TextureDesc desc;
    desc.format = kFormatR8G8B8;
    desc.type = kTextureType2D;
    desc.imageWidth = desc.imageHeight = desc.allocWidth = desc.allocHeight = kSize;
    desc.levels = 1;
    Texture* texture = device.CreateTexture(desc);
    if (!texture) return nullptr;
    std::vector<uint8_t> pixels(static_cast<size_t>(kSize * kSize * 3), 0);
    // The buffer starts black and only odd squares are painted. Row 0, column 1 starts at byte 3;
    // row 1, column 0 starts at byte 192, which is one full row of 64 * 3 bytes.
    for (int32_t i = 0; i < kSize; ++i)
        for (int32_t j = 0; j < kSize; ++j)
            if ((i + j) % 2 == 1) std::memset(&pixels[static_cast<size_t>((i * kSize + j) * 3)], 0xFF, 3);
    texture->LoadFromMemory(TextureRect{0, 0, kSize, kSize}, 0, LockedBits{pixels.data(), kSize * 3},
                            kFormatR8G8B8);
    texture->SetName(u"MISSING");
    return texture;
}

// ---- registration --------------------------------------------------------------------------------

void RegisterTextureLoaders() {
    ResourceFactory& factory = TextureFactory();
    // The casts give both pointers the common base type that the braced list needs. A negative
    // index means the factory does not hold the loader yet, so repeated calls add nothing.
    for (ResourceLoader* loader : {static_cast<ResourceLoader*>(&GetLoaders().file),
                                   static_cast<ResourceLoader*>(&GetLoaders().image)})
        if (IndexOfPointer(factory.GetLoaders(), loader) < 0) factory.AddLoader(loader);
}

void UnregisterTextureLoaders() {
    TextureFactory().RemoveLoader(&GetLoaders().file);
    TextureFactory().RemoveLoader(&GetLoaders().image);
}

TextureLoader* FindTextureLoader(WStringView path) {
    // The factory returns the general loader type, so the cast gives null for a loader that is not
    // a TextureLoader, as well as for a null result.
    return dynamic_cast<TextureLoader*>(TextureFactory().FindLoader(path));
}

}  // namespace zr
