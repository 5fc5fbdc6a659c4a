/*
 * Parses label captions written in a small inline markup into lines of runs, and defines three
 * registered controls. TFmtLabel re-reads its caption at every paint, measures each run in its own
 * font, grows and places itself on its parent, then draws the runs on a shared baseline per line.
 * PaintPause makes Paint return at once while the label changes its own bounds. TActiveLabel draws
 * its accelerator in red and passes clicks on as focus. TActiveCombo recolours the label it is
 * linked to while it has the focus and restores it on exit.
 */
#include "kit/actives.h"

#include "kit/ggglobals.h"

#include <algorithm>
#include <memory>

// Indexed by the number after '@'. ReadMarkup ignores numbers above 36, so every index it uses
// falls within these 37 entries.
const int32_t MarkupPalette[37] = {
    0x00000000, 0x00000080, 0x00008000, 0x00008080, 0x00800000, 0x00800080, 0x00808000, 0x00808080,
    0x00C0C0C0, 0x000000FF, 0x0000FF00, 0x0000FFFF, 0x00FF0000, 0x00FF00FF, 0x00FFFF00, 0x00FFFFFF,
    static_cast<int32_t>(0x80000000), static_cast<int32_t>(0x80000001), static_cast<int32_t>(0x80000002),
    static_cast<int32_t>(0x80000003), static_cast<int32_t>(0x80000004), static_cast<int32_t>(0x80000005),
    static_cast<int32_t>(0x80000006), static_cast<int32_t>(0x80000007), static_cast<int32_t>(0x80000008),
    static_cast<int32_t>(0x80000009), static_cast<int32_t>(0x8000000A), static_cast<int32_t>(0x8000000B),
    static_cast<int32_t>(0x8000000C), static_cast<int32_t>(0x8000000D), static_cast<int32_t>(0x8000000E),
    static_cast<int32_t>(0x8000000F), static_cast<int32_t>(0x80000010), static_cast<int32_t>(0x80000011),
    static_cast<int32_t>(0x80000012), static_cast<int32_t>(0x80000013), static_cast<int32_t>(0x80000014),
};

