// Resource factories: a resource kind's search folders and loaders.
//
// Data names resources by short names ("Car.ZRM"); a factory finds them in its search folders
// ("Models", "Textures", ...). The folder added last is searched first, so start-up code adds the
// most general folders first.
#pragma once

#include <utility>
#include <vector>

#include "core/base/strings.h"

namespace zr {

class FileSystemList;

// Base of the objects a resource kind reads its files with (decoders, texture loaders). The
// factory keeps references; the device that registers a loader owns it.
class ResourceLoader {
public:
    ResourceLoader() = default;
    // The file-name endings the loader reads, each with its leading dot (".WAV").
    explicit ResourceLoader(std::vector<WString> extensions) : extensions_(std::move(extensions)) {}
    virtual ~ResourceLoader() = default;

    const std::vector<WString>& GetExtensions() const { return extensions_; }
    // Whether the name ends with one of the extensions, ignoring case.
    bool HandlesFile(WStringView fileName) const;

protected:
    std::vector<WString> extensions_;
};

class ResourceFactory {
public:
    // Name "ResourceFactory", label "Resource".
    ResourceFactory();
    // name: the factory in log lines ("TextureFactory"); label: the kind of resource ("Texture").
    ResourceFactory(WStringView name, WStringView label);

    const WString& GetName() const { return name_; }
    const WString& GetLabel() const { return label_; }

    void AddFolder(WStringView folder);
    const std::vector<WString>& GetFolders() const { return folders_; }
    void ClearFolders() { folders_.clear(); }

    void AddLoader(ResourceLoader* loader);
    void RemoveLoader(ResourceLoader* loader);
    const std::vector<ResourceLoader*>& GetLoaders() const { return loaders_; }

    // The file systems searched (default: Files()).
    void SetFileSystems(FileSystemList* files) { files_ = files; }

    // The name itself when it exists; else "<folder>\<name>" for the first folder, from the last
    // added to the first, where that exists; else the empty string, with a log line when log is set.
    WString Resolve(WStringView name, bool log = true) const;

    // The first loader, in registration order, with an extension that ends fileName (ignoring
    // case). Null when none does, logged as "<name>: <label> <file> cannot be decoded!" unless no
    // loader is registered at all.
    ResourceLoader* FindLoader(WStringView fileName) const;

private:
    WString name_;
    WString label_;
    std::vector<WString> folders_;
    std::vector<ResourceLoader*> loaders_;
    FileSystemList* files_ = nullptr;
};

}  // namespace zr

namespace zr {

// The engine's resource factories: textures, shaders, sounds, meshes, and one more with the
// default name. Start-up fills their search folders; devices register their loaders.
ResourceFactory& TextureFactory();
ResourceFactory& ShaderFactory();
ResourceFactory& SoundFactory();
ResourceFactory& MeshFactory();
ResourceFactory& DefaultResourceFactory();

}  // namespace zr
