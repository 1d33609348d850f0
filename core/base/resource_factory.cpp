/*
 * Turns a short resource name into a path that exists, and picks the loader for a file by its
 * ending. Resolve and FindLoader do not call each other; they read the lists that AddFolder and
 * AddLoader fill. The factories at the end are function-local statics, built on first call and
 * shared by the program.
 */
#include "core/base/resource_factory.h"

#include "core/base/file_system.h"
#include "core/base/format.h"
#include "core/base/log.h"

namespace zr {

ResourceFactory::ResourceFactory() : name_(u"ResourceFactory"), label_(u"Resource") {}

ResourceFactory::ResourceFactory(WStringView name, WStringView label) : name_(name), label_(label) {}

void ResourceFactory::AddFolder(WStringView folder) {
    folders_.emplace_back(folder);
}

void ResourceFactory::AddLoader(ResourceLoader* loader) {
    if (loader) loaders_.push_back(loader);
}

void ResourceFactory::RemoveLoader(ResourceLoader* loader) {
    EraseFirstPointer(loaders_, loader);
}

bool ResourceLoader::HandlesFile(WStringView fileName) const {
    for (const WString& e : extensions_)
        if (WideEndsWithNoCase(fileName, e)) return true;
    return false;
}

ResourceLoader* ResourceFactory::FindLoader(WStringView fileName) const {
    if (loaders_.empty()) return nullptr;
    for (ResourceLoader* loader : loaders_)
        if (loader->HandlesFile(fileName)) return loader;
    LogMessage("%s: %s %s cannot be decoded!", name_, label_, fileName);
    return nullptr;
}

WString ResourceFactory::Resolve(WStringView name, bool log) const {
    // Chosen at each call, so SetFileSystems(nullptr) brings the default back.
    FileSystemList& files = files_ ? *files_ : Files();
    if (!name.empty()) {
        if (files.FileExists(name)) return WString(name);
        // With "Models" added before "Mods", "Mods\Car.ZRM" is tried first. The index is tested
        // before it is decremented, so an empty list runs no pass.
        for (size_t i = folders_.size(); i-- > 0;) {
            WString path = FormatString("%s\\%s", folders_[i], name);
            if (!path.empty() && files.FileExists(path)) return path;
        }
    }
    if (log) LogMessage("%s: %s ^1%s^7 not found!", name_, label_, name);
    return WString();
}

}  // namespace zr

namespace zr {

ResourceFactory& TextureFactory() {
    static ResourceFactory f(u"TextureFactory", u"Texture");
    return f;
}

ResourceFactory& ShaderFactory() {
    static ResourceFactory f(u"ShaderFactory", u"Shader");
    return f;
}

ResourceFactory& SoundFactory() {
    static ResourceFactory f(u"SoundFactory", u"Sound");
    return f;
}

ResourceFactory& MeshFactory() {
    // Uses the default name and label, so its log lines look the same as those of
    // DefaultResourceFactory.
    static ResourceFactory f;
    return f;
}

ResourceFactory& DefaultResourceFactory() {
    static ResourceFactory f;
    return f;
}

}  // namespace zr
