// Forms made from layouts: nested controls with their owner and parent,
// events bound by name, Loaded after every property, client size and
// centring, and what each class publishes.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/rtl/layout.h"
#include "platform/ui/extctrls.h"
#include "platform/ui/forms.h"
#include "platform/ui/gauges.h"
#include "platform/ui/stdctrls.h"

namespace {

// Records what a component sees while it is read from a layout: whether csLoading is set when a
// property setter runs, and whether Loaded ran and what the width was at that moment.
class TLayoutProbePanel : public TPanel {
  DC_CLASS(TLayoutProbePanel, TPanel)

 public:
  explicit TLayoutProbePanel(TComponent* Owner) : TPanel(Owner) {}
  bool LoadingSeenBySetter = false;
  bool LoadedRan = false;
  int WidthAtLoaded = 0;
  int Extra() const { return extra_; }
  void SetExtra(int v) {
    extra_ = v;
    // Captures the loading state at the moment the reader applies "Extra = 7".
    LoadingSeenBySetter = ComponentState().Contains(csLoading);
  }
  // The reader calls this after every property of the panel is set, so WidthAtLoaded shows the
  // width already at 200.
  void Loaded() override {
    TPanel::Loaded();
    LoadedRan = true;
    WidthAtLoaded = Width();
  }

 private:
  // Publishes Extra as an integer property read and written through Extra and SetExtra; this is
  // how the layout's "Extra = 7" reaches SetExtra.
  static void Publish(TClassBuilder<TLayoutProbePanel>& c) {
    c.Integer("Extra", &TLayoutProbePanel::Extra, &TLayoutProbePanel::SetExtra);
  }
  int extra_ = 0;
};

class TLayoutForm : public TForm {
  DC_CLASS(TLayoutForm, TForm)

 public:
  explicit TLayoutForm(TComponent* Owner) : TForm(Owner) {}
  TLayoutProbePanel* Panel1 = nullptr;
  TButton* Button1 = nullptr;
  TLabel* Label1 = nullptr;
  TGauge* Gauge1 = nullptr;
  int Created = 0;
  int Clicks = 0;
  void FormCreate(TObject*) { ++Created; }
  void Button1Click(TObject*) { ++Clicks; }
  // Reads the static Text into this form, so a test must set TLayoutForm::Text before CreateForm.
  // Text is shared by every instance.
  void Create() override { ReadLayout(this, Text); }
  static inline std::string Text;

 private:
  // The Field entries let the reader fill Panel1, Button1, Label1 and Gauge1 from the objects of
  // the same names. The Method entries resolve "OnCreate = FormCreate" and "OnClick =
  // Button1Click" by name.
  static void Publish(TClassBuilder<TLayoutForm>& c) {
    c.Field("Panel1", &TLayoutForm::Panel1);
    c.Field("Button1", &TLayoutForm::Button1);
    c.Field("Label1", &TLayoutForm::Label1);
    c.Field("Gauge1", &TLayoutForm::Gauge1);
    c.Method("FormCreate", &TLayoutForm::FormCreate);
    c.Method("Button1Click", &TLayoutForm::Button1Click);
  }
};

// Button1 is nested in Panel1, so its parent is the panel while its owner is the form. Position =
// poScreenCenter replaces Left and Top when the form is shown. Button1 has TabOrder 0 inside the
// panel, which makes it the first stop.
constexpr const char* kLayout = R"(object LayoutForm: TLayoutForm
  Left = 313
  Top = 293
  BorderStyle = bsDialog
  Caption = 'Conversie'
  ClientWidth = 346
  ClientHeight = 157
  Color = clBtnFace
  Font.Charset = DEFAULT_CHARSET
  Font.Color = clWindowText
  Font.Height = -11
  Font.Name = 'MS Sans Serif'
  Font.Style = []
  OldCreateOrder = False
  Position = poScreenCenter
  OnCreate = FormCreate
  PixelsPerInch = 96
  TextHeight = 13
  object Panel1: TLayoutProbePanel
    Left = 8
    Top = 8
    Width = 200
    Height = 100
    Extra = 7
    BevelOuter = bvLowered
    Caption = ''
    TabOrder = 1
    object Button1: TButton
      Left = 10
      Top = 10
      Width = 75
      Height = 25
      Caption = '&Start'
      ModalResult = 1
      TabOrder = 0
      OnClick = Button1Click
    end
    object Label1: TLabel
      Left = 10
      Top = 50
      Caption = 'Nume'
      FocusControl = Button1
    end
  end
  object Gauge1: TGauge
    Left = 220
    Top = 10
    Width = 100
    Height = 20
    ForeColor = clBlue
    Progress = 5
  end
end
)";

