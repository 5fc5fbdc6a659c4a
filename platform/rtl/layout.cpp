/*
 * Reads and writes a text layout of objects and their properties. A Lexer that holds one token
 * ahead feeds a Parser, which builds a tree of TLayoutObject nodes. A Reader then walks that tree
 * against a live root: it creates children, sets properties through the class property tables and
 * binds events to the root's methods. It defers object references until every named child exists,
 * then calls Loaded on each object it read. Errors leave as LayoutError carrying a line and often
 * a dotted property path. The writer turns each object's StoredProperties back into the same text
 * form.
 */
#include "platform/rtl/layout.h"
#include "platform/rtl/sysutils.h"

#include <charconv>
#include <cmath>
#include <map>

#include "platform/base/ascii.h"
#include "platform/base/scopeguard.h"
#include "resources/resources.h"

namespace {

// ---------------------------------------------------------------------------
// Errors
// ---------------------------------------------------------------------------

// An error already worded with its line and property: passed on unchanged.
class LayoutError : public EReadError {
 public:
  using EReadError::EReadError;
};

// Syntax errors carry only a line; property errors also name a dotted path, as in
// Panel1.Font.Size.
[[noreturn]] void SyntaxError(int line, const std::string& what) {
  throw LayoutError("Error in layout at line " + std::to_string(line) + ": " + what);
}

[[noreturn]] void PropertyError(const std::string& path, int line, const std::string& what) {
  throw LayoutError("Error reading " + path + " at line " + std::to_string(line) + ": " + what);
}

using base::AsciiSameText;

// Upper-cased names are the keys of the Reader's names_ map, which makes name lookup
// case-insensitive.
std::string Upper(std::string_view s) { return base::AsciiUpperCase(s); }

// ---------------------------------------------------------------------------
// Lexer
// ---------------------------------------------------------------------------

struct LexError {
  // Thrown as a plain struct rather than an Exception, so the parser can decide whether it
  // surfaces as a syntax error or a property error.
  int line;
  std::string what;
};

[[noreturn]] void LexFail(int line, const std::string& what) { throw LexError{line, what}; }

// Integer covers both decimal and $-hex numbers; Hex is only the {...} binary data.
enum class Tok { End, Ident, String, Char, Integer, Float, Hex, Symbol };

struct Token {
  Tok kind = Tok::End;
  std::string text;   // Ident name, String piece, Symbol char, Hex digits
  int64_t integer = 0;
  double number = 0;
  int line = 1;
  // Lets the parser tell 'a'#13, which is one joined string, from 'a' #13, which is two separate
  // list values.
  bool spaced = false;  // blanks or a line break before the token
};

class Lexer {
 public:
  // The constructor reads the first token, and Next returns the held token while reading the
  // following one.
  explicit Lexer(std::string_view text) : s_(text) { Advance(); }
  const Token& Peek() const { return tok_; }
  Token Next() {
    Token t = tok_;
    Advance();
    return t;
  }

 private:
  void SkipBlanks() {
    for (;;) {
      while (pos_ < s_.size() && (s_[pos_] == ' ' || s_[pos_] == '\t' || s_[pos_] == '\r' || s_[pos_] == '\n')) {
        // Line breaks are counted here, so a token's line stays right across blank and comment
        // lines.
        if (s_[pos_] == '\n') ++line_;
        ++pos_;
      }
      // A // comment runs to the end of its line; the newline is left for the loop above to count.
      if (pos_ + 1 < s_.size() && s_[pos_] == '/' && s_[pos_ + 1] == '/') {
        while (pos_ < s_.size() && s_[pos_] != '\n') ++pos_;
        continue;
      }
      return;
    }
  }

