// Mesh materials to shader parameters (kept apart: it reaches the texture cache).
#include "core/base/resource_factory.h"
#include "devices/video/shader_params.h"
#include "devices/video/video_device.h"

namespace zr {

namespace {

// Binds a texture the holder owns, freeing one it owned before under that name.
void BindOwnedTexture(ShaderParams& holder, WStringView name, Texture* texture) {
    const int32_t id = holder.AddParam(name, kParamObject, false, false);
    ShaderParam* p = holder.FindOwnParam(id);
    if (p && p->kind == kParamObject && !p->copy && p->GetTexture() != texture) delete p->GetTexture();
    holder.SetTexture(id, texture);
}

}  // namespace

void ShaderParams::BindMaterialConstants(VideoDevice& device,
                                         const std::vector<MaterialConstant>& constants) {
    for (const MaterialConstant& c : constants) {
        if (c.type == kMaterialConstantTexture) {
            // The data is the 8-bit file name, possibly with its terminating zero.
            size_t n = 0;
            while (n < c.data.size() && c.data[n] != 0)
                ++n;
            const WString file =
                WidenString(std::string_view(reinterpret_cast<const char*>(c.data.data()), n));
            Texture* texture = device.LoadResource(file);
            BindOwnedTexture(*this, c.name, texture);
            // The companion picture: the name without its extension, then "_S.ZRT".
            if (file.size() > 4) {
                const WString companion = file.substr(0, file.size() - 4) + u"_S.ZRT";
                if (!TextureFactory().Resolve(companion, false).empty()) {
                    Texture* second = device.LoadResource(companion);
                    BindOwnedTexture(*this, u"Tex1", second);
                }
            }
        } else {
            // The holder keeps its own copy: the material's list may go before the holder does.
            const int32_t id = AddParam(c.name, kParamData, false, true);
            SetData(id, c.data.empty() ? nullptr : c.data.data(), static_cast<int32_t>(c.data.size()));
        }
    }
}

}  // namespace zr
