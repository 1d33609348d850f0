// Fuzz target of the rendering world's readers. The first byte picks the reader, the rest is its
// input: 0 a vis file (seed: a "Maps\World.ZRV" written by VISSAVE on the demo track), 1 a lighting
// file and 2 a flare file (seeds: build/rundata/Skies/Demo/*.QNS), 3 the render sections of a world
// file from the deco route network on (seed: the demo world's bytes after its node graph).
#include <cstddef>
#include <cstdint>

#include "core/base/log.h"
#include "core/base/stream.h"
#include "world/lights/sky_files.h"
#include "world/render/render_sections.h"
#include "world/visibility/vis_node.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace zr;
    if (size < 1) return 0;
    GlobalLog().SetVerbosity(0);
    MemoryStream s(u"Fuzz", std::vector<uint8_t>(data + 1, data + size));
    switch (data[0] % 4) {
    case 0: {
        VisNodeList list;
        list.Load(s, VisReadContext{}, 1000);
        list.SaveBytes();
        break;
    }
    case 1: {
        SkyLighting l;
        ReadLightingFile(s, &l);
        break;
    }
    case 2: {
        Vector3 d;
        ReadFlareFile(s, &d);
        break;
    }
    default: {
        WorldFileReport report(u"Fuzz");
        std::vector<DecoNodeRecord> nodes;
        std::vector<DecoRouteRecord> routes;
        if (!ReadDecoNetwork(s, &nodes, report) || !ReadDecoRoutes(s, &routes)) break;
        int32_t meshes = 0;
        if (!ReadRenderMeshCount(s, &meshes)) break;
        std::vector<RenderMeshRecord> records(static_cast<size_t>(meshes));
        std::vector<RenderMeshLimits> limits(static_cast<size_t>(meshes));
        for (int32_t i = 0; i < meshes; ++i) {
            if (!ReadRenderMesh(s, i, &records[static_cast<size_t>(i)], report)) return 0;
            limits[static_cast<size_t>(i)].usable = records[static_cast<size_t>(i)].usable;
            limits[static_cast<size_t>(i)].vertexCount = records[static_cast<size_t>(i)].VertexCount();
            limits[static_cast<size_t>(i)].indices = &records[static_cast<size_t>(i)].indices;
        }
        int32_t materials = 0;
        if (!ReadMaterialCount(s, &materials)) break;
        for (int32_t i = 0; i < materials; ++i) {
            MaterialRecord m;
            if (!ReadMaterial(s, &m)) return 0;
        }
        int32_t models = 0;
        if (!ReadModelCount(s, &models)) break;
        for (int32_t i = 0; i < models; ++i) {
            WorldModel model;
            if (!ReadModel(s, &model)) return 0;
            for (size_t p = 0; p < model.parts.size(); ++p)
                CheckModelPart(model.parts[p], i, static_cast<int32_t>(p), limits, materials, report);
        }
        break;
    }
    }
    return 0;
}