  static bool IdentStart(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; }
  static bool IdentChar(char c) { return IdentStart(c) || (c >= '0' && c <= '9'); }
  static bool Digit(char c) { return c >= '0' && c <= '9'; }
  static bool HexDigit(char c) { return Digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

  void Advance() {
    size_t before = pos_;
    SkipBlanks();
    tok_ = Token{};
    tok_.line = line_;
    // spaced is true whenever SkipBlanks moved past anything, comments included.
    tok_.spaced = pos_ != before;
    if (pos_ >= s_.size()) return;
    char c = s_[pos_];
    if (IdentStart(c)) {
      size_t b = pos_;
      // A dot joins the identifier only when a letter or underscore follows it, so Font.Style is
      // one token. A trailing dot is left behind and then fails as an unexpected character.
      while (pos_ < s_.size() && (IdentChar(s_[pos_]) || (s_[pos_] == '.' && pos_ + 1 < s_.size() && IdentStart(s_[pos_ + 1]))))
        ++pos_;
      tok_.kind = Tok::Ident;
      tok_.text = std::string(s_.substr(b, pos_ - b));
      return;
    }
    if (c == '\'') {
      ++pos_;
      std::string text;
      for (;;) {
        // A string must close on its own line. A doubled quote inside gives one quote, so 'it''s'
        // reads as it's.
        if (pos_ >= s_.size() || s_[pos_] == '\n' || s_[pos_] == '\r') LexFail(line_, "unterminated string");
        if (s_[pos_] == '\'') {
          if (pos_ + 1 < s_.size() && s_[pos_ + 1] == '\'') {
            text.push_back('\'');
            pos_ += 2;
            continue;
          }
          ++pos_;
          break;
        }
        text.push_back(s_[pos_++]);
      }
      tok_.kind = Tok::String;
      tok_.text = std::move(text);
      return;
    }
    if (c == '#') {
      ++pos_;
      size_t b = pos_;
      uint32_t v = 0;
      while (pos_ < s_.size() && Digit(s_[pos_])) {
        v = v * 10 + static_cast<uint32_t>(s_[pos_] - '0');
        // The code point is checked while it grows, so a long digit run fails before uint32_t can
        // overflow. Surrogate values are refused because UTF-8 cannot encode them alone.
        if (v > 0x10FFFF) LexFail(line_, "character code out of range");
        ++pos_;
      }
      if (pos_ == b) LexFail(line_, "character code expected after #");
      if (v >= 0xD800 && v <= 0xDFFF) LexFail(line_, "character code out of range");
      tok_.kind = Tok::Char;
      AppendUtf8(tok_.text, v);
      return;
    }
    if (c == '$') {
      ++pos_;
      size_t b = pos_;
      uint64_t v = 0;
      while (pos_ < s_.size() && HexDigit(s_[pos_])) {
        char d = s_[pos_];
        // (d | 0x20) lowercases A to F, so $FF and $ff both give 255.
        unsigned dv = Digit(d) ? d - '0' : (d | 0x20) - 'a' + 10;
        // The check on the value before each shift refuses a seventeenth significant digit;
        // leading zeros still pass.
        if (v > (UINT64_MAX >> 4)) LexFail(line_, "number too large");
        v = (v << 4) | dv;
        ++pos_;
      }
      if (pos_ == b) LexFail(line_, "hexadecimal digits expected after $");
      tok_.kind = Tok::Integer;
      tok_.integer = static_cast<int64_t>(v);
      return;
    }
    if (Digit(c)) {
      size_t b = pos_;
      bool flt = false;
      while (pos_ < s_.size() && Digit(s_[pos_])) ++pos_;
      // A dot makes a float only when a digit follows, so 3. lexes as the integer 3 followed by a
      // dot.
      if (pos_ + 1 < s_.size() && s_[pos_] == '.' && Digit(s_[pos_ + 1])) {
        flt = true;
        ++pos_;
        while (pos_ < s_.size() && Digit(s_[pos_])) ++pos_;
      }
      // An exponent is taken only when digits follow it. A bare 2e is then rejected below, because
      // e is an identifier character.
      if (pos_ < s_.size() && (s_[pos_] == 'e' || s_[pos_] == 'E')) {
        size_t e = pos_ + 1;
        if (e < s_.size() && (s_[e] == '+' || s_[e] == '-')) ++e;
        if (e < s_.size() && Digit(s_[e])) {
          flt = true;
          pos_ = e;
          while (pos_ < s_.size() && Digit(s_[pos_])) ++pos_;
        }
      }
      // Digits that run into letters, as in 12px, are an error rather than two tokens.
      if (pos_ < s_.size() && IdentChar(s_[pos_])) LexFail(line_, "invalid number");
      std::string_view num = s_.substr(b, pos_ - b);
      if (flt) {
        double v = 0;
        auto r = std::from_chars(num.data(), num.data() + num.size(), v);
        if (r.ec != std::errc()) LexFail(line_, "invalid number");
        tok_.kind = Tok::Float;
        tok_.number = v;
      } else {
        int64_t v = 0;
        auto r = std::from_chars(num.data(), num.data() + num.size(), v);
        // Only the digits are parsed here; a leading minus is a separate Symbol token that the
        // parser applies.
        if (r.ec != std::errc()) LexFail(line_, "number too large");
        tok_.kind = Tok::Integer;
        tok_.integer = v;
      }
      return;
    }
    if (c == '{') {
      ++pos_;
      std::string hex;
      for (;;) {
        // Binary data may span lines. Blanks inside it are skipped while lines are counted, and an
        // unclosed block is reported at its opening line.
        if (pos_ >= s_.size()) LexFail(tok_.line, "unterminated binary data");
        char d = s_[pos_++];
        if (d == '}') break;
        if (d == '\n') ++line_;
        if (d == ' ' || d == '\t' || d == '\r' || d == '\n') continue;
        if (!HexDigit(d)) LexFail(line_, "invalid binary data");
        hex.push_back(d);
      }
      // Digits must pair into whole bytes: {ABC} fails, while {0ABC} gives two bytes.
      if (hex.size() % 2) LexFail(line_, "invalid binary data");
      tok_.kind = Tok::Hex;
      tok_.text = std::move(hex);
      return;
    }
    // Every symbol is one character; any other character outside the classes above is an error.
    if (std::string_view("=:[](),<>+-").find(c) != std::string_view::npos) {
      ++pos_;
      tok_.kind = Tok::Symbol;
      tok_.text = std::string(1, c);
      return;
    }
    LexFail(line_, std::string("unexpected character '") + c + "'");
  }

  std::string_view s_;
  size_t pos_ = 0;
  int line_ = 1;
  Token tok_;
};

// ---------------------------------------------------------------------------
// Parser
// ---------------------------------------------------------------------------

bool IsSymbol(const Token& t, char c) { return t.kind == Tok::Symbol && t.text[0] == c; }
// The keywords object, end and item match in any letter case.
bool IsWord(const Token& t, const char* w) { return t.kind == Tok::Ident && AsciiSameText(t.text, w); }

class Parser {
 public:
  explicit Parser(std::string_view text) : lex_(text) {}

