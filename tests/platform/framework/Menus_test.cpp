/*
 * Checks menu trees, radio and check rules, command dispatch, shortcut text and owner drawing
 * without opening a menu on screen. Each test builds its items below a popup menu. Where Windows
 * would notify the menu's owner, the test posts or sends that message itself to the shared popup
 * list window, which finds the item by its command number and runs, measures or draws it. Posted
 * commands take effect only once Pump has handled the queue.
 */
#include <gtest/gtest.h>

#include "platform/framework/Menus.h"
#include "tests/platform/framework/TestSupport.h"

namespace {

// The item gets no owner; its place in the tree decides its lifetime, because a parent frees the
// items it holds.
TMenuItem* Item(TMenuItem* Parent, const String& Caption) {
  auto* i = new TMenuItem(nullptr);
  i->SetCaption(Caption);
  Parent->Add(i);
  return i;
}

TEST(Menus, ItemsFormATreeThatFreesItsChildren) {
  TPopupMenu menu;
  TMenuItem* ramp = Item(menu.Items(), u"&Ramp");
  TMenuItem* line = Item(menu.Items(), u"-");
  TMenuItem* sub = Item(menu.Items(), u"Interpolate");
  TMenuItem* white = Item(sub, u"White only");
  auto whiteAlive = white->AliveToken();
  EXPECT_EQ(menu.Items()->Count(), 3);
  EXPECT_TRUE(line->IsLine());
  EXPECT_EQ(menu.Items()->Find(u"Ramp"), ramp);
  EXPECT_EQ(sub->MenuIndex(), 2);
  EXPECT_EQ(white->GetParentMenu(), &menu);
  auto* first = new TMenuItem(nullptr);
  menu.Items()->Insert(0, first);
  EXPECT_EQ(ramp->MenuIndex(), 1);
  delete ramp;  // leaves its parent
  // Three items plus the inserted one, less ramp, leaves first, line and sub. That puts sub at
  // index 2 for the Delete below.
  EXPECT_EQ(menu.Items()->Count(), 3);
  // An item can't go below its own descendant, since the tree would become a loop.
  EXPECT_THROW(white->Add(sub), EInvalidOperation);
  menu.Items()->Delete(2);  // sub leaves the tree but lives on
  EXPECT_EQ(sub->Parent(), nullptr);
  EXPECT_TRUE(*whiteAlive);
  delete sub;  // and takes its items along
  EXPECT_FALSE(*whiteAlive);
}

TEST(Menus, RadioItemsOfAGroupExcludeEachOtherAndAutoCheckToggles) {
  TPopupMenu menu;
  TMenuItem* a = Item(menu.Items(), u"A");
  TMenuItem* b = Item(menu.Items(), u"B");
  TMenuItem* other = Item(menu.Items(), u"Other group");
  // All three start in the same group; moving one to group 1 lets it stay checked while a and b
  // exclude each other.
  for (TMenuItem* i : {a, b, other}) i->SetRadioItem(true);
  other->SetGroupIndex(1);
  a->SetChecked(true);
  other->SetChecked(true);
  b->SetChecked(true);
  EXPECT_FALSE(a->Checked());
  EXPECT_TRUE(b->Checked());
  EXPECT_TRUE(other->Checked());
  TMenuItem* toggle = Item(menu.Items(), u"Toggle");
  toggle->SetAutoCheck(true);
  int clicks = 0;
  toggle->OnClick = [&](TObject*) { ++clicks; };
  toggle->Click();
  EXPECT_TRUE(toggle->Checked());
  toggle->Click();
  EXPECT_FALSE(toggle->Checked());
  // A disabled item ignores Click, so the count stays at the two earlier clicks.
  toggle->SetEnabled(false);
  toggle->Click();
  EXPECT_EQ(clicks, 2);
}

TEST(Menus, TheCommandOfAChosenItemRunsItThroughThePopupList) {
  TPopupMenu menu;
  TMenuItem* a = Item(menu.Items(), u"A");
  int clicked = 0;
  // Counts a click only if the sender is the item itself.
  a->OnClick = [&](TObject* Sender) { clicked += Sender == a; };
  uint16_t command = a->Command();
  EXPECT_NE(command, 0);
  ASSERT_NE(PopupListWindow(), nullptr);
  EXPECT_EQ(TMenuItem::FindByCommand(command), a);
  PostMessageW(PopupListWindow(), WM_COMMAND, command, 0);
  Pump();
  EXPECT_EQ(clicked, 1);
  delete a;
  // Deleting an item also withdraws its command number, so a late WM_COMMAND finds nothing to run.
  EXPECT_EQ(TMenuItem::FindByCommand(command), nullptr);
  PostMessageW(PopupListWindow(), WM_COMMAND, command, 0);  // the item is gone: nothing runs
  Pump();
  EXPECT_EQ(clicked, 1);
}

TEST(Menus, FreedMenusAndComponentsAreForgotten) {
  TForm form;
  auto* c = new TSpy(&form, "c");
  auto* menu = new TPopupMenu(&form);
  c->SetPopupMenu(menu);
  menu->SetPopupComponent(c);
  // The link is cleared from both ends: freeing the component empties the menu's reference, and
  // freeing the menu empties the component's.
  delete c;
  EXPECT_EQ(menu->PopupComponent(), nullptr);
  auto* d = new TSpy(nullptr, "d");
  d->SetPopupMenu(menu);
  menu->Free();
  EXPECT_EQ(d->PopupMenu(), nullptr);
  delete d;
}

TEST(Menus, ShortCutsReadAsText) {
  struct Row {
    TShortCut Value;
    const char16_t* Text;
  } rows[] = {{0, u""},
              {ShortCut('A', scCtrl), u"Ctrl+A"},
              {ShortCut(VK_F2, scCtrl | scShift), u"Ctrl+Shift+F2"},
              {ShortCut(VK_RETURN, scAlt), u"Alt+Enter"},
              {ShortCut(VK_ESCAPE, 0), u"Esc"},
              {ShortCut('7', 0), u"7"}};
  for (const Row& r : rows) EXPECT_EQ(ShortCutToText(r.Value), r.Text);
}

TEST(Menus, OwnerDrawnItemsMeasureAndDrawThemselves) {
  TPopupMenu menu;
  TMenuItem* item = Item(menu.Items(), u"Drawn");
  EXPECT_FALSE(item->OwnerDrawn());
  TOwnerDrawState drawnState = 0;
  TRect drawnRect;
  item->OnMeasureItem = [](TObject*, TCanvas* C, int32_t& W, int32_t& H) {
    EXPECT_NE(C->Handle(), nullptr);
    W = 120;
    H = 22;
  };
  item->OnAdvancedDrawItem = [&](TObject*, TCanvas* C, TRect R, TOwnerDrawState S) {
    drawnRect = R;
    drawnState = S;
  };
  // Having the drawing handlers is enough to make the item owner drawn; no separate flag is set.
  EXPECT_TRUE(item->OwnerDrawn());
  MEASUREITEMSTRUCT m{};
  m.CtlType = ODT_MENU;
  m.itemID = item->Command();
  EXPECT_TRUE(SendMessageW(PopupListWindow(), WM_MEASUREITEM, 0, reinterpret_cast<LPARAM>(&m)));
  EXPECT_EQ(m.itemWidth, 120u);
  EXPECT_EQ(m.itemHeight, 22u);
  // A memory device context stands in for the menu's own and must live until the draw message has
  // been handled.
  HDC dc = CreateCompatibleDC(nullptr);
  DRAWITEMSTRUCT d{};
  d.CtlType = ODT_MENU;
  d.itemID = item->Command();
  d.itemState = ODS_SELECTED | ODS_CHECKED;
  d.hDC = dc;
  // The rectangle is 122 - 2 = 120 wide and 25 - 3 = 22 high, the size measured above, and must
  // reach the handler unchanged.
  d.rcItem = RECT{2, 3, 122, 25};
  EXPECT_TRUE(SendMessageW(PopupListWindow(), WM_DRAWITEM, 0, reinterpret_cast<LPARAM>(&d)));
  DeleteDC(dc);
  EXPECT_EQ(drawnRect, (TRect{2, 3, 122, 25}));
  EXPECT_EQ(drawnState, odSelected | odChecked);
}

}  // namespace
