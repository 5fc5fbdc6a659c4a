#pragma once
// The properties the class library declares on every control (TControl)
// and every windowed control (TWinControl) without publishing them there:
// each control class publishes those the class library publishes for it,
// by name and in its own order, as a Pascal class redeclares an inherited
// property in its published section. TControl itself publishes only Left,
// Top, Width, Height, Cursor and Hint, TWinControl adds HelpContext.
//
//   void TLabel::Publish(TClassBuilder<TLabel>& c) {
//     PublishControlProperties(c, {"Align", "Caption", "Color", "Enabled", "Font"});
//   }
//
// A name that is none of them (or a windowed one on a windowless class)
// raises std::logic_error when the class's information is first made.
#include <initializer_list>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>

#include "platform/ui/controls.h"
#include "platform/ui/graphics.h"

namespace ui_detail {

template <class C>
bool PublishWindowProperty(TClassBuilder<C>& c, std::string_view Name) {
  if (Name == "TabOrder") {
    c.Integer("TabOrder", &TWinControl::TabOrder, &TWinControl::SetTabOrder).Stored([](const C&) { return true; });
  } else if (Name == "TabStop") {
    c.Boolean("TabStop", &TWinControl::TabStop, &TWinControl::SetTabStop).Default(false);
  } else if (Name == "Ctl3D") {
    c.Boolean("Ctl3D", &TWinControl::Ctl3D, &TWinControl::SetCtl3D).Default(true);
  } else if (Name == "ParentCtl3D") {
    c.Custom("ParentCtl3D", [](C&, const TLayoutValue& v) { (void)v.AsBoolean(); });
  } else if (Name == "OnEnter") {
    c.Event("OnEnter", static_cast<TNotifyEvent C::*>(&TWinControl::OnEnter));
  } else if (Name == "OnExit") {
    c.Event("OnExit", static_cast<TNotifyEvent C::*>(&TWinControl::OnExit));
  } else if (Name == "OnKeyDown") {
    c.Event("OnKeyDown", static_cast<TKeyEvent C::*>(&TWinControl::OnKeyDown));
  } else if (Name == "OnKeyPress") {
    c.Event("OnKeyPress", static_cast<TKeyPressEvent C::*>(&TWinControl::OnKeyPress));
  } else if (Name == "OnKeyUp") {
    c.Event("OnKeyUp", static_cast<TKeyEvent C::*>(&TWinControl::OnKeyUp));
  } else {
    return false;
  }
  return true;
}

}  // namespace ui_detail

template <class C>
void PublishControlProperties(TClassBuilder<C>& c, std::initializer_list<std::string_view> Names) {
  static_assert(std::is_base_of_v<TControl, C>);
  for (std::string_view n : Names) {
    if (n == "Align") {
      c.template Enum<TAlign>("Align", &TControl::Align, &TControl::SetAlign, kAlignNames).Default("alNone");
    } else if (n == "Caption") {
      c.String("Caption", &TControl::Caption, &TControl::SetCaption);
    } else if (n == "Color") {
      c.IntIdent("Color", &TControl::Color, &TControl::SetColor, ColorPropertyIdent, ColorPropertyName)
          .Stored([](const C& x) { return !x.ParentColor(); });
    } else if (n == "Enabled") {
      c.Boolean("Enabled", &TControl::Enabled, &TControl::SetEnabled).Default(true);
    } else if (n == "Font") {
      c.Object("Font", [](C& x) { return x.Font(); }).Stored([](const C& x) { return !x.ParentFont(); });
    } else if (n == "ParentColor") {
      c.Boolean("ParentColor", &TControl::ParentColor, &TControl::SetParentColor).Default(true);
    } else if (n == "ParentFont") {
      c.Boolean("ParentFont", &TControl::ParentFont, &TControl::SetParentFont).Default(true);
    } else if (n == "Visible") {
      c.Boolean("Visible", &TControl::Visible, &TControl::SetVisible).Default(true);
    } else if (n == "OnClick") {
      c.Event("OnClick", static_cast<TNotifyEvent C::*>(&TControl::OnClick));
    } else if (n == "OnDblClick") {
      c.Event("OnDblClick", static_cast<TNotifyEvent C::*>(&TControl::OnDblClick));
    } else if (n == "OnMouseDown") {
      c.Event("OnMouseDown", static_cast<TMouseEvent C::*>(&TControl::OnMouseDown));
    } else if (n == "OnMouseMove") {
      c.Event("OnMouseMove", static_cast<TMouseMoveEvent C::*>(&TControl::OnMouseMove));
    } else if (n == "OnMouseUp") {
      c.Event("OnMouseUp", static_cast<TMouseEvent C::*>(&TControl::OnMouseUp));
    } else {
      bool windowed = false;
      if constexpr (std::is_base_of_v<TWinControl, C>) windowed = ui_detail::PublishWindowProperty(c, n);
      if (!windowed) throw std::logic_error("no control property " + std::string(n) + " to publish");
    }
  }
}
