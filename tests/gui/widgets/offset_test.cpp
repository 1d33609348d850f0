// Offsets move their children for input and reading goes on past unknown elements.
#include <gtest/gtest.h>

#include "gui/widgets/offset.h"
#include "tests/gui/widgets/widget_test_util.h"

namespace zr::test {
namespace {

class OffsetTest : public WidgetTest {};

TEST_F(OffsetTest, ChildrenSeeTheCursorMovedByThePosition) {
    auto* o = Make<zrOffset>(R"(<zrOffset><Pos x="100" y="50"/><Unknown a="1"/>
        <zrPanel><Pos x="0" y="0"/><Size x="10" y="10"/><Activate Func="Fn"/></zrPanel>
        <zrTextButton><Ref IntName="after"/></zrTextButton></zrOffset>)");
    ASSERT_EQ(o->Children().size(), 2u) << "the unknown element did not stop the reading";
    EXPECT_EQ(o->Children()[1]->GetIntName(), u"after");
    InputAt(o, 105, 55);
    EXPECT_TRUE(o->Children()[0]->IsActive());
    InputAt(o, 5, 5);
    EXPECT_FALSE(o->Children()[0]->IsActive());
    // The item base's elements are not read by an offset.
    auto* plain = Make<zrOffset>(R"(<zrOffset><Ref IntName="x"/><Activate Func="Fn"/></zrOffset>)");
    EXPECT_TRUE(plain->GetIntName().empty());
    EXPECT_FALSE(plain->ActivateBinding().IsSet());
}

}  // namespace
}  // namespace zr::test