  TLayoutObject Root() {
    try {
      TLayoutObject o = Object("");
      // A text holds exactly one root object; anything after its end is an error.
      if (lex_.Peek().kind != Tok::End) SyntaxError(lex_.Peek().line, "text after the last end");
      return o;
    } catch (const LexError& e) {
      // Lexer errors that Property did not turn into property errors become syntax errors at their
      // own line.
      SyntaxError(e.line, e.what);
    }
  }

 private:
  // Uses the path_ and line_ of the property being read, so a value error names that property and
  // its line rather than the failing token's.
  [[noreturn]] void ValueError(const std::string& what) {
    PropertyError(path_, line_, what);
  }

  TLayoutObject Object(const std::string& outer) {
    Token t = lex_.Next();
    if (!IsWord(t, "object")) SyntaxError(t.line, "'object' expected");
    TLayoutObject o;
    o.Line = t.line;
    Token a = lex_.Next();
    // Object names and class names must be plain identifiers without dots.
    if (a.kind != Tok::Ident || a.text.find('.') != std::string::npos) SyntaxError(a.line, "object name expected");
    if (IsSymbol(lex_.Peek(), ':')) {
      lex_.Next();
      Token c = lex_.Next();
      if (c.kind != Tok::Ident || c.text.find('.') != std::string::npos) SyntaxError(c.line, "class name expected");
      o.Name = a.text;
      o.ClassName = c.text;
    } else {
      o.ClassName = a.text;
    }
    // An unnamed object uses the enclosing path in its error messages; only an unnamed root falls
    // back to its class name.
    std::string self = o.Name.empty() ? (outer.empty() ? o.ClassName : outer) : o.Name;
    for (;;) {
      const Token& p = lex_.Peek();
      if (p.kind == Tok::End) SyntaxError(p.line, "'end' expected for object " + self);
      if (IsWord(p, "end")) {
        lex_.Next();
        break;
      }
      if (IsWord(p, "object")) {
        o.Children.push_back(Object(self));
        continue;
      }
      // Anything that is neither end nor object is read as a property of this object.
      o.Properties.push_back(Property(self));
    }
    return o;
  }