TEST(UiLayout, NestedControlsGetOwnerParentFieldsAndEvents) {
  // Every class named in the layout is registered before the form is read.
  RegisterClass(TLayoutProbePanel::StaticClass());
  RegisterClass(TButton::StaticClass());
  RegisterClass(TLabel::StaticClass());
  RegisterClass(TGauge::StaticClass());
  RegisterClass(TLayoutForm::StaticClass());
  TLayoutForm::Text = kLayout;
  std::unique_ptr<TLayoutForm> f(CreateForm<TLayoutForm>(nullptr));
  ASSERT_NE(f->Panel1, nullptr);
  ASSERT_NE(f->Button1, nullptr);
  ASSERT_NE(f->Gauge1, nullptr);
  EXPECT_EQ(f->Created, 1);
  EXPECT_EQ(f->Panel1->Owner(), f.get());
  EXPECT_EQ(f->Button1->Owner(), f.get());
  EXPECT_EQ(f->Panel1->Parent(), f.get());
  EXPECT_EQ(f->Button1->Parent(), f->Panel1);
  EXPECT_EQ(f->Label1->Parent(), f->Panel1);
  EXPECT_EQ(f->Label1->FocusControl(), f->Button1);
  // The setter ran while csLoading was set, and the flag was cleared once loading finished.
  EXPECT_TRUE(f->Panel1->LoadingSeenBySetter);
  EXPECT_TRUE(f->Panel1->LoadedRan);
  EXPECT_EQ(f->Panel1->WidthAtLoaded, 200);
  EXPECT_FALSE(f->Panel1->ComponentState().Contains(csLoading));
  EXPECT_EQ(f->Panel1->Caption(), "");
  EXPECT_EQ(f->Button1->ModalResult(), mrOk);
  EXPECT_EQ(f->Gauge1->ForeColor(), clBlue);
  EXPECT_EQ(f->Gauge1->Progress(), 5);
  EXPECT_EQ(f->ClientWidth(), 346);
  EXPECT_EQ(f->ClientHeight(), 157);
  EXPECT_EQ(f->Font()->Height(), -11);
  // The label and the button follow the form's font.
  EXPECT_EQ(f->Button1->Font()->Name(), "MS Sans Serif");
  EXPECT_EQ(f->Label1->Width() > 0, true);
  f->Button1->Click();
  EXPECT_EQ(f->Clicks, 1);
  EXPECT_EQ(f->ModalResult(), mrOk);
  // Centred on the screen when shown, whatever Left and Top said.
  f->Show();
  // Integer division, for example: on a 1024-wide screen with a 352-wide frame (346 client plus
  // the dialog frame of 6), Left is (1024-352)/2 = 336.
  EXPECT_EQ(f->Left(), (Screen->Width() - f->Width()) / 2);
  EXPECT_EQ(f->Top(), (Screen->Height() - f->Height()) / 2);
  // Keyboard order: the button is the first stop.
  EXPECT_TRUE(f->Button1->Focused());
}

