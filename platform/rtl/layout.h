#pragma once
// Form layouts: a small text format for objects, their published
// properties and their nested objects, read onto live objects through the
// published-property tables of platform/rtl/classes.h (and written back).
//
// The format
// ----------
//   object Form1: TForm1                 // the root: its name and class
//     Left = 192                         // Name = value, one per line
//     Caption = 'Conversie date'         // strings in single quotes, '' for a quote
//     Hint = 'first line'#13'second' +   // #n is the character of code n; adjacent
//       ' and more'                      //   pieces join, + joins across lines
//     Color = clBtnFace                  // identifiers: enumerations, colour names,
//     Visible = False                    //   True/False, method and object names
//     Tag = -5                           // integers, $1F hexadecimal
//     Scale = 1.25                       // numbers with '.' (never the locale's separator)
//     Font.Name = 'MS Sans Serif'        // dotted names reach sub-objects' properties
//     Font.Style = [fsBold, fsItalic]    // sets; [] is the empty set
//     Items = ('unu' 'doi')              // lists: a string list's lines
//     Data = {0A1B2C}                    // binary bytes in hexadecimal (may span lines)
//     OnClick = Form1Click               // an event: a published method of the root
//     ActiveControl = Button1            // a reference: another object, by name
//     Coloanele = <                      // a collection: one `item ... end` per item
//       item
//         FieldName = 'Cod'
//         Title.Caption = 'Codul'
//       end>
//     object Button1: TNiceButton        // a nested object, created by its class name
//       Left = 8                         //   (the class must be registered)
//     end
//   end
// Lines starting with // are comments. Names and identifiers are
// case-insensitive; properties apply in the order they are written.
//
// Reading
// -------
// 1. The root: ReadLayout reads onto an existing root (a form reading its own
//    resource in its constructor); the header's class must be the root's
//    class or one of its base classes. CreateFromLayout makes the root from
//    the registered class the header names. The root gets LayoutSetName.
// 2. Every object read (root, then nested objects in the order met) gets
//    LayoutBeginRead before its first property. A nested object is made by
//    the enclosing object's LayoutCreateChild(Class, Name, Root); if the
//    root publishes a field of that name (TClassBuilder::Field), the field
//    is set to it.
// 3. Each property line is applied at once, in order: value properties
//    through their setter; Object properties through the sub-object
//    (a collection value first Clear()s the collection inside
//    BeginUpdate/EndUpdate and Add()s one item per `item`; a list value
//    Clear()s a TStrings and Add()s each string); events are bound to the
//    root's published method of that name.
// 4. After an object's properties and nested objects: LayoutEndRead.
// 5. After the whole layout: references are resolved by name (objects this
//    layout created, else the root's LayoutFindObject, the root itself by
//    its name), then Loaded() runs on every object read, in reading order.
//
// Errors raise EReadError whose message names the line and, when there is
// one, the property: "Error reading Button1.Font.Height at line 12:
// Invalid property value"; a syntax error outside a property reads
// "Error in layout at line 7: ...". An exception raised by a setter is
// reported the same way, its message after the colon.
#include <string>
#include <string_view>
#include <vector>

#include "platform/rtl/classes.h"

// The parsed form of one `object Name: Class ... end`.
struct TLayoutObject {
  std::string Name;
  std::string ClassName;
  int Line = 0;
  std::vector<TLayoutProperty> Properties;  // in stored order
  std::vector<TLayoutObject> Children;      // nested objects, in stored order
};

// Parses layout text; raises EReadError naming the line on malformed text.
TLayoutObject ParseLayout(std::string_view Text);

// Reads Text onto the existing Root (see above).
void ReadLayout(TPersistent* Root, std::string_view Text);

// Reads the layout compiled in as resource ResName (FindResource) onto Root;
// raises EResNotFound "Resource %s not found" when there is none.
void ReadLayoutResource(TPersistent* Root, std::string_view ResName);

// Creates the root from the registered class the layout names, constructed
// with CreateArg (a component's owner), then reads the layout onto it.
// On failure the new root is freed and the error propagates.
TPersistent* CreateFromLayout(std::string_view Text, TObject* CreateArg = nullptr);

// Writes Root as layout text: its stored properties in declaration order
// (a property is stored when its IsStored predicate holds, or, without one,
// when it differs from its Default), then its LayoutGetChildren.
std::string WriteLayout(TPersistent* Root);

// Writes only the stored properties of Instance, one `Name = value` line each,
// sub-objects as dotted names (used for collection items and by tests).
std::vector<TLayoutProperty> StoredProperties(TPersistent* Instance);

class EResNotFound : public Exception {
 public:
  using Exception::Exception;
};