  TLayoutProperty Property(const std::string& owner) {
    Token n = lex_.Next();
    if (n.kind != Tok::Ident) SyntaxError(n.line, "property name expected");
    TLayoutProperty p;
    p.Name = n.text;
    p.Line = n.line;
    // path_ and line_ are saved and restored because collection items read nested properties under
    // their own paths.
    std::string saved_path = path_;
    int saved_line = line_;
    path_ = owner + "." + n.text;
    line_ = n.line;
    try {
      if (!IsSymbol(lex_.Peek(), '=')) ValueError("'=' expected");
      lex_.Next();
      p.Value = Value();
    } catch (const LexError& e) {
      // A bad token on the property's own line is an error of its value.
      if (e.line == n.line) PropertyError(path_, e.line, e.what);
      // A lexer error on another line propagates, and Root reports it as a syntax error.
      throw;
    }
    path_ = saved_path;
    line_ = saved_line;
    return p;
  }

  TLayoutValue Value() {
    const Token& t = lex_.Peek();
    TLayoutValue v;
    v.Line = t.line;
    // An identifier value stands on the property's line; a string or number may follow on the next.
    if (t.kind == Tok::End || (t.kind == Tok::Ident && t.line != line_)) ValueError("value expected");
    if (t.kind == Tok::String || t.kind == Tok::Char) {
      v.Kind = TLayoutKind::String;
      v.Text = lex_.Next().text;
      for (;;) {
        // 'a'#13'b' joins; pieces apart (in a list) are separate values.
        while ((lex_.Peek().kind == Tok::String || lex_.Peek().kind == Tok::Char) && !lex_.Peek().spaced)
          v.Text += lex_.Next().text;
        // A '+' then joins further pieces, even across lines: 'ab' + 'cd' gives abcd.
        if (!IsSymbol(lex_.Peek(), '+')) break;
        lex_.Next();
        if (lex_.Peek().kind != Tok::String && lex_.Peek().kind != Tok::Char) ValueError("string expected after +");
        v.Text += lex_.Next().text;
      }
      return v;
    }
    // A minus applies only to a number literal: -$10 gives -16, and -2.5 gives a Float.
    if (IsSymbol(t, '-')) {
      lex_.Next();
      Token n = lex_.Next();
      if (n.kind == Tok::Integer) {
        v.Kind = TLayoutKind::Integer;
        v.Integer = -n.integer;
      } else if (n.kind == Tok::Float) {
        v.Kind = TLayoutKind::Float;
        v.Float = -n.number;
      } else {
        ValueError("number expected after -");
      }
      return v;
    }
    if (t.kind == Tok::Integer) {
      v.Kind = TLayoutKind::Integer;
      v.Integer = lex_.Next().integer;
      return v;
    }
    if (t.kind == Tok::Float) {
      v.Kind = TLayoutKind::Float;
      v.Float = lex_.Next().number;
      return v;
    }
    if (t.kind == Tok::Ident) {
      v.Kind = TLayoutKind::Ident;
      v.Text = lex_.Next().text;
      return v;
    }
    if (t.kind == Tok::Hex) {
      v.Kind = TLayoutKind::Binary;
      std::string hex = lex_.Next().text;
      // Each pair of hex digits becomes one byte: {0A41} gives the bytes 10 and 65.
      for (size_t i = 0; i + 1 < hex.size(); i += 2)
        v.Text.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
      return v;
    }
    // A set holds plain identifiers separated by commas; [] gives an empty set.
    if (IsSymbol(t, '[')) {
      lex_.Next();
      v.Kind = TLayoutKind::Set;
      if (IsSymbol(lex_.Peek(), ']')) {
        lex_.Next();
        return v;
      }
      for (;;) {
        Token e = lex_.Next();
        if (e.kind != Tok::Ident || e.text.find('.') != std::string::npos) ValueError("set element expected");
        v.Names.push_back(e.text);
        Token s = lex_.Next();
        if (IsSymbol(s, ']')) break;
        if (!IsSymbol(s, ',')) ValueError("',' or ']' expected");
      }
      return v;
    }
    // Commas in a list are optional and skipped, so ('a' 'b') and ('a', 'b') both give two values.
    // Elements may be any value, nested lists included.
    if (IsSymbol(t, '(')) {
      lex_.Next();
      v.Kind = TLayoutKind::List;
      for (;;) {
        if (IsSymbol(lex_.Peek(), ')')) {
          lex_.Next();
          break;
        }
        if (lex_.Peek().kind == Tok::End) ValueError("')' expected");
        if (IsSymbol(lex_.Peek(), ',')) {
          lex_.Next();
          continue;
        }
        v.List.push_back(Value());
      }
      return v;
    }
    if (IsSymbol(t, '<')) {
      lex_.Next();
      v.Kind = TLayoutKind::Collection;
      std::string saved = path_;
      for (;;) {
        const Token& p = lex_.Peek();
        if (IsSymbol(p, '>')) {
          lex_.Next();
          break;
        }
        if (!IsWord(p, "item")) ValueError("'item' or '>' expected");
        TLayoutItem item;
        item.Line = lex_.Next().line;
        // Each item reads its properties under the path Prop[i], so an error in the second item's
        // Width is reported as Grid.Columns[1].Width.
        std::string owner = saved + "[" + std::to_string(v.Items.size()) + "]";
        for (;;) {
          const Token& q = lex_.Peek();
          if (q.kind == Tok::End) ValueError("'end' expected for item");
          if (IsWord(q, "end")) {
            lex_.Next();
            break;
          }
          item.Properties.push_back(Property(owner));
        }
        v.Items.push_back(std::move(item));
      }
      return v;
    }
    ValueError("invalid value '" + t.text + "'");
  }