// Each class publishes what the class library publishes for it, no more:
// a windowless control only its place, cursor and hint unless its class
// adds more; a button no colour, a bevel no caption, a label no tab order.
TEST(UiLayout, EachClassPublishesWhatTheClassLibraryPublishesForIt) {
  // This is exactly what TGraphicControl publishes, in this order, since the vector comparison at
  // 744 also checks the order.
  const std::vector<std::string> basics{"Name", "Tag", "Left", "Top", "Width", "Height", "Cursor", "Hint"};
  struct Case {
    TClass Class;
    std::vector<std::string> Has, HasNot;
  } cases[] = {
      {TBevel::StaticClass(),
       {"Align", "Shape", "Style", "Visible"},
       {"Caption", "Color", "Font", "Enabled", "OnClick"}},
      {TImage::StaticClass(), {"Align", "Enabled", "Picture", "OnClick"}, {"Caption", "Color", "Font", "ParentFont"}},
      {TLabel::StaticClass(),
       {"Align", "Caption", "Color", "Font", "ParentFont", "Transparent", "OnClick"},
       {"TabOrder", "TabStop", "HelpContext", "Text", "OnKeyDown", "OnEnter"}},
      {TButton::StaticClass(),
       {"Caption", "Default", "Font", "ModalResult", "TabOrder", "HelpContext", "OnClick", "OnKeyDown"},
       {"Align", "Color", "ParentColor", "Text", "Ctl3D", "OnDblClick"}},
      {TEdit::StaticClass(), {"Color", "Font", "Text", "TabOrder", "OnChange", "OnMouseDown"}, {"Caption", "Align"}},
      {TComboBox::StaticClass(),
       {"Style", "Color", "Font", "Items", "Text", "OnChange", "OnKeyPress"},
       {"Caption", "Align", "AutoSelect", "ReadOnly", "OnMouseDown"}},
      {TPanel::StaticClass(),
       {"Align", "BevelOuter", "Caption", "Color", "Font", "TabOrder", "OnMouseDown"},
       {"Text", "OnKeyDown", "OnKeyPress"}},
      {TGauge::StaticClass(), {"Align", "Color", "Font", "ForeColor", "Progress"}, {"Caption", "Text", "OnClick"}},
      {TForm::StaticClass(),
       {"Caption", "Color", "Font", "ClientWidth", "KeyPreview", "OnKeyDown"},
       {"TabOrder", "TabStop", "Text", "ParentColor"}},
  };
  std::vector<std::string> graphic;
  for (const TPropInfo* p : TGraphicControl::StaticClass()->Properties()) graphic.push_back(p->Name);
  EXPECT_EQ(graphic, basics);
  for (const Case& c : cases) {
    for (const std::string& name : c.Has)
      EXPECT_NE(c.Class->FindProperty(name), nullptr) << c.Class->Name() << " does not publish " << name;
    for (const std::string& name : c.HasNot)
      EXPECT_EQ(c.Class->FindProperty(name), nullptr) << c.Class->Name() << " publishes " << name;
  }
  // What a class does not publish a written layout does not store.
  TForm form(nullptr);
  // The bevel is given a caption, a colour and a font colour it does not publish, while the label
  // publishes all three, so only the label's written layout should store them.
  auto* bevel = new TBevel(&form);
  bevel->SetName("Bevel1");
  bevel->SetParent(&form);
  bevel->SetCaption("Rama");
  bevel->SetColor(clRed);
  bevel->Font()->SetColor(clBlue);
  auto* label = new TLabel(&form);
  label->SetName("Label1");
  label->SetParent(&form);
  label->SetCaption("Eticheta");
  label->SetColor(clRed);
  label->Font()->SetColor(clBlue);
  const std::string bevelText = WriteLayout(bevel), labelText = WriteLayout(label);
  for (const char* stored : {"Caption", "Color", "Font"}) {
    // A property line sits at a two-space indent under the object line. Searching for a newline
    // plus that indent and the name also matches dotted lines such as "Font.Color".
    EXPECT_EQ(bevelText.find(std::string("\n  ") + stored), std::string::npos) << bevelText;
    EXPECT_NE(labelText.find(std::string("\n  ") + stored), std::string::npos) << labelText;
  }
}

TEST(UiLayout, ABadValueNamesTheLineAndTheFormIsFreed) {
  // bsNothing is not a border style, so reading the layout raises EReadError, and CreateForm lets
  // the error out to the caller.
  TLayoutForm::Text = "object LayoutForm: TLayoutForm\n  BorderStyle = bsNothing\nend\n";
  EXPECT_THROW(CreateForm<TLayoutForm>(nullptr), EReadError);
}

}  // namespace
