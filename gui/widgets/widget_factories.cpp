/*
 * Ties the class names that page elements use to functions that build the matching widget. Each of
 * these functions takes no arguments and returns a newly allocated object through a raw pointer,
 * keeping no hold on it itself, so the object belongs to whoever asked for it.
 */
#include "gui/widgets/widget_factories.h"

#include "gui/menu/menu_pages.h"
#include "gui/widgets/dialog.h"
#include "gui/widgets/image_button.h"
#include "gui/widgets/list_box.h"
#include "gui/widgets/multi_list.h"
#include "gui/widgets/offset.h"
#include "gui/widgets/slider.h"
#include "gui/widgets/text_button.h"

namespace zr {

void InitWidgetFactories() {
    RegisterWidgetFactory("zrPanel", [] { return new zrPanel; });
    RegisterWidgetFactory("zrTextButton", [] { return new zrTextButton; });
    RegisterWidgetFactory("zrImageButton", [] { return new zrImageButton; });
    RegisterWidgetFactory("zrDialog", [] { return new zrDialog; });
    RegisterWidgetFactory("zrListBox", [] { return new zrListBox; });
    RegisterWidgetFactory("zrSlider", [] { return new zrSlider; });
    RegisterWidgetFactory("zrMultiList", [] { return new zrMultiList; });
    RegisterWidgetFactory("zrScrollBar", [] { return new zrScrollBar; });
    RegisterWidgetFactory("zrOffset", [] { return new zrOffset; });
}

}  // namespace zr
