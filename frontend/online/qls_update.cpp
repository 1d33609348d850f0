#include "frontend/online/qls_update.h"

#include "core/base/log.h"
#include "core/base/text_tree.h"
#include "frontend/online/qls_menus.h"
#include "gui/widgets/slider.h"
#include "net/online/qls_state.h"

namespace zr {

QlsUpdateProgress& GetQlsUpdateProgress() {
    static QlsUpdateProgress progress;
    return progress;
}

bool StartQlsUpdate() {
    QlsUpdateProgress& u = GetQlsUpdateProgress();
    if (u.running.load()) return false;
    if (ConfigStore().Find(u"UpdatePublicKey").GetText().empty()) {
        LogMessage("QLS: no update key is set (UpdatePublicKey); updates are not installed");
        AddQlsStatusLine(u"No update key is set: the update is not installed");
        return false;
    }
    // Signed updates are not fetched by this build yet: nothing is downloaded or run.
    LogMessage("QLS: signed updates are not installed by this build");
    AddQlsStatusLine(u"Updates cannot be installed from the game yet");
    return false;
}

void StopQlsUpdate() {
    GetQlsUpdateProgress().cancel = true;
}

zrQLSUpdates::zrQLSUpdates() {
    ZR_HANDLE_MESSAGE(msg::zrMenuEnabled, Enabled);
    ZR_HANDLE_MESSAGE(msg::zrMenuColor, Colour);
    ZR_HANDLE_MESSAGE(msg::zrMenuClicked, Clicked);
    ZR_HANDLE_MESSAGE(msg::zrGameMenuUpdate, Update);
    ZR_HANDLE_MESSAGE(msg::zrMenuValue, Value);
}

void zrQLSUpdates::Enabled(void* payload, int32_t size) {
    if (auto* p = PayloadAs<MenuEnabledPayload>(payload, size)) p->enabled = !QlsVersionIsValid();
}

void zrQLSUpdates::Colour(void* payload, int32_t size) {
    auto* p = PayloadAs<MenuColorPayload>(payload, size);
    if (p && QlsVersionIsValid()) p->colour = ColorF{1.0f, 1.0f, 1.0f, 0.0f};
}

void zrQLSUpdates::Clicked(void*, int32_t) {
    StartQlsUpdate();
}

void zrQLSUpdates::Update(void* payload, int32_t size) {
    auto* p = PayloadAs<MenuUpdatePayload>(payload, size);
    if (!p) return;
    if (auto* slider = dynamic_cast<zrSlider*>(p->item)) slider->SetValue(GetQlsUpdateProgress().progress.load());
}

void zrQLSUpdates::Value(void* payload, int32_t size) {
    if (auto* p = PayloadAs<MenuValuePayload>(payload, size)) p->value = GetQlsUpdateProgress().progress.load();
}

zrQLSCancelUpdate::zrQLSCancelUpdate() {
    ZR_HANDLE_MESSAGE(msg::zrMenuClicked, Clicked);
}

void zrQLSCancelUpdate::Clicked(void*, int32_t) {
    GetQlsUpdateProgress().cancel = true;
}

}  // namespace zr
