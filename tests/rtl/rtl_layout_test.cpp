// The layout reader and writer on a small component model of the tests' own.
#include <memory>

#include <gtest/gtest.h>

#include "platform/rtl/layout.h"

namespace {

// Setters and read notifications append to g_log in call order, which the tests compare against
// expected lists. Layout::SetUp clears it.
std::vector<std::string> g_log;
void Log(const std::string& s) { g_log.push_back(s); }

enum TTestAlign { alNone, alTop, alClient };
// Maps each TTestAlign value to the identifier that layouts read and write for it.
const TEnumName<TTestAlign> kAlignNames[] = {{alNone, "alNone"}, {alTop, "alTop"}, {alClient, "alClient"}};
enum TTestStyle { fsBold, fsItalic, fsUnderline };
using TTestStyles = TSet<TTestStyle>;
const TEnumName<TTestStyle> kStyleNames[] = {{fsBold, "fsBold"}, {fsItalic, "fsItalic"}, {fsUnderline, "fsUnderline"}};

// ColourValue and ColourName convert between colour identifiers and numbers for the Color
// property. An unknown name gives nullopt, so "clPurple" is refused, while numbers such as $FF00
// are read as they stand.
std::optional<int64_t> ColourValue(const std::string& name) {
  if (name == "clRed") return 0xFF;
  if (name == "clBlack") return 0;
  return std::nullopt;
}
std::optional<std::string> ColourName(int64_t v) {
  if (v == 0xFF) return "clRed";
  if (v == 0) return "clBlack";
  return std::nullopt;
}

// TTestFont is a sub-object with no name of its own, read through dotted paths such as Font.Name.
// Only Style has a default (the empty set), so Name and Height are always written and an empty
// Style is left out.
class TTestFont : public TPersistent {
  DC_CLASS(TTestFont, TPersistent)

 public:
  const std::string& Name() const { return name_; }
  void SetName(const std::string& v) { name_ = v; }
  int Height() const { return height_; }
  void SetHeight(int v) { height_ = v; }
  TTestStyles Style() const { return style_; }
  void SetStyle(TTestStyles v) { style_ = v; }

 private:
  // Registration order is the order the writer emits properties;
  // WriterStoresWhatDiffersAndReadsBack shows this.
  static void Publish(TClassBuilder<TTestFont>& c) {
    c.String("Name", &TTestFont::Name, &TTestFont::SetName);
    c.Integer("Height", &TTestFont::Height, &TTestFont::SetHeight);
    c.Set<TTestStyle>("Style", &TTestFont::Style, &TTestFont::SetStyle, kStyleNames).Default(TLayoutValue::SetOf({}));
  }
  std::string name_ = "System";
  int height_ = 0;
  TTestStyles style_;
};

// A component in miniature: owned by its owner, placed in its parent.
class TTestComp : public TPersistent {
  DC_CLASS(TTestComp, TPersistent)

 public:
  using CreateArg = TTestComp;
  // Passing an owner moves this object into the owner's owned_ as a unique_ptr, so the owner
  // deletes it. An object made with a null owner belongs to its creator, as the tests' stack
  // objects do.
  explicit TTestComp(TTestComp* Owner) : owner_(Owner) {
    if (Owner) Owner->owned_.emplace_back(this);
  }
  TTestComp* Owner() const { return owner_; }
  TTestComp* Parent() const { return parent_; }
  const std::string& Name() const { return name_; }

  int Left() const { return left_; }
  void SetLeft(int v) {
    left_ = v;
    // Logging after the assignment records each setter call in the order the reader makes it.
    Log(name_ + ".Left=" + std::to_string(v));
  }
  int Top() const { return top_; }
  void SetTop(int v) {
    top_ = v;
    Log(name_ + ".Top=" + std::to_string(v));
  }
  int Width() const { return width_; }
  void SetWidth(int v) {
    // The reader puts the object's name and the line in front of this message ("Value must be
    // between 0 and 1000").
    if (v < 0 || v > 1000) throw EInvalidOperation(Format(SOutOfRange, 0, 1000));
    width_ = v;
  }
  const std::string& Caption() const { return caption_; }
  void SetCaption(const std::string& v) {
    caption_ = v;
    Log(name_ + ".Caption=" + v);
  }
  bool Visible() const { return visible_; }
  void SetVisible(bool v) { visible_ = v; }
  TTestAlign Align() const { return align_; }
  void SetAlign(TTestAlign v) { align_ = v; }
  double Scale() const { return scale_; }
  void SetScale(double v) { scale_ = v; }
  int Color() const { return color_; }
  void SetColor(int v) { color_ = v; }
  TTestFont* Font() { return &font_; }
  TStringList* Items() { return &items_; }
  TTestComp* FocusControl() const { return focus_; }
  void SetFocusControl(TTestComp* v) { focus_ = v; }
  TNotifyEvent OnClick;

