#include "setup1/notices.h"

#include "documented.h"

namespace {

TEST(Notices, InstalledNoticeBytes) {
  EXPECT_EQ(Setup1::InstalledNotice("Quillmak7", "Delphi 7"), documented::InstalledText("Quillmak7", "Delphi 7"));
}

TEST(Notices, RemovalNoticeBytes) {
  EXPECT_EQ(Setup1::RemovalNotice("Quillmakp", "Delphi 3"), documented::RemovedText("Quillmakp", "Delphi 3"));
}

class NoticeBoxTest : public WorldTest {};

TEST_F(NoticeBoxTest, PlainBoxUnderTheNoticeCaption) {
  world().ansi_code_page = 936;
  Setup1::ShowInstalledNotice("Quillmak", "Delphi 2");
  Setup1::ShowNotice("text");
  ASSERT_EQ(world().boxes.size(), 2u);
  for (const auto& box : world().boxes) {
    EXPECT_EQ(box.caption, documented::kNoticeCaption);
    EXPECT_EQ(box.style, MB_OK) << "one OK button, no icon";
  }
  EXPECT_EQ(world().boxes[0].text, documented::InstalledText("Quillmak", "Delphi 2"));
  EXPECT_EQ(world().boxes[1].text, "text");
}

}  // namespace