  Lexer lex_;
  std::string path_;
  int line_ = 0;
};

// ---------------------------------------------------------------------------
// Reader
// ---------------------------------------------------------------------------

class Reader {
 public:
  explicit Reader(TPersistent* root) : root_(root) {}

  // The whole tree is read before ResolveReferences, so a reference may name an object that
  // appears later in the text. Loaded runs last, in the order the objects were begun.
  void Read(const TLayoutObject& node) {
    try {
      root_->LayoutSetName(node.Name);
    } catch (const LayoutError&) {
      throw;
    } catch (const Exception& e) {
      PropertyError(PathOf(node), node.Line, e.Message);
    }
    root_name_ = node.Name;
    ReadObject(root_, node, PathOf(node));
    ResolveReferences();
    for (TPersistent* o : loaded_) o->Loaded();
  }

 private:
  static std::string PathOf(const TLayoutObject& node) { return node.Name.empty() ? node.ClassName : node.Name; }

  void ReadObject(TPersistent* obj, const TLayoutObject& node, const std::string& path) {
    // LayoutBeginRead comes before any property and LayoutEndRead after all children, so each
    // object's read brackets its whole subtree.
    obj->LayoutBeginRead();
    // Every object read, the root included, is queued here for Loaded.
    loaded_.push_back(obj);
    for (const auto& p : node.Properties) Apply(obj, p, path);
    for (const auto& child : node.Children) {
      std::string cpath = PathOf(child);
      TClass cls = GetClass(child.ClassName);
      // An unknown class name stops the read at the child's line.
      if (!cls) PropertyError(cpath, child.Line, "Class " + child.ClassName + " not found");
      TPersistent* c = nullptr;
      try {
        // The parent object decides how a child is created, and a null result is an error.
        c = obj->LayoutCreateChild(cls, child.Name, root_);
      } catch (const LayoutError&) {
        throw;
      } catch (const Exception& e) {
        PropertyError(cpath, child.Line, e.Message);
      }
      if (!c) PropertyError(cpath, child.Line, "Cannot create a " + cls->Name());
      if (!child.Name.empty()) {
        // A named child is recorded for reference lookup. When the root's class declares a field
        // of the same name, the child is also stored there, and a field whose type does not fit
        // the child is an error.
        names_[Upper(child.Name)] = c;
        if (const TFieldInfo* f = root_->ClassType()->FindField(child.Name))
          if (!f->Set(root_, c))
            PropertyError(cpath, child.Line, "Field " + f->Name + " does not hold a " + cls->Name());
      }
      // The child's own properties are applied only after its field is set and its name is
      // recorded.
      ReadObject(c, child, cpath);
    }
    obj->LayoutEndRead();
  }

  void Apply(TObject* inst, const TLayoutProperty& p, const std::string& owner) {
    std::string path = owner + "." + p.Name;
    try {
      ApplyUnchecked(inst, p, path);
    } catch (const LayoutError&) {
      throw;
    } catch (const Exception& e) {
      PropertyError(path, p.Line, e.Message);
    }
  }