  // The begin and end notifications bracket this object's own properties and children. Loaded
  // comes later, once the whole layout has been read.
  void LayoutBeginRead() override { Log("begin " + name_); }
  void LayoutEndRead() override { Log("end " + name_); }
  void LayoutSetName(const std::string& Name) override { name_ = Name; }
  std::string LayoutName() const override { return name_; }
  // Class->Create(Root) makes Root the owner, while this object becomes the parent and records the
  // child. Any class that is not a TTestComp is refused with EReadError.
  TPersistent* LayoutCreateChild(TClass Class, const std::string& Name, TPersistent* Root) override {
    auto* c = dynamic_cast<TTestComp*>(Class->Create(Root));
    if (!c) throw EReadError("not a component");
    c->name_ = Name;
    c->parent_ = this;
    children_.push_back(c);
    return c;
  }
  // The search covers only objects this one owns, matched by exact name. Called on a root, it
  // reaches every object of its layout.
  TObject* LayoutFindObject(const std::string& Name) override {
    for (auto& o : owned_)
      if (o->name_ == Name) return o.get();
    return nullptr;
  }
  // Children are passed in the order they were created. The second argument is not used.
  void LayoutGetChildren(const std::function<void(TPersistent*)>& Proc, TPersistent*) override {
    for (auto* c : children_) Proc(c);
  }
  void Loaded() override { Log("loaded " + name_); }

 private:
  // Width, Visible, Align and Scale have defaults matching their initial values. Left, Top,
  // Caption and Color have none, so the writer always stores them (Panel1 gets "Left = 0" and
  // "Caption = ''"). Font and Items are read and written through the objects their getters return.
  static void Publish(TClassBuilder<TTestComp>& c) {
    c.Integer("Left", &TTestComp::Left, &TTestComp::SetLeft);
    c.Integer("Top", &TTestComp::Top, &TTestComp::SetTop);
    c.Integer("Width", &TTestComp::Width, &TTestComp::SetWidth).Default(0);
    c.String("Caption", &TTestComp::Caption, &TTestComp::SetCaption);
    c.Boolean("Visible", &TTestComp::Visible, &TTestComp::SetVisible).Default(true);
    c.Enum<TTestAlign>("Align", &TTestComp::Align, &TTestComp::SetAlign, kAlignNames).Default("alNone");
    c.Float("Scale", &TTestComp::Scale, &TTestComp::SetScale).Default(TLayoutValue::Flt(1));
    c.IntIdent("Color", &TTestComp::Color, &TTestComp::SetColor, ColourValue, ColourName);
    c.Object("Font", &TTestComp::Font);
    c.Object("Items", &TTestComp::Items);
    c.Reference<TTestComp>("FocusControl", &TTestComp::FocusControl, &TTestComp::SetFocusControl);
    c.Event("OnClick", &TTestComp::OnClick);
  }
  // Only owned_ owns objects. owner_, parent_, children_ and focus_ point at objects that
  // something else owns.
  TTestComp* owner_;
  TTestComp* parent_ = nullptr;
  std::vector<std::unique_ptr<TTestComp>> owned_;
  std::vector<TTestComp*> children_;
  std::string name_;
  int left_ = 0, top_ = 0, width_ = 0, color_ = 0;
  std::string caption_;
  bool visible_ = true;
  TTestAlign align_ = alNone;
  double scale_ = 1;
  TTestFont font_;
  TStringList items_;
  TTestComp* focus_ = nullptr;
};

// Partner is a reference typed as TTestPanel, so naming the form there is refused as an invalid
// value.
class TTestPanel : public TTestComp {
  DC_CLASS(TTestPanel, TTestComp)

