// The registrable part of every game object, and the macros that give a game class its type
// operations and message map.
//
// A game class derives from Entity (directly or through other game classes) and names itself in
// its body:
//
//     class zrCar : public zrVehicle {
//         ZR_ENTITY_CLASS(zrCar, zrVehicle)
//     public:
//         zrCar() { ZR_HANDLE_MESSAGE(msg::zrUpdate, OnUpdate); }
//         virtual void OnUpdate(void* payload);
//     };
//
// A class at the root of a hierarchy uses ZR_ENTITY_ROOT_CLASS(Name). Handlers registered by a
// class are seen by its objects and those of every derived class; a derived class that registers
// the same message wins for its own objects.
#pragma once

#include <atomic>
#include <cstdint>

#include "core/base/strings.h"
#include "core/objects/identifiers.h"
#include "core/objects/message_map.h"

namespace zr {

class EntityRegistry;

class Entity {
public:
    Entity() = default;
    // A copy is never registered.
    Entity(const Entity&) : owner_(nullptr), id_(0) {}
    Entity& operator=(const Entity&) { return *this; }
    // Leaves the owner's registry without being sent anything.
    virtual ~Entity();

    virtual WString GetTypeName() const = 0;
    virtual int32_t GetTypeId() const = 0;
    virtual bool IsA(int32_t typeId) const = 0;
    virtual bool HandlesMessage(int32_t messageId) = 0;
    virtual int32_t HandleMessage(int32_t messageId, void* payload, int32_t size, int32_t flag) = 0;

    // Hands the object to its registry's Destroy, or deletes it at once when it has no registry.
    void DestroyEntity();

    EntityRegistry* GetOwner() const { return owner_; }
    int32_t GetId() const { return id_; }
    // Used by registries only.
    void SetOwner(EntityRegistry* owner) { owner_ = owner; }
    void SetId(int32_t id) { id_ = id; }

    // The root of every class's base-map chain: an empty map. Entity answers IsA for no id.
    static MessageMap& ClassMessageMap();

private:
    EntityRegistry* owner_ = nullptr;
    int32_t id_ = 0;
};

// Empty payload of zrSceneAdd and zrSceneDel: one byte that carries nothing.
struct zrSceneMessage {
    uint8_t unused = 0;
};

namespace msg {
inline TypeId zrSceneAdd{"zrSceneAdd"};
inline TypeId zrSceneDel{"zrSceneDel"};
}  // namespace msg

}  // namespace zr

// Type operations and message map of a game class derived from Base.
#define ZR_ENTITY_CLASS(Class, Base)                                                               \
public:                                                                                            \
    static const ::zr::TypeId& ClassTypeId() {                                                     \
        static ::zr::TypeId id{#Class};                                                            \
        return id;                                                                                 \
    }                                                                                              \
    static ::zr::MessageMap& ClassMessageMap() {                                                   \
        if (::zr::MessageMap* map = ZrClassMessageMapSeen().load(std::memory_order_acquire))       \
            return *map;                                                                           \
        return ZrMakeClassMessageMap();                                                            \
    }                                                                                              \
    ::zr::WString GetTypeName() const override {                                                   \
        return ClassTypeId().Name();                                                               \
    }                                                                                              \
    int32_t GetTypeId() const override {                                                           \
        return ClassTypeId().Hash();                                                               \
    }                                                                                              \
    bool IsA(int32_t typeId) const override {                                                      \
        return typeId == ClassTypeId().Hash() || Base::IsA(typeId);                                \
    }                                                                                              \
    bool HandlesMessage(int32_t messageId) override {                                              \
        return ClassMessageMap().Handles(messageId);                                               \
    }                                                                                              \
    int32_t HandleMessage(int32_t messageId, void* payload, int32_t size, int32_t flag) override { \
        /* The common path keeps no registers of its own: the first call goes out of line. */     \
        if (::zr::MessageMap* map = ZrClassMessageMapSeen().load(std::memory_order_acquire))       \
            return map->Dispatch(this, messageId, payload, size, flag);                            \
        return ZrHandleFirstMessage(this, messageId, payload, size, flag);                         \
    }                                                                                              \
                                                                                                   \
private:                                                                                           \
    using ZrThisClass = Class;                                                                     \
    /* The class's map once it is made (constant-initialised: reading it takes no guard). */       \
    static std::atomic<::zr::MessageMap*>& ZrClassMessageMapSeen() {                               \
        static std::atomic<::zr::MessageMap*> seen{nullptr};                                       \
        return seen;                                                                               \
    }                                                                                              \
    __attribute__((noinline)) static ::zr::MessageMap& ZrMakeClassMessageMap() {                   \
        static ::zr::MessageMap map{&Base::ClassMessageMap()};                                     \
        ZrClassMessageMapSeen().store(&map, std::memory_order_release);                            \
        return map;                                                                                \
    }                                                                                              \
    __attribute__((noinline)) static int32_t ZrHandleFirstMessage(Class* self, int32_t messageId,  \
                                                                  void* payload, int32_t size,     \
                                                                  int32_t flag) {                  \
        return ZrMakeClassMessageMap().Dispatch(self, messageId, payload, size, flag);             \
    }

// The same for a class whose base is Entity itself: IsA answers only for its own id.
#define ZR_ENTITY_ROOT_CLASS(Class) ZR_ENTITY_CLASS(Class, ::zr::Entity)

// In a constructor of the class: registers (message, member) once per process.
#define ZR_HANDLE_MESSAGE(MessageTypeId, Method)                                              \
    do {                                                                                      \
        static ::zr::RegistrationFlags zr_registration_flags_;                                \
        ClassMessageMap().Register(zr_registration_flags_, (MessageTypeId),                   \
                                   &::zr::ForwardMessage<ZrThisClass, &ZrThisClass::Method>); \
    } while (0)

// In a constructor of the class: registers (message, plain handler function) once per process.
#define ZR_HANDLE_MESSAGE_WITH(MessageTypeId, HandlerFunction)                                  \
    do {                                                                                        \
        static ::zr::RegistrationFlags zr_registration_flags_;                                  \
        ClassMessageMap().Register(zr_registration_flags_, (MessageTypeId), (HandlerFunction)); \
    } while (0)
