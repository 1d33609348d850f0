// The volume tree: a member's effective volume is its own volume times its parent group's
// effective volume, up the chain.
#pragma once

#include <vector>

namespace zr {

class SoundGroup;

class SoundGroupMember {
public:
    SoundGroupMember() = default;
    virtual ~SoundGroupMember();
    SoundGroupMember(const SoundGroupMember&) = delete;
    SoundGroupMember& operator=(const SoundGroupMember&) = delete;

    virtual void SetVolume(float volume) = 0;
    virtual float GetVolume() const = 0;

    SoundGroup* GetParent() const { return parent_; }
    float GetOwnVolume() const { return ownVolume_; }

protected:
    friend class SoundGroup;
    SoundGroup* parent_ = nullptr;
    float ownVolume_ = 1.0f;
};

class SoundGroup : public SoundGroupMember {
public:
    SoundGroup() = default;
    ~SoundGroup() override;

    // Effective volume: own volume times the parent's effective volume.
    float GetVolume() const override;
    // Stores the own volume (no clamping) and lets every member recompute its effective volume.
    void SetVolume(float volume) override;

    void AddMember(SoundGroupMember* member);
    void RemoveMember(SoundGroupMember* member);
    const std::vector<SoundGroupMember*>& Members() const { return members_; }

private:
    friend class SoundGroupMember;
    std::vector<SoundGroupMember*> members_;
};

}  // namespace zr