 public:
  explicit TTestPanel(TTestComp* Owner) : TTestComp(Owner) {}
  TTestPanel* Partner() const { return partner_; }
  void SetPartner(TTestPanel* v) { partner_ = v; }

 private:
  static void Publish(TClassBuilder<TTestPanel>& c) {
    c.Reference<TTestPanel>("Partner", &TTestPanel::Partner, &TTestPanel::SetPartner);
  }
  TTestPanel* partner_ = nullptr;
};

// Caption defaults to the empty string, so an empty title caption is not stored.
class TTestTitle : public TPersistent {
  DC_CLASS(TTestTitle, TPersistent)

 public:
  const std::string& Caption() const { return caption_; }
  void SetCaption(const std::string& v) { caption_ = v; }
  TTestFont* Font() { return &font_; }

 private:
  static void Publish(TClassBuilder<TTestTitle>& c) {
    c.String("Caption", &TTestTitle::Caption, &TTestTitle::SetCaption).Default(TLayoutValue::Str(""));
    c.Object("Font", &TTestTitle::Font);
  }
  std::string caption_;
  TTestFont font_;
};

// The Width default of 64 equals the initial value, so an item whose layout leaves Width out keeps
// 64 and is not written with it.
class TTestColumn : public TCollectionItem {
  DC_CLASS(TTestColumn, TCollectionItem)

 public:
  explicit TTestColumn(TCollection* Collection) : TCollectionItem(Collection) {}
  const std::string& FieldName() const { return field_; }
  void SetFieldName(const std::string& v) { field_ = v; }
  int Width() const { return width_; }
  void SetWidth(int v) { width_ = v; }
  TTestTitle* Title() { return &title_; }

 private:
  static void Publish(TClassBuilder<TTestColumn>& c) {
    c.String("FieldName", &TTestColumn::FieldName, &TTestColumn::SetFieldName);
    c.Integer("Width", &TTestColumn::Width, &TTestColumn::SetWidth).Default(64);
    c.Object("Title", &TTestColumn::Title);
  }
  std::string field_;
  int width_ = 64;
  TTestTitle title_;
};

// Counts only Update calls with a null item, which signal a change to the whole collection. A
// layout read is expected to make exactly one.
class TTestColumns : public TCollection {
 public:
  TTestColumns() : TCollection(TTestColumn::StaticClass()) {}
  int updates_all = 0;

 protected:
  void Update(TCollectionItem* Item) override {
    if (!Item) ++updates_all;
  }
};

class TTestGrid : public TTestComp {
  DC_CLASS(TTestGrid, TTestComp)

 public:
  explicit TTestGrid(TTestComp* Owner) : TTestComp(Owner) {}
  TTestColumns* Columns() { return &columns_; }

 private:
  // The property is published as "Coloanele", and layouts and error paths use that name as it
  // stands.
  static void Publish(TClassBuilder<TTestGrid>& c) { c.Object("Coloanele", &TTestGrid::Columns); }
  TTestColumns columns_;
};

// Field names members that the reader fills with the created object of the same name. Method names
// handlers that event properties bind to.
class TTestForm : public TTestComp {
  DC_CLASS(TTestForm, TTestComp)

 public:
  explicit TTestForm(TTestComp* Owner = nullptr) : TTestComp(Owner) {}
  TTestPanel* Panel1 = nullptr;
  TTestComp* Button1 = nullptr;
  TObject* clicked = nullptr;