namespace {

bool IsMarker(char c) { return c == '$' || c == '%' || c == '&' || c == '@'; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

std::vector<TMarkupLine> ReadMarkup(std::string_view s) {
  std::vector<TMarkupLine> lines;
  TMarkupFont font;
  bool shadow = false;
  // Starting with one line that holds one empty run keeps lines.back().back() valid for every
  // branch below.
  lines.push_back({TMarkupRun{{}, font, shadow}});

  // A marker has changed the current font or shadow: an empty run takes the
  // change in place, a run with text is closed and a new one begins.
  auto changed = [&] {
    TMarkupRun& run = lines.back().back();
    if (run.Text.empty()) {
      run.Font = font;
      run.Shadow = shadow;
    } else {
      lines.back().push_back(TMarkupRun{{}, font, shadow});
    }
  };

  size_t i = 0;
  while (i < s.size()) {
    char c = s[i];
    if (c == '\r') {
      // A CR starts the new line with the current font and shadow; it resets neither.
      lines.push_back({TMarkupRun{{}, font, shadow}});
      ++i;
    } else if (c == '\\') {
      // Example: "\$5" gives the text "$5" with no style change, while "\x" keeps both characters.
      if (i + 1 < s.size() && IsMarker(s[i + 1])) {
        lines.back().back().Text += s[i + 1];
        i += 2;
      } else {
        lines.back().back().Text += '\\';
        ++i;
      }
    } else if (c == '%') {
      shadow = !shadow;
      changed();
      ++i;
    } else if (c == '$' || c == '&' || c == '@') {
      ++i;
      size_t start = i;
      int64_t value = 0;
      bool tooBig = false;
      // All digits are consumed even after the value is too big. Accumulation stops there, so the
      // int64 cannot overflow.
      for (; i < s.size() && IsDigit(s[i]); ++i) {
        if (!tooBig) {
          value = value * 10 + (s[i] - '0');
          if (value > 2147483647) tooBig = true;
        }
      }
      // "$x" drops only the '$', and the loop then takes "x" as text. changed() is skipped, so no
      // run is split.
      if (i == start || tooBig) continue;  // dropped with its digits
      // Example: "&65546" gives 65546 & 0xFFFF = 10, so the size becomes 10.
      int n = static_cast<int>(value & 0xFFFF);
      if (c == '$') {
        // A style number above 3 leaves the style as it was, but changed() still runs and may open
        // a new run with the same font.
        if (n <= 3) font.StyleCode = n;
      } else if (c == '&') {
        font.Size = n;
      } else if (n <= 36) {
        font.Color = MarkupPalette[n];
      }
      changed();
    } else {
      lines.back().back().Text += c;
      ++i;
    }
  }
  return lines;
}

// ---------------------------------------------------------------------------
// TFmtLabel
// ---------------------------------------------------------------------------

namespace {

const TEnumName<TMAlign> kMAlignNames[] = {{alMNone, "alMNone"},     {alMTop, "alMTop"},
                                           {alMBottom, "alMBottom"}, {alMLeft, "alMLeft"},
                                           {alMRight, "alMRight"},   {alMCenter, "alMCenter"}};

// Registers the three classes once, while this file's globals are initialized.
const bool registered = [] {
  RegisterClass(TFmtLabel::StaticClass());
  RegisterClass(TActiveLabel::StaticClass());
  RegisterClass(TActiveCombo::StaticClass());
  return true;
}();

// Holds PaintEnabled False for one step of the label's own painting.
class PaintPause {
 public:
  // The destructor sets the flag to true, not to its earlier value, so pauses must not nest.
  explicit PaintPause(bool& flag) : flag_(flag) { flag_ = false; }
  ~PaintPause() { flag_ = true; }
  PaintPause(const PaintPause&) = delete;
  PaintPause& operator=(const PaintPause&) = delete;

 private:
  bool& flag_;
};

// Copies the label's font and changes only the fields that a marker set. A StyleCode is always
// 0..3 here, because ReadMarkup stores nothing larger.
std::unique_ptr<TFont> RunFont(const TFont* base, const TMarkupFont& m) {
  auto f = std::make_unique<TFont>();
  f->Assign(const_cast<TFont*>(base));
  if (m.StyleCode) {
    static const TFontStyles styles[4] = {{}, {fsItalic}, {fsBold}, {fsBold, fsItalic}};
    f->SetStyle(styles[*m.StyleCode]);
  }
  if (m.Size) f->SetSize(*m.Size);
  if (m.Color) f->SetColor(*m.Color);
  return f;
}

}  // namespace

void TFmtLabel::Publish(TClassBuilder<TFmtLabel>& c) {
  c.Enum<TMAlign>("Align", &TFmtLabel::Align, &TFmtLabel::SetAlign, kMAlignNames).Default("alMNone");
  c.IntIdent(
       "ShadowColor", &TFmtLabel::ShadowColor, &TFmtLabel::SetShadowColor, ColorPropertyIdent, ColorPropertyName)
      .Default("clGray");
}

TFmtLabel::TFmtLabel(TComponent* AOwner) : TLabel(AOwner) {
  paint_enabled_ = true;
  shadow_color_ = clBtnShadow;
}

// An unchanged value returns without Invalidate, so setting the same value causes no repaint.
void TFmtLabel::SetAlign(TMAlign Value) {
  if (Value == align_) return;
  align_ = Value;
  Invalidate();
}

void TFmtLabel::SetShadowColor(TColor Value) {
  if (Value == shadow_color_) return;
  shadow_color_ = Value;
  Invalidate();
}

void TFmtLabel::Paint() {
  // False only inside a PaintPause, so a repaint caused by the label's own background fill or
  // resize is skipped instead of re-entering.
  if (!paint_enabled_) return;
  if (!Transparent()) {
    PaintPause pause(paint_enabled_);
    Canvas()->Brush()->SetStyle(bsSolid);
    Canvas()->Brush()->SetColor(Color());
    Canvas()->FillRect(ClientRect());
  }
  if (Caption().empty()) return;
  RenderMarkup(Caption());
}

void TFmtLabel::RenderMarkup(const std::string& Caption) {
  TCanvas* c = Canvas();
  c->Font()->Assign(Font());
  c->Brush()->SetStyle(bsClear);

  struct Run {
    const TMarkupRun* Source;
    std::unique_ptr<TFont> Font;
    int Width = 0, Ascent = 0;
  };
  struct Line {
    std::vector<Run> Runs;
    int Width = 0, Ascent = 0, Height = 0;
  };
  // The caption is parsed again on every paint, so a new caption needs no extra step.
  const std::vector<TMarkupLine> markup = ReadMarkup(Caption);
  std::vector<Line> lines;
  int neededWidth = 0, neededHeight = 0;
  for (const TMarkupLine& ml : markup) {
    Line line;
    for (const TMarkupRun& mr : ml) {
      Run run{&mr, RunFont(Font(), mr.Font)};
      // TextWidth and GetTextMetrics measure the font currently on the canvas, so the run's font
      // must be assigned first.
      c->Font()->Assign(run.Font.get());
      run.Width = c->TextWidth(mr.Text);
      TTextMetric tm;
      GetTextMetrics(c->Handle(), tm);
      run.Ascent = tm.tmAscent;
      line.Width += run.Width;
      // The line's ascent is the largest ascent of its runs. Example: ascents 10 and 14 give a
      // line ascent of 14, and the smaller run is later drawn 4 pixels lower.
      line.Ascent = std::max(line.Ascent, tm.tmAscent);
      line.Height = std::max(line.Height, tm.tmHeight);
      line.Runs.push_back(std::move(run));
    }
    neededWidth = std::max(neededWidth, line.Width);
    neededHeight += line.Height;
    lines.push_back(std::move(line));
  }

  {
    PaintPause pause(paint_enabled_);
    // Only enlarges the label; a shorter caption never shrinks it.
    if (neededHeight > Height()) SetHeight(neededHeight);
    if (neededWidth > Width()) SetWidth(neededWidth);
  }
  if (align_ != alMNone && Parent()) {
    PaintPause pause(paint_enabled_);
    const TRect pc = Parent()->ClientRect();
    const int cw = pc.Right - pc.Left, ch = pc.Bottom - pc.Top;
    // Example: a client height of 200 and a label height of 30 give alMBottom a top of 200 - 30 -
    // 1 = 169.
    switch (align_) {
      case alMTop: SetTop(1); break;
      case alMBottom: SetTop(ch - Height() - 1); break;
      case alMLeft: SetLeft(1); break;
      case alMRight: SetLeft(cw - Width()); break;
      case alMCenter:
        SetBounds((Parent()->Width() - Width()) / 2, (ch - Height()) / 2, Width(), Height());
        break;
      default: break;
    }
  }

  int top = 0;
  for (const Line& line : lines) {
    int x = 0;
    if (Alignment() == taRightJustify)
      x = Width() - line.Width;
    else if (Alignment() == taCenter)
      x = (Width() - line.Width) / 2;
    for (const Run& run : line.Runs) {
      c->Font()->Assign(run.Font.get());
      TTextMetric tm;
      GetTextMetrics(c->Handle(), tm);
      const int y = top + line.Ascent - tm.tmAscent;
      // The shadow is drawn first, one pixel right and down in shadow_color_, so the text covers
      // it. The run's own colour is then restored for the main draw.
      if (run.Source->Shadow) {
        c->Font()->SetColor(shadow_color_);
        c->TextOut(x + 1, y + 1, run.Source->Text);
        c->Font()->SetColor(run.Font->Color());
      }
      c->TextOut(x, y, run.Source->Text);
      x += run.Width;
    }
    top += line.Ascent;
  }
}

// ---------------------------------------------------------------------------
// TActiveLabel
// ---------------------------------------------------------------------------

void TActiveLabel::Publish(TClassBuilder<TActiveLabel>& c) {
  c.Boolean("Autosize", &TActiveLabel::AutoSize, &TActiveLabel::SetAutoSize).Default(false);
}

// AutoSize is off unless the published property turns it on.
TActiveLabel::TActiveLabel(TComponent* AOwner) : TLabel(AOwner) { SetAutoSize(false); }

void TActiveLabel::Click() {
  TLabel::Click();
  // The focus moves only when the control can take it.
  if (FocusControl() && FocusControl()->CanFocus()) FocusControl()->SetFocus();
}

void TActiveLabel::Dispatch(TMessage& Message) {
  // CM_DIALOGCHAR never reaches TLabel::Dispatch. Result 1 marks the key as handled only when it
  // matched this label's accelerator.
  if (Message.Msg == CM_DIALOGCHAR) {
    if (FocusControl() && Enabled() && ShowAccelChar() && IsAccel(static_cast<Word>(Message.WParam), Caption())) {
      Click();
      Message.Result = 1;
    }
    return;
  }
  TLabel::Dispatch(Message);
}

void TActiveLabel::Paint() {
  TCanvas* c = Canvas();
  if (!Transparent()) {
    c->Brush()->SetStyle(bsSolid);
    c->Brush()->SetColor(Color());
    c->FillRect(ClientRect());
  } else {
    c->Brush()->SetStyle(bsClear);
  }
  c->Font()->Assign(Font());
  c->Brush()->SetStyle(bsClear);
  std::string text = Caption();
  {
    // the first 255 characters
    size_t chars = 0, i = 0;
    // Counts characters by their UTF-8 lead byte; any other byte counts as one character. Example:
    // "é" is two bytes but one character.
    while (i < text.size() && chars < 255) {
      unsigned char ch = static_cast<unsigned char>(text[i]);
      i += ch < 0x80 ? 1 : (ch >> 5) == 6 ? 2 : (ch >> 4) == 14 ? 3 : (ch >> 3) == 30 ? 4 : 1;
      ++chars;
    }
    // A sequence cut off at the end of the text can step i past the size, so the min is needed.
    text.resize(std::min(i, text.size()));
  }
  unsigned flags = Alignment() == taRightJustify ? DT_RIGHT : Alignment() == taCenter ? DT_CENTER : DT_LEFT;
  flags |= DT_SINGLELINE | DT_EXPANDTABS;
  TRect r = ClientRect();
  if (!Enabled()) {
    // Without accelerators the "&" stands as written here too.
    DrawDisabledText(c, r, text, ShowAccelChar() ? flags : flags | DT_NOPREFIX);
    return;
  }
  // An empty caption, or a lone "&" that accelerator drawing would hide, becomes one space.
  if (text.empty() || (ShowAccelChar() && text == "&")) text.assign(1, ' ');
  if (ShowAccelChar()) {
    DrawAccelText(c, text, r, flags, clRed);
  } else {
    SetTextColor(c->Handle(), ColorToRGB(c->Font()->Color()));
    DrawText(c->Handle(), text, r, flags | DT_NOPREFIX);
  }
}

// ---------------------------------------------------------------------------
// TActiveCombo
// ---------------------------------------------------------------------------

void TActiveCombo::Publish(TClassBuilder<TActiveCombo>& c) {
  c.Reference<TActiveLabel>("AssocLabel", &TActiveCombo::AssocLabel, &TActiveCombo::SetAssocLabel);
  c.IntIdent(
       "LabelColor", &TActiveCombo::LabelColor, &TActiveCombo::SetLabelColor, ColorPropertyIdent, ColorPropertyName)
      .Default("clHighlightText");
  c.Event("OnCloseUp", &TActiveCombo::OnCloseUp);
}

TActiveCombo::TActiveCombo(TComponent* AOwner) : TComboBox(AOwner) {
  label_color_ = clHighlightText;
  escape_closed_list_ = false;
}

void TActiveCombo::SetAssocLabel(TActiveLabel* Value) {
  // FreeNotification makes Notification clear this pointer when the label is destroyed, so it
  // never points to a freed label.
  assoc_label_ = Value;
  if (Value) {
    Value->SetFocusControl(this);
    Value->FreeNotification(this);
  }
}

void TActiveCombo::Notification(TComponent* AComponent, TOperation Operation) {
  TComboBox::Notification(AComponent, Operation);
  if (Operation == opRemove && AComponent == assoc_label_) assoc_label_ = nullptr;
}

void TActiveCombo::Dispatch(TMessage& Message) {
  // The base class handles the message first; the cases below only react to it.
  TComboBox::Dispatch(Message);
  switch (Message.Msg) {
    case CM_ENTER:
      if (assoc_label_) {
        // The colour and style are saved on enter and both are restored on exit. An exit with no
        // earlier enter restores the initial clBlack and an empty style.
        saved_color_ = assoc_label_->Font()->Color();
        saved_style_ = assoc_label_->Font()->Style();
        assoc_label_->Font()->SetColor(label_color_);
      }
      break;
    case CM_EXIT:
      if (assoc_label_) {
        assoc_label_->Font()->SetColor(saved_color_);
        assoc_label_->Font()->SetStyle(saved_style_);
      }
      break;
    case CN_COMMAND:
      // The combo's notification code arrives in the high word of WParam.
      if (HiWord16(Message.WParam) == CBN_CLOSEUP && OnCloseUp) OnCloseUp(this);
      break;
    default:
      break;
  }
}

void TActiveCombo::KeyDown(Word& Key, TShiftState Shift) {
  // The list closes on Escape after this notification, as the platform does.
  const bool wasOpen = DroppedDown();
  TComboBox::KeyDown(Key, Shift);
  // wasOpen is read before the base KeyDown, which may close the list. Escape then counts whether
  // the list was open before or after that call.
  escape_closed_list_ = Key == VK_ESCAPE && (wasOpen || DroppedDown());
}
