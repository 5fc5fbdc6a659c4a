// The wait window: layout of its text and its life from ShowAnunt to CloseAnunt.
#include <gtest/gtest.h>

#include <string>

#include "kit/dialog.h"
#include "tests/common/testinput.h"

namespace {

bool IsOpenForm(TForm* Form) {
  for (int i = 0; i < Screen->FormCount(); ++i)
    if (Screen->Forms(i) == Form) return true;
  return false;
}

TEST(WaitWindow, ShowsABorderlessNavyNoticeCentredOnTheScreen) {
  TFormAnunt* W = ShowAnunt("Asteptati un moment");
  ASSERT_NE(W, nullptr);
  EXPECT_EQ(W->Owner(), Application);
  EXPECT_TRUE(W->Visible());
  EXPECT_EQ(W->BorderStyle(), bsNone);
  EXPECT_EQ(W->ClientWidth(), 250);
  EXPECT_EQ(W->Panel1->Color(), clNavy);
  EXPECT_EQ(W->Msg->Caption(), "Asteptati un moment");
  EXPECT_EQ(W->Msg->Font()->Color(), clWhite);
  EXPECT_TRUE(W->Msg->Font()->Style().Contains(fsBold));
  EXPECT_EQ(W->Left(), Screen->Width() / 2 - W->Width() / 2);
  // Painted at once: the panel's navy shows beside the text.
  TBitmap Shot;
  testinput::Render(W, &Shot);
  EXPECT_EQ(Shot.Pixel(10, 10), clNavy);
  CloseAnunt(W);
}

TEST(WaitWindow, OneLineKeepsTheLabelCentredOnItsOldBox) {
  TFormAnunt* W = ShowAnunt("Asteptati un moment");
  const int H = W->Msg->Height();
  ASSERT_GT(H, 0);
  ASSERT_LE(H, 16);  // one line of the 13-pixel font fits the 16-pixel label
  EXPECT_EQ(W->Msg->Top(), 41 + (16 - H) / 2);
  EXPECT_EQ(W->Msg->Left(), 25);
  EXPECT_EQ(W->Msg->Width(), 200);
  EXPECT_EQ(W->Panel1->Height(), 100);
  CloseAnunt(W);
}

TEST(WaitWindow, LongerTextWrapsAndTheWindowGrows) {
  const std::string Text =
      "Asteptati un moment ! Cu baza de date lucreaza acum ion@birou (contabilitate, pid 4242) !";
  TFormAnunt* W = ShowAnunt(Text);
  const int H = W->Msg->Height();
  EXPECT_GE(H, 32);  // at least two lines within 200 pixels
  EXPECT_EQ(W->Msg->Top(), 41);
  EXPECT_EQ(W->Panel1->Height(), 100 + (H - 16));
  EXPECT_EQ(W->ClientHeight(), W->Panel1->Height());  // the whole text shows
  EXPECT_EQ(W->Msg->Caption(), Text);
  CloseAnunt(W);
}

// The rows of the window, as painted inside the panel's bevel, that show
// white text, grouped into lines; and the leftmost and rightmost white column.
struct Ink {
  int Lines = 0;
  int Left = -1, Right = -1;
};

Ink WhiteInk(TFormAnunt* W) {
  TBitmap shot;
  testinput::Snapshot(W, &shot);
  const int bevel = 4;
  Ink ink;
  bool inLine = false;
  for (int y = bevel; y < shot.Height() - bevel; ++y) {
    bool any = false;
    for (int x = bevel; x < shot.Width() - bevel; ++x) {
      if (shot.Pixel(x, y) != clWhite) continue;
      any = true;
      if (ink.Left < 0 || x < ink.Left) ink.Left = x;
      if (x > ink.Right) ink.Right = x;
    }
    if (any && !inLine) ++ink.Lines;
    inLine = any;
  }
  return ink;
}

TEST(WaitWindow, TextIsWrappedAtWordsWithinTheLabelAndShownWhole) {
  struct Case {
    const char* Text;
    int MinLines;
  } cases[] = {
      {"Asteptati un moment", 1},
      {"Asteptati un moment ! Cu baza de date lucreaza acum USER !", 2},
      {"Asteptati un moment ! Cu baza de date lucreaza acum ion@birou (contabilitate, pid 4242) !", 3},
  };
  for (const Case& c : cases) {
    TFormAnunt* W = ShowAnunt(c.Text);
    const Ink ink = WhiteInk(W);
    const int lineHeight = W->Msg->Canvas()->TextHeight("Wg");
    const int lines = W->Msg->Height() / lineHeight;
    EXPECT_GE(lines, c.MinLines) << c.Text;
    EXPECT_EQ(ink.Lines, lines) << c.Text;  // every measured line is drawn
    // Within the label's 200 pixels, and not cut at its edges.
    EXPECT_GT(ink.Left, W->Msg->Left()) << c.Text;
    EXPECT_LT(ink.Right, W->Msg->Left() + W->Msg->Width() - 1) << c.Text;
    CloseAnunt(W);
  }
}

TEST(WaitWindow, TextLongerThan255CharactersIsMeasuredWhole) {
  std::string Text;
  while (Text.size() < 600) Text += "asteptare ";
  TFormAnunt* W = ShowAnunt(Text);
  TFormAnunt* Short = ShowAnunt(Text.substr(0, 250));
  EXPECT_GT(W->Msg->Height(), Short->Msg->Height());
  CloseAnunt(Short);
  CloseAnunt(W);
}

TEST(WaitWindow, CloseAnuntFreesOnceAndClearsTheVariable) {
  TFormAnunt* W = ShowAnunt("x");
  TForm* Shown = W;
  EXPECT_TRUE(IsOpenForm(Shown));
  CloseAnunt(W);
  EXPECT_EQ(W, nullptr);
  EXPECT_FALSE(IsOpenForm(Shown));
  CloseAnunt(W);  // nothing left to free
  EXPECT_EQ(W, nullptr);
}

}  // namespace
