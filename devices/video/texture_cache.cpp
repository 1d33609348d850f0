/*
 * Turns a file name into a texture handle and shares one loaded texture among requests for the
 * same content. LoadResource resolves the name, gets a key from ReadTextureCacheKey and looks it
 * up in textureCache_, which also holds the placeholder for missing files. A hit goes through
 * ShareEntry, which adds a handle to the entry; a miss asks a loader and records the result. The
 * key comes from the file's content, so the file is opened even on a hit.
 */
#include "devices/video/texture_cache.h"

#include <cstring>
#include <memory>
#include <vector>

#include "core/base/file_system.h"
#include "core/base/log.h"
#include "core/base/resource_factory.h"
#include "devices/video/texture_file.h"
#include "devices/video/texture_loaders.h"
#include "devices/video/video_device.h"

namespace zr {

namespace {

MissingTextureLoader& GetMissingLoader() {
    static MissingTextureLoader loader;
    return loader;
}

// Hands out one more handle of an entry: a clone of its first instance, or, for kinds whose Clone
// gives the texture itself, a copy made by the loader. The handle joins the entry.
Texture* ShareEntry(VideoDevice& device, VideoDevice::CacheEntry& entry, int32_t key, const WString& path,
                    TextureLoader* (*findLoader)(WStringView)) {
    // front() needs a non-empty list, so LoadResource tests instances before it calls here.
    Texture* first = entry.instances.front();
    Texture* texture = first->Clone();
    if (!texture || texture == first) {
        TextureLoader* loader = findLoader(path);
        texture = loader ? loader->Create(path, device) : nullptr;
        if (!texture) return nullptr;
    }
    entry.instances.push_back(texture);
    texture->SetName(path);
    texture->SetCacheKey(key);
    return texture;
}

// Has the signature ShareEntry expects and ignores the path, which is empty for a missing file.
TextureLoader* FindMissingLoader(WStringView) {
    return &GetMissingLoader();
}

}  // namespace

bool ReadTextureCacheKey(WStringView path, uint32_t* key) {
    std::unique_ptr<Stream> s(Files().Open(path));
    const int32_t size = s->GetSize();
    if (size < kResourceChecksumStart) {
        if (size < 0)
            LogMessage("%s cannot be opened", path);
        else
            LogMessage("%s is not a valid texture (only %d bytes)", path, size);
        return false;
    }
    uint8_t head[kResourceChecksumOffset + 4];
    s->ReadExact(head, static_cast<int32_t>(sizeof head));
    const bool resourceFile = std::memcmp(head, "ZR2", 3) == 0;
    if (resourceFile) {
        // A stored value in the reserved range falls through to the computed sum, so a file's
        // stored field cannot claim the placeholder's key.
        const uint32_t stored = StoredResourceChecksum(head, sizeof head);
        if (stored > kHighestReservedChecksum) {
            *key = stored;
            return true;
        }
        LogMessage("%s has no CRC; using one computed from its contents", path);
    }
    std::vector<uint8_t> bytes(static_cast<size_t>(size));
    // Reading the head moved the position, and the sum is taken over a buffer that starts at the
    // file's first byte.
    s->Seek(0, Stream::kFromStart);
    s->ClearFailed();
    if (!s->ReadExact(bytes.data(), size)) {
        LogMessage("%s cannot be read", path);
        return false;
    }
    *key = ComputeResourceChecksum(bytes.data(), bytes.size());
    return true;
}

Texture* VideoDevice::LoadResource(WStringView fileName) {
    const WString path = TextureFactory().Resolve(fileName);

    // A missing file gets the shared checkerboard.
    if (path.empty()) {
        auto it = textureCache_.find(kMissingTextureKey);
        if (it != textureCache_.end() && !it->second.instances.empty())
            return ShareEntry(*this, it->second, kMissingTextureKey, path, &FindMissingLoader);
        Texture* placeholder = GetMissingLoader().Create(path, *this);
        if (!placeholder) return nullptr;
        placeholder->SetCacheKey(kMissingTextureKey);
        placeholder->SetName(path);
        textureCache_[kMissingTextureKey] = CacheEntry{path, {placeholder}};
        return placeholder;
    }

    uint32_t checksum = 0;
    // A file that resolves but cannot be read gives null, not the checkerboard.
    if (!ReadTextureCacheKey(path, &checksum)) return nullptr;
    // The cast keeps all 32 bits, so distinct checksums stay distinct keys; 0xFFFFFFFF becomes -1.
    const auto key = static_cast<int32_t>(checksum);
    auto it = textureCache_.find(key);
    if (it != textureCache_.end() && !it->second.instances.empty())
        return ShareEntry(*this, it->second, key, path, &FindTextureLoader);

    TextureLoader* loader = FindTextureLoader(path);
    if (!loader) {
        if (TextureFactory().GetLoaders().empty())
            LogMessage("%s: no texture loaders are registered; %s is not loaded", TextureFactory().GetName(),
                       path);
        return nullptr;
    }
    // The entry is stored after Create has succeeded, so a failed load leaves the map as it was
    // and the next request tries again.
    Texture* texture = loader->Create(path, *this);
    if (!texture) return nullptr;
    texture->SetCacheKey(key);
    texture->SetName(path);
    textureCache_[key] = CacheEntry{path, {texture}};
    return texture;
}

}  // namespace zr