 private:
  void Form1Click(TObject* Sender) { clicked = Sender; }
  // WrongShape takes an int, so binding it to OnClick fails with "does not fit event".
  void WrongShape(int) {}
  static void Publish(TClassBuilder<TTestForm>& c) {
    c.Method("Form1Click", &TTestForm::Form1Click);
    c.Method("WrongShape", &TTestForm::WrongShape);
    c.Field("Panel1", &TTestForm::Panel1);
    c.Field("Button1", &TTestForm::Button1);
  }
};

class Layout : public ::testing::Test {
 protected:
  void SetUp() override {
    // Each test starts with an empty log and registers the classes that layouts can name in their
    // object headers.
    g_log.clear();
    for (TClass c : {TTestComp::StaticClass(), TTestPanel::StaticClass(), TTestGrid::StaticClass(),
                     TTestForm::StaticClass()})
      RegisterClass(c);
  }
  // The message of the EReadError that reading Text onto a new form raises.
  static std::string ErrorOf(const std::string& text) {
    // Each call reads onto a fresh form. "(no error)" comes back when reading succeeds, so a case
    // that should have failed shows as a mismatch.
    TTestForm f;
    try {
      ReadLayout(&f, text);
    } catch (const EReadError& e) {
      return e.Message;
    }
    return "(no error)";
  }
};

// Setters run in text order, repeats included (Top is set twice), between begin and end. Loaded
// follows, and the name comes from the header.
TEST_F(Layout, PropertiesApplyInStoredOrder) {
  TTestForm f;
  ReadLayout(&f,
             "object Form1: TTestForm\n"
             "  Top = 1\n"
             "  Caption = 'x'\n"
             "  Left = 2\n"
             "  Top = 3\n"
             "end\n");
  EXPECT_EQ(g_log, (std::vector<std::string>{"begin Form1", "Form1.Top=1", "Form1.Caption=x", "Form1.Left=2",
                                             "Form1.Top=3", "end Form1", "loaded Form1"}));
  EXPECT_EQ(f.Name(), "Form1");
}

// Panel1 and Button1 are filled by name. The parent is the enclosing object, while the owner is
// the root. Other has no field but can still be found by name.
TEST_F(Layout, NestedObjectsGetOwnerParentAndFields) {
  TTestForm f;
  ReadLayout(&f,
             "object Form1: TTestForm\n"
             "  object Panel1: TTestPanel\n"
             "    Left = 4\n"
             "    object Button1: TTestComp\n"
             "      Caption = 'OK'\n"
             "    end\n"
             "  end\n"
             "  object Other: TTestComp\n"
             "  end\n"
             "end\n");
  ASSERT_NE(f.Panel1, nullptr);
  ASSERT_NE(f.Button1, nullptr);
  EXPECT_EQ(f.Panel1->Parent(), &f);
  EXPECT_EQ(f.Panel1->Owner(), &f);
  EXPECT_EQ(f.Button1->Parent(), f.Panel1);
  EXPECT_EQ(f.Button1->Owner(), &f);  // the root owns every object of its layout
  EXPECT_EQ(f.Button1->Caption(), "OK");
  EXPECT_EQ(f.Panel1->Left(), 4);
  EXPECT_NE(f.LayoutFindObject("Other"), nullptr);
}

// Every property of an object is applied before its first child begins, even Top = 9 written after
// the children. Loaded then runs for each object after the last end, root first, in reading order.
TEST_F(Layout, LoadedRunsAfterTheWholeLayoutInReadingOrder) {
  TTestForm f;
  ReadLayout(&f,
             "object Form1: TTestForm\n"
             "  Left = 1\n"
             "  object Panel1: TTestPanel\n"
             "    object Button1: TTestComp\n"
             "      Left = 2\n"
             "    end\n"
             "  end\n"
             "  object Last: TTestComp\n"
             "    Left = 3\n"
             "  end\n"
             "  Top = 9\n"
             "end\n");
  EXPECT_EQ(g_log, (std::vector<std::string>{"begin Form1", "Form1.Left=1", "Form1.Top=9", "begin Panel1",
                                             "begin Button1", "Button1.Left=2", "end Button1", "end Panel1",
                                             "begin Last", "Last.Left=3", "end Last", "end Form1", "loaded Form1",
                                             "loaded Panel1", "loaded Button1", "loaded Last"}));
}

// A string value can join pieces with '+' across lines. '' stands for a quote, #13 for a carriage
// return, and #259 for a character written as multibyte UTF-8, which gives the expected caption. A
// parenthesised list fills Items, one string per line.
TEST_F(Layout, ValueKinds) {
  TTestForm f;
  char saved = DecimalSeparator;
  DecimalSeparator = ',';  // the layout's numbers never follow the user's settings
  ReadLayout(&f,
             "object Form1: TTestForm\n"
             "  Caption = 'It''s'#13'two' +\n"
             "    ' lines'#259\n"
             "  Visible = false\n"
             "  Align = alClient\n"
             "  Scale = 1.25\n"
             "  Color = clRed\n"
             "  Font.Name = 'Arial'\n"
             "  Font.Height = -11\n"
             "  Font.Style = [fsBold, fsUnderline]\n"
             "  Items = ('unu' 'doi'\n"
             "    'trei')\n"
             "end\n");
  // The saved separator is put back only after the read, so the read ran with ',' in force.
  DecimalSeparator = saved;
  EXPECT_EQ(f.Caption(), "It's\rtwo linesă");
  EXPECT_FALSE(f.Visible());
  EXPECT_EQ(f.Align(), alClient);
  EXPECT_DOUBLE_EQ(f.Scale(), 1.25);
  EXPECT_EQ(f.Color(), 0xFF);
  EXPECT_EQ(f.Font()->Name(), "Arial");
  EXPECT_EQ(f.Font()->Height(), -11);
  EXPECT_EQ(f.Font()->Style(), (TTestStyles{fsBold, fsUnderline}));
  EXPECT_EQ(f.Items()->Text(), "unu\ndoi\ntrei\n");

  // A second read onto the same form replaces values: [] empties the set, $FF00 is read as a hex
  // number with no name, () clears the list, and the integer 2 is accepted for a Float property.
  ReadLayout(&f,
             "object Form1: TTestForm\n"
             "  Font.Style = []\n"
             "  Color = $FF00\n"
             "  Items = ()\n"
             "  Scale = 2\n"
             "end\n");
  EXPECT_TRUE(f.Font()->Style().Empty());
  EXPECT_EQ(f.Color(), 0xFF00);
  EXPECT_EQ(f.Items()->Count(), 0);
  EXPECT_DOUBLE_EQ(f.Scale(), 2);
}

// Reading a collection replaces its existing items instead of adding to them, all within one
// whole-collection update. An item that leaves out Width keeps the default 64.
TEST_F(Layout, CollectionReplacesItemsInOneUpdate) {
  TTestForm f;
  TTestGrid grid(nullptr);
  grid.LayoutSetName("Grid1");
  grid.Columns()->Add();  // an item that the layout replaces
  // The counter is reset after Add so that only the read's updates are counted.
  grid.Columns()->updates_all = 0;
  ReadLayout(&grid,
             "object Grid1: TTestGrid\n"
             "  Coloanele = <\n"
             "    item\n"
             "      FieldName = 'Cod'\n"
             "      Width = 40\n"
             "    end\n"
             "    item\n"
             "      FieldName = 'Nume'\n"
             "      Title.Caption = 'Numele'\n"
             "      Title.Font.Height = -13\n"
             "    end>\n"
             "end\n");
  TTestColumns& cols = *grid.Columns();
  ASSERT_EQ(cols.Count(), 2);
  auto* c0 = static_cast<TTestColumn*>(cols.Items(0));
  auto* c1 = static_cast<TTestColumn*>(cols.Items(1));
  EXPECT_EQ(c0->FieldName(), "Cod");
  EXPECT_EQ(c0->Width(), 40);
  EXPECT_EQ(c1->FieldName(), "Nume");
  EXPECT_EQ(c1->Width(), 64);
  EXPECT_EQ(c1->Title()->Caption(), "Numele");
  EXPECT_EQ(c1->Title()->Font()->Height(), -13);
  EXPECT_EQ(cols.updates_all, 1);
  // <> reads as an empty collection and removes every item.
  ReadLayout(&grid, "object Grid1: TTestGrid\n  Coloanele = <>\nend\n");
  EXPECT_EQ(cols.Count(), 0);
}

// The handler name in the text differs from Form1Click only in case and still binds. The event
// then calls the root's method with the sender.
TEST_F(Layout, EventsBindToTheRootsMethods) {
  TTestForm f;
  ReadLayout(&f,
             "object Form1: TTestForm\n"
             "  object Button1: TTestComp\n"
             "    OnClick = form1click\n"
             "  end\n"
             "end\n");
  ASSERT_TRUE(f.Button1->OnClick);
  f.Button1->OnClick(f.Button1);
  EXPECT_EQ(f.clicked, f.Button1);
}

// References are resolved after the whole layout has been read. A name can refer ahead (Button1),
// to the root itself (Form1), or be nil, which leaves the reference null.
TEST_F(Layout, ReferencesResolveAfterReading) {
  TTestForm f;
  ReadLayout(&f,
             "object Form1: TTestForm\n"
             "  FocusControl = Button1\n"  // named before it exists
             "  object Panel1: TTestPanel\n"
             "    FocusControl = Form1\n"
             "    Partner = Panel2\n"
             "  end\n"
             "  object Button1: TTestComp\n"
             "    FocusControl = nil\n"
             "  end\n"
             "  object Panel2: TTestPanel\n"
             "  end\n"
             "end\n");
  EXPECT_EQ(f.FocusControl(), f.Button1);
  EXPECT_EQ(f.Panel1->FocusControl(), &f);
  EXPECT_EQ(f.Panel1->Partner(), f.LayoutFindObject("Panel2"));
  EXPECT_EQ(f.Button1->FocusControl(), nullptr);
}

TEST_F(Layout, ErrorsNameLineAndProperty) {
  struct Case {
    const char* text;
    const char* message;
  } cases[] = {
      {"object Form1: TTestForm\n  Left = 1\n  Top = 'x'\nend\n",
       "Error reading Form1.Top at line 3: Invalid property value"},
      {"object Form1: TTestForm\n  Left = \nend\n", "Error reading Form1.Left at line 2: value expected"},
      {"object Form1: TTestForm\n  Left 5\nend\n", "Error reading Form1.Left at line 2: '=' expected"},
      {"object Form1: TTestForm\n  Caption = 'abc\nend\n",
       "Error reading Form1.Caption at line 2: unterminated string"},
      {"object Form1: TTestForm\n  Height = 5\nend\n",
       "Error reading Form1.Height at line 2: Property Height does not exist"},
      {"object Form1: TTestForm\n  Font.Size = 5\nend\n",
       "Error reading Form1.Font.Size at line 2: Property Size does not exist"},
      {"object Form1: TTestForm\n  Left.X = 5\nend\n",
       "Error reading Form1.Left.X at line 2: Property Left has no sub-properties"},
      {"object Form1: TTestForm\n  Align = alBottom\nend\n",
       "Error reading Form1.Align at line 2: Invalid property value 'alBottom'"},
      {"object Form1: TTestForm\n  Font.Style = [fsBold, fsStrike]\nend\n",
       "Error reading Form1.Font.Style at line 2: Invalid property value 'fsStrike'"},
      {"object Form1: TTestForm\n  Font.Style = [fsBold fsItalic]\nend\n",
       "Error reading Form1.Font.Style at line 2: ',' or ']' expected"},
      {"object Form1: TTestForm\n  Color = clPurple\nend\n",
       "Error reading Form1.Color at line 2: Invalid property value 'clPurple'"},
      {"object Form1: TTestForm\n  Visible = Yes\nend\n", "Error reading Form1.Visible at line 2: Invalid property value"},
      {"object Form1: TTestForm\n  Left = 12abc\nend\n", "Error reading Form1.Left at line 2: invalid number"},
      {"object Form1: TTestForm\n\n  Width = 5000\nend\n",
       "Error reading Form1.Width at line 3: Value must be between 0 and 1000"},
      {"object Form1: TTestForm\n  object Button9: TNoSuchClass\n  end\nend\n",
       "Error reading Button9 at line 2: Class TNoSuchClass not found"},
      {"object Form1: TTestForm\n  object Panel1: TTestPanel\n    Tag = 1\n  end\nend\n",
       "Error reading Panel1.Tag at line 3: Property Tag does not exist"},
      {"object Form1: TTestForm\n  object Panel1: TTestComp\n  end\nend\n",
       "Error reading Panel1 at line 2: Field Panel1 does not hold a TTestComp"},
      {"object Form1: TTestForm\n  OnClick = NoSuchHandler\nend\n",
       "Error reading Form1.OnClick at line 2: Method NoSuchHandler not found in TTestForm"},
      {"object Form1: TTestForm\n  OnClick = WrongShape\nend\n",
       "Error reading Form1.OnClick at line 2: Method WrongShape does not fit event OnClick"},
      {"object Form1: TTestForm\n  FocusControl = Edit1\nend\n",
       "Error reading Form1.FocusControl at line 2: Object Edit1 not found"},
      {"object Form1: TTestForm\n  object P: TTestPanel\n    Partner = Form1\n  end\nend\n",
       "Error reading P.Partner at line 3: Invalid property value"},
      {"object Form1: TTestForm\n  Items = <>\nend\n", "Error reading Form1.Items at line 2: Invalid property value"},
      {"object Form1: TTestForm\n  Left = 1\n", "Error in layout at line 3: 'end' expected for object Form1"},
      {"object Form1: TTestForm\n  Left = 1\n  @\nend\n", "Error in layout at line 3: unexpected character '@'"},
      {"object Form1: TTestForm\nend\nend\n", "Error in layout at line 3: text after the last end"},
      {"Form1: TTestForm\nend\n", "Error in layout at line 1: 'object' expected"},
      {"object Form1: TTestPanel\nend\n", "Error in layout at line 1: the layout is of a TTestPanel, not of a TTestForm"},
  };
  for (const auto& c : cases) EXPECT_EQ(ErrorOf(c.text), c.message) << c.text;
}

// An error inside a collection item names the item by its zero-based index in brackets.
TEST_F(Layout, CollectionItemErrorsNameTheItem) {
  TTestGrid grid(nullptr);
  try {
    ReadLayout(&grid,
               "object Grid1: TTestGrid\n"
               "  Coloanele = <\n"
               "    item\n"
               "      Width = 'wide'\n"
               "    end>\n"
               "end\n");
    FAIL();
  } catch (const EReadError& e) {
    EXPECT_EQ(e.Message, "Error reading Grid1.Coloanele[0].Width at line 4: Invalid property value");
  }
}

TEST_F(Layout, CreateFromLayoutMakesTheRegisteredClass) {
  // CreateFromLayout looks up the class named in the header, creates it, reads the layout into it
  // and hands ownership to the caller.
  std::unique_ptr<TPersistent> made(CreateFromLayout(
      "object Made: TTestForm\n  Caption = 'x'\n  object Panel1: TTestPanel\n  end\nend\n"));
  auto* f = dynamic_cast<TTestForm*>(made.get());
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(f->Name(), "Made");
  EXPECT_NE(f->Panel1, nullptr);
  try {
    CreateFromLayout("object X: TUnknownForm\nend\n");
    FAIL();
  } catch (const EReadError& e) {
    EXPECT_EQ(e.Message, "Error in layout at line 1: Class TUnknownForm not found");
  }
  // A failure after creation frees the new root (checked by the sanitizer build).
  EXPECT_THROW(CreateFromLayout("object Made: TTestForm\n  object B: TTestComp\n  Left = 'x'\n  end\nend\n"),
               EReadError);
  try {
    TTestForm f2;
    // A resource name that does not exist raises EResNotFound naming it.
    ReadLayoutResource(&f2, "NO_SUCH_LAYOUT");
    FAIL();
  } catch (const EResNotFound& e) {
    EXPECT_EQ(e.Message, "Resource NO_SUCH_LAYOUT not found");
  }
}

// The writer stores properties that differ from their defaults or have no default, in registration
// order, and then the child objects. In strings a quote is doubled and a carriage return is
// written as #13. Booleans are written as False, Color by its identifier, and references by object
// name. Reading the text back and writing again gives the same text.
TEST_F(Layout, WriterStoresWhatDiffersAndReadsBack) {
  TTestForm f;
  ReadLayout(&f,
             "object Form1: TTestForm\n"
             "  object Panel1: TTestPanel\n"
             "    Partner = Panel1\n"
             "  end\n"
             "end\n");
  f.SetCaption("Conversie 'date'\rnou");
  f.SetLeft(5);
  f.SetVisible(false);
  f.SetScale(0.1);
  f.SetColor(0xFF);
  f.Font()->SetStyle({fsItalic});
  f.Items()->Add("a b");
  f.SetFocusControl(f.Panel1);
  const std::string text = WriteLayout(&f);
  EXPECT_EQ(text,
            "object Form1: TTestForm\n"
            "  Left = 5\n"
            "  Top = 0\n"
            "  Caption = 'Conversie ''date'''#13'nou'\n"
            "  Visible = False\n"
            "  Scale = 0.1\n"
            "  Color = clRed\n"
            "  Font.Name = 'System'\n"
            "  Font.Height = 0\n"
            "  Font.Style = [fsItalic]\n"
            "  Items = ('a b')\n"
            "  FocusControl = Panel1\n"
            "  object Panel1: TTestPanel\n"
            "    Left = 0\n"
            "    Top = 0\n"
            "    Caption = ''\n"
            "    Color = clBlack\n"
            "    Font.Name = 'System'\n"
            "    Font.Height = 0\n"
            "    Partner = Panel1\n"
            "  end\n"
            "end\n");
  TTestForm g;
  ReadLayout(&g, text);
  // The second write matching the first shows the text is stable through a read.
  EXPECT_EQ(WriteLayout(&g), text);
  // FocusControl on g is resolved to g's own Panel1, not to the Panel1 of f.
  EXPECT_EQ(g.FocusControl(), g.Panel1);
}

TEST_F(Layout, StoredPropertiesOfCollectionItems) {
  TTestColumns cols;
  // The item is made by the collection's Add, which gives it the TTestColumn class passed to
  // TCollection.
  auto* c = static_cast<TTestColumn*>(cols.Add());
  c->SetFieldName("Cod");
  c->Title()->SetCaption("Codul");
  std::vector<std::string> names;
  for (const auto& p : StoredProperties(c)) names.push_back(p.Name);
  // Width equals its default (64) and is left out; sub-objects come dotted.
  EXPECT_EQ(names, (std::vector<std::string>{"FieldName", "Title.Caption", "Title.Font.Name", "Title.Font.Height"}));
}

}  // namespace

