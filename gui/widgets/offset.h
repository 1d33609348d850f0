// An invisible group: moves its children by one position, for input and drawing, without frame,
// clipping, scrolling or colour.
//
// Elements: Pos (x, y), File (Name: the root items of that page, loaded through the page cache and
// shared with its other users), and child widgets. The item base's elements are not read.
// The offset owns the children made from its own elements, not the shared ones.
#pragma once

#include <vector>

#include "core/math/vector.h"
#include "gui/menu/menu_item.h"

namespace zr {

class zrOffset : public zrGameMenuItem {
    ZR_ENTITY_CLASS(zrOffset, zrGameMenuItem)
public:
    zrOffset();
    ~zrOffset() override;

    void Update(void* payload, int32_t size) override;
    bool ReadElement(MenuParseContext& context, const char* name, const char** attributes) override;
    virtual void Input(void* payload, int32_t size);
    virtual void Render(void* payload, int32_t size);
    void GetChildren(std::vector<zrGameMenuItem*>& out, bool ownedOnly) const override;

    Vector2 pos;
    const std::vector<zrGameMenuItem*>& Children() const { return children_; }
    bool OwnsChild(size_t index) const { return index < owned_.size() && owned_[index]; }

private:
    std::vector<zrGameMenuItem*> children_;
    std::vector<bool> owned_;
};

}  // namespace zr