  void ApplyUnchecked(TObject* inst, const TLayoutProperty& p, const std::string& path) {
    // Walk the dotted name through the sub-objects.
    std::string_view name = p.Name;
    TObject* cur = inst;
    for (;;) {
      auto dot = name.find('.');
      std::string_view part = name.substr(0, dot);
      // For Font.Size, Font is found on inst; it must be an object property with a non-nil value,
      // and Size is then looked up on that object.
      const TPropInfo* info = cur->ClassType()->FindProperty(part);
      if (!info) PropertyError(path, p.Line, "Property " + std::string(part) + " does not exist");
      if (dot == std::string_view::npos) return Set(cur, *info, p, path);
      if (info->Kind != TPropKind::Object) PropertyError(path, p.Line, "Property " + std::string(part) + " has no sub-properties");
      TPersistent* sub = info->GetObject(cur);
      if (!sub) PropertyError(path, p.Line, "Property " + std::string(part) + " is nil");
      cur = sub;
      name = name.substr(dot + 1);
    }
  }

  void Set(TObject* inst, const TPropInfo& info, const TLayoutProperty& p, const std::string& path) {
    const TLayoutValue& v = p.Value;
    switch (info.Kind) {
      case TPropKind::Value:
        if (!info.Set) PropertyError(path, p.Line, "Property " + info.Name + " is read-only");
        // A Value property's setter receives the parsed TLayoutValue as it stands.
        info.Set(inst, v);
        return;
      case TPropKind::Object: {
        TPersistent* sub = info.GetObject(inst);
        // An object property accepts a collection <...> or a string list (...). The object itself
        // is kept, and only its contents are replaced.
        if (v.Kind == TLayoutKind::Collection) {
          auto* coll = dynamic_cast<TCollection*>(sub);
          if (!coll) PropertyError(path, p.Line, "Invalid property value");
          ReadCollection(coll, v, path);
          return;
        }
        if (v.Kind == TLayoutKind::List) {
          auto* strings = dynamic_cast<TStrings*>(sub);
          if (!strings) PropertyError(path, p.Line, "Invalid property value");
          InUpdate(strings, [&] {
            strings->Clear();
            // Each list element is added through AsString.
            for (const auto& e : v.List) strings->Add(e.AsString());
          });
          return;
        }
        PropertyError(path, p.Line, "Invalid property value");
      }
      case TPropKind::Event: {
        if (v.Kind != TLayoutKind::Ident) PropertyError(path, p.Line, "Invalid property value");
        // Handlers are looked up only among the root's methods and bound to the root, whichever
        // object holds the event.
        const TMethodInfo* m = root_->ClassType()->FindMethod(v.Text);
        if (!m) PropertyError(path, p.Line, "Method " + v.Text + " not found in " + root_->ClassName());
        if (!info.SetEvent(inst, m->Bind(root_)))
          PropertyError(path, p.Line, "Method " + v.Text + " does not fit event " + info.Name);
        return;
      }
      case TPropKind::Reference:
        if (v.Kind != TLayoutKind::Ident) PropertyError(path, p.Line, "Invalid property value");
        // References are stored as fixups and set only once the whole tree is read.
        fixups_.push_back(Fixup{inst, &info, v.Text, p.Line, path});
        return;
    }
  }

  void ReadCollection(TCollection* coll, const TLayoutValue& v, const std::string& path) {
    InUpdate(coll, [&] {
      // The collection is cleared first, so the layout replaces its items rather than appending to
      // them.
      coll->Clear();
      for (size_t i = 0; i < v.Items.size(); ++i) {
        TCollectionItem* item = coll->Add();
        std::string ipath = path + "[" + std::to_string(i) + "]";
        for (const auto& p : v.Items[i].Properties) Apply(item, p, ipath);
      }
    });
  }

  void ResolveReferences() {
    for (const auto& f : fixups_) {
      TObject* target = nullptr;
      // nil sets a null reference. Otherwise lookup tries the names read in this layout, then the
      // root's LayoutFindObject, then the root's own name.
      if (!AsciiSameText(f.target, "nil")) {
        auto it = names_.find(Upper(f.target));
        if (it != names_.end()) target = it->second;
        if (!target) target = root_->LayoutFindObject(f.target);
        if (!target && !root_name_.empty() && AsciiSameText(f.target, root_name_)) target = root_;
        if (!target) PropertyError(f.path, f.line, "Object " + f.target + " not found");
      }
      bool ok;
      try {
        ok = f.prop->SetReference(f.instance, target);
      } catch (const Exception& e) {
        PropertyError(f.path, f.line, e.Message);
      }
      // A false result from SetReference is reported as an invalid value.
      if (!ok) PropertyError(f.path, f.line, "Invalid property value");
    }
  }