namespace {

TEST(TypeInfo, OrdinalPropertiesByName) {
  TTestComp c(nullptr);
  c.SetColor(0xFF);
  // Property names match case-insensitively, so "color" finds Color.
  const TPropInfo* colour = GetPropInfo(&c, "color");
  ASSERT_NE(colour, nullptr);
  EXPECT_EQ(GetOrdProp(&c, colour), 0xFF);
  SetOrdProp(&c, colour, 0x123456);
  EXPECT_EQ(c.Color(), 0x123456);
  // Ordinal values: a boolean as 0 or 1, an enum as its position (alClient is 2), and a set as a
  // mask with one bit per member position. fsItalic (bit 1) plus fsUnderline (bit 2) gives 2 + 4 =
  // 6, and 1 is {fsBold}.
  SetOrdProp(&c, GetPropInfo(&c, "Visible"), 0);
  EXPECT_FALSE(c.Visible());
  SetOrdProp(&c, GetPropInfo(&c, "Align"), alClient);
  EXPECT_EQ(GetOrdProp(&c, GetPropInfo(&c, "Align")), 2);
  c.Font()->SetStyle({fsItalic, fsUnderline});
  EXPECT_EQ(GetOrdProp(c.Font(), GetPropInfo(c.Font(), "Style")), 6);
  SetOrdProp(c.Font(), GetPropInfo(c.Font(), "Style"), 1);
  EXPECT_EQ(c.Font()->Style(), TTestStyles{fsBold});
  // An unknown name gives nullptr instead of raising.
  EXPECT_EQ(GetPropInfo(&c, "NoSuch"), nullptr);
  try {
    // String and object properties are not ordinal, so reading or setting them this way raises
    // EPropertyError.
    GetOrdProp(&c, GetPropInfo(&c, "Caption"));
    FAIL();
  } catch (const EPropertyError& e) {
    EXPECT_EQ(e.Message, "Property Caption is not ordinal");
  }
  EXPECT_THROW(SetOrdProp(&c, GetPropInfo(&c, "Font"), 1), EPropertyError);
}

}  // namespace
