#include "devices/audio/sound_group.h"

#include <algorithm>

namespace zr {

SoundGroupMember::~SoundGroupMember() {
    if (parent_) {
        auto& m = parent_->members_;
        auto it = std::find(m.begin(), m.end(), this);
        if (it != m.end()) m.erase(it);
        parent_ = nullptr;
    }
}

SoundGroup::~SoundGroup() {
    // Members outlive their group only as orphans.
    for (SoundGroupMember* m : members_)
        m->parent_ = nullptr;
    members_.clear();
}

float SoundGroup::GetVolume() const {
    return parent_ ? ownVolume_ * parent_->GetVolume() : ownVolume_;
}

void SoundGroup::SetVolume(float volume) {
    ownVolume_ = volume;
    for (SoundGroupMember* m : members_)
        m->SetVolume(m->ownVolume_);
}

void SoundGroup::AddMember(SoundGroupMember* member) {
    if (!member) return;
    // A group may not become a member of itself or of one of its own members.
    for (const SoundGroupMember* g = this; g; g = g->parent_)
        if (g == member) return;
    if (member->parent_) member->parent_->RemoveMember(member);
    members_.push_back(member);
    member->parent_ = this;
    member->SetVolume(member->ownVolume_);
}

void SoundGroup::RemoveMember(SoundGroupMember* member) {
    auto it = std::find(members_.begin(), members_.end(), member);
    if (it == members_.end()) return;
    members_.erase(it);
    // The member leaves first, so its effective volume no longer carries this group's scale.
    member->parent_ = nullptr;
    member->SetVolume(member->ownVolume_);
}

}  // namespace zr