  struct Fixup {
    TObject* instance;
    const TPropInfo* prop;
    std::string target;
    int line;
    std::string path;
  };

  TPersistent* root_;
  std::string root_name_;
  std::vector<TPersistent*> loaded_;
  std::map<std::string, TPersistent*> names_;
  std::vector<Fixup> fixups_;
};

// ---------------------------------------------------------------------------
// Writer
// ---------------------------------------------------------------------------

void StoredInto(TObject* obj, const std::string& prefix, std::vector<TLayoutProperty>& out) {
  // Walks the class's properties in table order. A property that has IsStored is written when that
  // returns true; one without it is skipped only when its value equals its Default.
  for (const TPropInfo* p : obj->ClassType()->Properties()) {
    if (p->IsStored && !p->IsStored(obj)) continue;
    std::string name = prefix + p->Name;
    switch (p->Kind) {
      case TPropKind::Value: {
        if (!p->Get) break;
        std::optional<TLayoutValue> v = p->Get(obj);
        if (!v) break;
        if (!p->IsStored && p->Default && *v == *p->Default) break;
        out.push_back(TLayoutProperty{name, std::move(*v), 0});
        break;
      }
      case TPropKind::Object: {
        TPersistent* sub = p->GetObject(obj);
        if (!sub) break;
        // A collection is always written, even an empty one as <>. A string list is written only
        // when it has lines, and any other object adds its properties under a dotted prefix, as in
        // Font.Size.
        if (auto* coll = dynamic_cast<TCollection*>(sub)) {
          TLayoutValue v;
          v.Kind = TLayoutKind::Collection;
          for (int i = 0; i < coll->Count(); ++i) {
            TLayoutItem item;
            // Item properties get no prefix, since each item sits inside its own item ... end.
            StoredInto(coll->Items(i), "", item.Properties);
            v.Items.push_back(std::move(item));
          }
          out.push_back(TLayoutProperty{name, std::move(v), 0});
        } else if (auto* strings = dynamic_cast<TStrings*>(sub)) {
          if (strings->Count() == 0) break;
          TLayoutValue v;
          v.Kind = TLayoutKind::List;
          for (int i = 0; i < strings->Count(); ++i) v.List.push_back(TLayoutValue::Str(strings->Strings(i)));
          out.push_back(TLayoutProperty{name, std::move(v), 0});
        } else {
          StoredInto(sub, name + ".", out);
        }
        break;
      }
      case TPropKind::Reference: {
        if (!p->GetReference) break;
        TObject* t = p->GetReference(obj);
        if (!t) break;
        auto* pt = dynamic_cast<TPersistent*>(t);
        // A reference is written by the target's layout name. A target without one, or one that is
        // not a TPersistent, is left out.
        std::string tn = pt ? pt->LayoutName() : std::string();
        if (!tn.empty()) out.push_back(TLayoutProperty{name, TLayoutValue::Ident(tn), 0});
        break;
      }
      case TPropKind::Event:
        break;  // handlers are not named at run time
    }
  }
}

// Control characters go out as #n and everything else in quoted runs, so a, newline, b gives
// 'a'#10'b', which the lexer joins back into one string.
std::string QuoteString(const std::string& s) {
  if (s.empty()) return "''";
  std::string out;
  bool open = false;
  for (char c : s) {
    unsigned char u = static_cast<unsigned char>(c);
    if (u < 32) {
      if (open) out.push_back('\'');
      open = false;
      out += "#" + std::to_string(u);
    } else {
      if (!open) out.push_back('\'');
      open = true;
      if (c == '\'') out += "''";
      else out.push_back(c);
    }
  }
  if (open) out.push_back('\'');
  return out;
}

// Declared ahead because collection values and property lists call each other.
std::string ValueText(const TLayoutValue& v, const std::string& indent);

void WriteProps(const std::vector<TLayoutProperty>& props, const std::string& indent, std::string& out) {
  for (const auto& p : props) out += indent + p.Name + " = " + ValueText(p.Value, indent) + "\n";
}

std::string ValueText(const TLayoutValue& v, const std::string& indent) {
  switch (v.Kind) {
    case TLayoutKind::Ident:
      return v.Text;
    case TLayoutKind::String:
      return QuoteString(v.Text);
    case TLayoutKind::Integer:
      return std::to_string(v.Integer);
    case TLayoutKind::Float: {
      char buf[64];
      auto r = std::to_chars(buf, buf + sizeof buf, v.Float);
      std::string s(buf, r.ptr);
      // to_chars prints a whole float such as 2.0 as 2, so .0 is appended to make it read back as
      // a float. Infinite and NaN values get no suffix.
      if (s.find_first_of(".e") == std::string::npos && std::isfinite(v.Float)) s += ".0";
      return s;
    }
    case TLayoutKind::Set: {
      std::string s = "[";
      for (size_t i = 0; i < v.Names.size(); ++i) s += (i ? ", " : "") + v.Names[i];
      return s + "]";
    }
    case TLayoutKind::List: {
      std::string s = "(";
      // List elements are separated only by spaces, and the lexer's spaced flag then keeps
      // adjacent strings apart as separate values.
      for (size_t i = 0; i < v.List.size(); ++i) s += (i ? " " : "") + ValueText(v.List[i], indent);
      return s + ")";
    }
    case TLayoutKind::Collection: {
      std::string s = "<";
      for (const auto& item : v.Items) {
        // Each item starts on its own line, indented two past the property, with its properties
        // indented two more.
        s += "\n" + indent + "  item\n";
        WriteProps(item.Properties, indent + "    ", s);
        s += indent + "  end";
      }
      return s + ">";
    }
    case TLayoutKind::Binary: {
      static const char* hex = "0123456789ABCDEF";
      std::string s = "{";
      for (char c : v.Text) {
        unsigned char u = static_cast<unsigned char>(c);
        // Two upper-case hex digits per byte, the form the lexer's {...} reads back.
        s.push_back(hex[u >> 4]);
        s.push_back(hex[u & 15]);
      }
      return s + "}";
    }
  }
  return {};
}

void WriteObject(TPersistent* obj, TPersistent* root, const std::string& indent, std::string& out) {
  std::string name = obj->LayoutName();
  // An unnamed object is written as object ClassName, which the parser reads back as a class with
  // no name.
  out += indent + "object " + (name.empty() ? "" : name + ": ") + obj->ClassName() + "\n";
  WriteProps(StoredProperties(obj), indent + "  ", out);
  // Each object decides which children it yields and in what order; each child is written nested
  // two spaces deeper.
  obj->LayoutGetChildren([&](TPersistent* child) { WriteObject(child, root, indent + "  ", out); }, root);
  out += indent + "end\n";
}

}  // namespace

TLayoutObject ParseLayout(std::string_view Text) {
  try {
    return Parser(Text).Root();
  } catch (const LexError& e) {
    SyntaxError(e.line, e.what);
  }
}

void ReadLayout(TPersistent* Root, std::string_view Text) {
  TLayoutObject node = ParseLayout(Text);
  bool fits = false;
  // The layout fits when its class name matches the root's class or any ancestor, in any letter
  // case.
  for (TClass c = Root->ClassType(); c; c = c->Parent())
    if (AsciiSameText(c->Name(), node.ClassName)) fits = true;
  if (!fits) SyntaxError(node.Line, "the layout is of a " + node.ClassName + ", not of a " + Root->ClassName());
  Reader(Root).Read(node);
}

void ReadLayoutResource(TPersistent* Root, std::string_view ResName) {
  std::string_view text = FindResource(ResName);
  // An empty resource text counts as not found.
  if (text.empty()) throw EResNotFound("Resource " + std::string(ResName) + " not found");
  ReadLayout(Root, text);
}

TPersistent* CreateFromLayout(std::string_view Text, TObject* CreateArg) {
  TLayoutObject node = ParseLayout(Text);
  TClass cls = GetClass(node.ClassName);
  if (!cls) SyntaxError(node.Line, "Class " + node.ClassName + " not found");
  TObject* made = cls->Create(CreateArg);
  auto* root = dynamic_cast<TPersistent*>(made);
  if (!root) {
    delete made;
    SyntaxError(node.Line, "Cannot create a " + cls->Name());
  }
  // If reading throws, the new root is deleted; on success the caller owns it.
  base::ScopeFail freeOnError([root] { delete root; });
  Reader(root).Read(node);
  return root;
}

std::vector<TLayoutProperty> StoredProperties(TPersistent* Instance) {
  std::vector<TLayoutProperty> out;
  StoredInto(Instance, "", out);
  return out;
}

std::string WriteLayout(TPersistent* Root) {
  std::string out;
  WriteObject(Root, Root, "", out);
  return out;
}
