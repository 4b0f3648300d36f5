// Regular expressions: the RegExp class and the String methods that take one
// (match, replace, search, split). Patterns run in the system's PCRE2 through
// QRegularExpression, whose syntax is close to the language's; its match limits
// bound each match, and every match found is charged to the script's budget.
// Positions are counted in UTF-16 units, as the language counts them.
#include <QRegularExpression>
#include <QString>
#include <cmath>
#include <functional>
#include <string_view>

#include "swf/as3/runtime.h"
#include "swf/player.h"

namespace fw::swf::as3 {

using namespace std::string_view_literals;

namespace {

// Instructions one match costs, so that a loop of matches over a long text
// spends the script's budget like the loop of instructions it stands for.
constexpr int64_t kMatchCost = 50;
constexpr size_t kMaxPattern = 4096;

}  // namespace

// Also true for script classes derived from RegExp, because NewClass copies the super's builtin
// kind.
bool Runtime::IsRegExp(const Value& v) {
  return v.type == Value::Obj && v.o->cls && v.o->cls->builtin == Builtin::RegExp;
}

// If the argument is a RegExp, its source and its current flag properties are copied. Otherwise
// the argument is the pattern, with undefined giving an empty source. A flag is on if its letter
// appears anywhere in the flags string, and unknown or repeated letters change nothing, so "gig"
// turns on global and ignoreCase.
void Runtime::InitRegExp(Object* self, std::vector<Value>& args) {
  std::string source, flags;
  if (!args.empty() && IsRegExp(args[0])) {
    source = ToString(GetProperty(args[0], "source"));
    for (auto [flag, prop] : {std::pair{'g', "global"}, {'i', "ignoreCase"}, {'m', "multiline"}, {'s', "dotall"},
                              {'x', "extended"}})
      if (ToBoolean(GetProperty(args[0], prop))) flags.push_back(flag);
  } else {
    source = args.empty() || args[0].type == Value::Undef ? std::string() : ToString(args[0]);
    flags = args.size() > 1 && args[1].type != Value::Undef ? ToString(args[1]) : std::string();
  }
  // Each property costs 64 heap bytes, so construction can abort on a full heap.
  auto set = [&](const char* k, Value v) {
    Charge(64);
    self->props[k] = std::move(v);
  };
  set("source", Str(source));
  set("global", Value::Boolean(flags.find('g') != std::string::npos));
  set("ignoreCase", Value::Boolean(flags.find('i') != std::string::npos));
  set("multiline", Value::Boolean(flags.find('m') != std::string::npos));
  set("dotall", Value::Boolean(flags.find('s') != std::string::npos));
  set("extended", Value::Boolean(flags.find('x') != std::string::npos));
  set("lastIndex", Value::Number(0));
}

// Runs `re` on `text` from UTF-16 position `from`: the match, or one that has no match.
static QRegularExpressionMatch MatchAt(const QRegularExpression& re, const QString& text, qsizetype from) {
  // A negative position, one past the end or an invalid pattern gives a default match whose
  // hasMatch is false.
  if (!re.isValid() || from < 0 || from > text.size()) return {};
  return re.match(text, from);
}

// The properties are read on every call, so flags that script changes after construction take
// effect. *global, when given, receives the global flag.
QRegularExpression Runtime::CompileRegExp(const Value& re, bool* global) {
  const std::string source = ToString(GetProperty(re, "source"));
  QRegularExpression::PatternOptions opts = QRegularExpression::NoPatternOption;
  if (ToBoolean(GetProperty(re, "ignoreCase"))) opts |= QRegularExpression::CaseInsensitiveOption;
  if (ToBoolean(GetProperty(re, "multiline"))) opts |= QRegularExpression::MultilineOption;
  if (ToBoolean(GetProperty(re, "dotall"))) opts |= QRegularExpression::DotMatchesEverythingOption;
  if (ToBoolean(GetProperty(re, "extended"))) opts |= QRegularExpression::ExtendedPatternSyntaxOption;
  if (global) *global = ToBoolean(GetProperty(re, "global"));
  // A pattern too long to be a movie's own, or one the engine refuses, matches nothing.
  if (source.size() > kMaxPattern) return QRegularExpression(QStringLiteral("(?!)"));
  QRegularExpression out(QString::fromStdString(source), opts);
  if (!out.isValid()) return QRegularExpression(QStringLiteral("(?!)"));
  return out;
}

// Both the per-run budget and the per-pass budget are charged. Abort unwinds the whole run, and
// RunCallback catches it.
void Runtime::SpendMatch() {
  script_budget_ -= kMatchCost;
  pass_budget_ -= kMatchCost;
  if (script_budget_ < 0 || pass_budget_ < 0) throw Abort{};
}

// Element 0 is the whole match, followed by each group up to the last that captured, with
// undefined for a group that did not take part. For example, /(a)|(b)/ on "b" gives ["b",
// undefined, "b"] with index 0.
Value Runtime::MatchArray(const QRegularExpressionMatch& m, const QString& text) {
  std::vector<Value> items;
  for (int i = 0; i <= m.lastCapturedIndex(); ++i)
    items.push_back(m.capturedStart(i) < 0 ? Value{} : Str(m.captured(i).toStdString()));
  Object* a = NewArray(std::move(items));
  Charge(128);
  a->props["index"] = Value::Number(static_cast<double>(m.capturedStart(0)));
  a->props["input"] = Str(text.toStdString());
  return Value::Object_(a);
}

// Any name other than exec or test returns false, so the caller looks elsewhere. Only a global
// pattern reads and writes lastIndex, and any other pattern starts at 0.
bool Runtime::RegExpMethod(Object* o, const std::string& name, std::vector<Value>& args, Value& out) {
  if (name != "exec"sv && name != "test"sv) return false;
  const Value self = Value::Object_(o);
  bool global = false;
  const QRegularExpression re = CompileRegExp(self, &global);
  // With no argument, the text searched is "undefined".
  const QString text = QString::fromStdString(args.empty() ? std::string("undefined") : ToString(args[0]));
  const double last = global ? ToNumber(GetProperty(self, "lastIndex")) : 0;
  SpendMatch();
  // A lastIndex that is NaN, negative or past the end finds nothing, and the line below then
  // resets it to 0.
  const QRegularExpressionMatch m =
      std::isfinite(last) && last >= 0 && last <= static_cast<double>(text.size())
          ? MatchAt(re, text, static_cast<qsizetype>(last))
          : QRegularExpressionMatch();
  // For example, exec with /a/g on "aa" sets lastIndex to 1 and then 2, and the third call fails
  // and resets it to 0.
  if (global) SetProperty(self, "lastIndex", Value::Number(m.hasMatch() ? static_cast<double>(m.capturedEnd(0)) : 0));
  if (name == "test"sv) {
    out = Value::Boolean(m.hasMatch());
  } else {
    out = m.hasMatch() ? MatchArray(m, text) : Value::NullValue();
  }
  return true;
}

// `$&`, `$1`..`$99`, `` $` ``, `$'` and `$$` of a replacement text.
static QString Expand(const QString& with, const QRegularExpressionMatch& m, const QString& text) {
  QString out;
  for (qsizetype i = 0; i < with.size(); ++i) {
    const QChar ch = with[i];
    if (ch != u'$' || i + 1 >= with.size()) {
      out += ch;
      continue;
    }
    const QChar next = with[i + 1];
    if (next == u'$') {
      out += u'$';
      ++i;
    } else if (next == u'&') {
      out += m.captured(0);
      ++i;
    } else if (next == u'`') {
      out += text.left(m.capturedStart(0));
      ++i;
    } else if (next == u'\'') {
      out += text.mid(m.capturedEnd(0));
      ++i;
    } else if (next.isDigit()) {
      int n = next.digitValue();
      qsizetype used = 1;
      // Two digits are taken only if that group number exists. With 12 groups, "$12" means group
      // 12, but with 3 groups it means group 1 followed by "2".
      if (i + 2 < with.size() && with[i + 2].isDigit() && n * 10 + with[i + 2].digitValue() <= m.lastCapturedIndex()) {
        n = n * 10 + with[i + 2].digitValue();
        used = 2;
      }
      // A group number of 0, or one past the last captured group, outputs only the "$", and the
      // digit is copied on the next pass.
      if (n >= 1 && n <= m.lastCapturedIndex()) {
        out += m.captured(n);
        i += used;
      } else {
        out += ch;
      }
    } else {
      out += ch;
    }
  }
  return out;
}

// Returns false unless the first argument is a RegExp, so the plain-string versions handle those
// calls.
bool Runtime::StringRegExp(const std::string& s, const std::string& name, std::vector<Value>& args, Value& out) {
  if (args.empty() || !IsRegExp(args[0])) return false;
  bool global = false;
  const QRegularExpression re = CompileRegExp(args[0], &global);
  const QString text = QString::fromStdString(s);
  // Every match from the start, or the first only; an empty match moves on by one.
  auto each = [&](bool all, const std::function<bool(const QRegularExpressionMatch&)>& take) {
    qsizetype from = 0;
    while (from <= text.size()) {
      SpendMatch();
      const QRegularExpressionMatch m = MatchAt(re, text, from);
      if (!m.hasMatch() || !take(m) || !all) return;
      from = m.capturedEnd(0) > m.capturedStart(0) ? m.capturedEnd(0) : m.capturedEnd(0) + 1;
    }
  };
  // Ignores both global and lastIndex, and gives -1 when nothing matches.
  if (name == "search"sv) {
    qsizetype at = -1;
    each(false, [&](const QRegularExpressionMatch& m) {
      at = m.capturedStart(0);
      return true;
    });
    out = Value::Number(static_cast<double>(at));
  } else if (name == "match"sv) {
    // A non-global match is exec, which leaves lastIndex unchanged.
    if (!global) {
      std::vector<Value> a{args[0], Str(s)};
      return RegExpMethod(args[0].o, "exec", a, out);
    }
    std::vector<Value> found;
    each(true, [&](const QRegularExpressionMatch& m) {
      if (found.size() >= ScriptLimits::kMaxArray) throw Abort{};
      found.push_back(Str(m.captured(0).toStdString()));
      return true;
    });
    // A global match leaves lastIndex at 0 whatever it was before.
    SetProperty(args[0], "lastIndex", Value::Number(0));
    out = found.empty() ? Value::NullValue() : Value::Object_(NewArray(std::move(found)));
  } else if (name == "replace"sv) {
    // A function replacement receives the match, the groups, the index and the whole string, and
    // it is called with null as this. A non-global pattern replaces only the first match.
    const Value with = args.size() > 1 ? args[1] : Value{};
    const bool call = with.type == Value::Obj && (with.o->kind == Object::Function || with.o->kind == Object::Native);
    const QString with_text = call ? QString() : QString::fromStdString(ToString(with));
    QString result;
    qsizetype copied = 0;
    each(global, [&](const QRegularExpressionMatch& m) {
      result += text.mid(copied, m.capturedStart(0) - copied);
      if (call) {
        std::vector<Value> a;
        for (int i = 0; i <= m.lastCapturedIndex(); ++i)
          a.push_back(m.capturedStart(i) < 0 ? Value{} : Str(m.captured(i).toStdString()));
        a.push_back(Value::Number(static_cast<double>(m.capturedStart(0))));
        a.push_back(Str(s));
        result += QString::fromStdString(ToString(Call(with, Value::NullValue(), a)));
      } else {
        result += Expand(with_text, m, text);
      }
      if (static_cast<size_t>(result.size()) > ScriptLimits::kMaxString) throw Abort{};
      copied = m.capturedEnd(0);
      return true;
    });
    result += text.mid(copied);
    out = Str(result.toStdString());
  } else if (name == "split"sv) {
    // A limit of 0 or below, or anything else making full() true at once, gives an empty array. A
    // NaN limit compares false, so only the array cap applies.
    const double limit = args.size() > 1 && args[1].type != Value::Undef ? ToNumber(args[1])
                                                                          : static_cast<double>(ScriptLimits::kMaxArray);
    std::vector<Value> parts;
    qsizetype copied = 0;
    auto full = [&] { return static_cast<double>(parts.size()) >= limit || parts.size() >= ScriptLimits::kMaxArray; };
    // An empty text is not matched at all, so the result is [""].
    if (!text.isEmpty()) {
      each(true, [&](const QRegularExpressionMatch& m) {
        // An empty match at the start or the end splits nothing off.
        if (m.capturedLength(0) == 0 && (m.capturedStart(0) == 0 || m.capturedStart(0) >= text.size())) return true;
        if (full()) return false;
        parts.push_back(Str(text.mid(copied, m.capturedStart(0) - copied).toStdString()));
        // Captured groups are spliced in between the pieces, so "a1b" split on /(\d)/ gives ["a",
        // "1", "b"].
        for (int i = 1; i <= m.lastCapturedIndex() && !full(); ++i)
          parts.push_back(m.capturedStart(i) < 0 ? Value{} : Str(m.captured(i).toStdString()));
        copied = m.capturedEnd(0);
        return true;
      });
    }
    if (!full()) parts.push_back(Str(text.mid(copied).toStdString()));
    out = Value::Object_(NewArray(std::move(parts)));
  } else {
    return false;
  }
  return true;
}

}  // namespace fw::swf::as3
