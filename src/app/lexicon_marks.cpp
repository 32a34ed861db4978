// The verdict's words, problem lines and field descriptions of a record on screen.
#include "app/lexicon_marks.h"

#include <nlohmann/json.hpp>

#include "widgets/json_document.h"

namespace kelpo {

namespace {

// The steps of a problem's path: ".name", "[\"odd name\"]" and "[3]".
struct PathStep {
  bool index = false;
  size_t n = 0;
  std::string name;
};

std::vector<PathStep> SplitPath(std::string_view path) {
  std::vector<PathStep> steps;
  size_t i = 0;
  while (i < path.size()) {
    if (path[i] == '.') {
      size_t end = i + 1;
      while (end < path.size() && path[end] != '.' && path[end] != '[') ++end;
      steps.push_back({false, 0, std::string(path.substr(i + 1, end - i - 1))});
      i = end;
    } else if (path[i] == '[' && i + 1 < path.size() && path[i + 1] == '"') {
      // A quoted name: up to the closing quote that is not escaped.
      size_t end = i + 2;
      while (end < path.size() && path[end] != '"') end += path[end] == '\\' ? 2 : 1;
      if (end >= path.size()) break;
      const auto name = nlohmann::json::parse(path.substr(i + 1, end - i), nullptr, false);
      steps.push_back({false, 0, name.is_string() ? name.get<std::string>() : std::string()});
      i = end + 2;  // past "]
    } else if (path[i] == '[') {
      size_t end = i + 1;
      size_t n = 0;
      while (end < path.size() && path[end] >= '0' && path[end] <= '9') {
        n = n * 10 + static_cast<size_t>(path[end] - '0');
        ++end;
      }
      steps.push_back({true, n, {}});
      i = end + 1;
    } else {
      break;
    }
  }
  return steps;
}

// The children of the container line `line` opens, in order, calling `fn` until it answers
// true; that child, or kNone.
template <class Fn>
int64_t FindChild(const JsonDocument& doc, int64_t line, Fn fn) {
  if (!doc.Opens(line)) return JsonDocument::kNone;
  int64_t index = 0;
  for (int64_t at = line + 1; at < doc.End(line); at = doc.End(at) + 1, ++index) {
    if (fn(at, index)) return at;
  }
  return JsonDocument::kNone;
}

// "a.b.c" and "a.b.c#main" name the same definition.
std::string FullName(std::string_view ref) {
  std::string out(ref);
  if (out.find('#') == std::string::npos) out += "#main";
  return out;
}

// What a type stands for once its references are followed: a ref's target, the union member
// the value on `line` names by its $type, a record's body. Null when it cannot be told.
const atproto::LexType* Resolve(const atproto::LexType* type, const JsonDocument& doc, int64_t line,
                                std::string* description) {
  for (size_t hops = 0; type && hops <= atproto::kMaxLexRefHops; ++hops) {
    if (description && description->empty()) *description = type->description;
    switch (type->kind) {
      case atproto::LexKind::Ref:
        type = type->target;
        continue;
      case atproto::LexKind::Union: {
        const int64_t at = FindChild(doc, line, [&](int64_t child, int64_t) {
          return doc.MemberName(child) == "$type";
        });
        if (at == JsonDocument::kNone) return nullptr;
        const std::string named = FullName(doc.StringValue(at));
        const atproto::LexType* next = nullptr;
        for (size_t i = 0; i < type->refs.size() && i < type->targets.size(); ++i) {
          if (FullName(type->refs[i]) == named) next = type->targets[i];
        }
        type = next;
        continue;
      }
      case atproto::LexKind::Record:
        type = type->record.get();
        continue;
      default:
        return type;
    }
  }
  return nullptr;
}

}  // namespace

std::string VerdictText(const RecordLint& lint, std::string_view nsid) {
  switch (lint.verdict) {
    case RecordLint::Verdict::Valid:
      return "valid " + std::string(nsid);
    case RecordLint::Verdict::NoLexicon:
      return "no lexicon for " + std::string(nsid);
    case RecordLint::Verdict::Invalid:
      break;
  }
  const size_t n = lint.problems.size();
  return "invalid: " + atproto::WithThousands(uint64_t(n)) + (n == 1 ? " problem" : " problems");
}

std::vector<int64_t> ProblemLines(const JsonDocument& doc,
                                  const std::vector<atproto::LexProblem>& problems) {
  std::vector<int64_t> out;
  out.reserve(problems.size());
  for (const atproto::LexProblem& p : problems) {
    int64_t line = 0;
    if (doc.LineCount() == 0) {
      out.push_back(0);
      continue;
    }
    for (const PathStep& step : SplitPath(p.path)) {
      const int64_t next = FindChild(doc, line, [&](int64_t child, int64_t index) {
        return step.index ? doc.MemberName(child).empty() && static_cast<size_t>(index) == step.n
                          : doc.MemberName(child) == step.name;
      });
      if (next == JsonDocument::kNone) break;
      line = next;
    }
    out.push_back(line);
  }
  return out;
}

std::string FieldDescription(const JsonDocument& doc, int64_t line, const atproto::LexType& record) {
  if (line < 0 || line >= doc.LineCount()) return {};
  if (doc.Closes(line)) line = doc.Parent(line);
  if (line == 0) return record.description;
  std::vector<int64_t> chain;
  for (int64_t at = line; at != JsonDocument::kNone; at = doc.Parent(at)) chain.push_back(at);
  // From the outermost value down: each step's type is found in its container's.
  const atproto::LexType* type = &record;
  std::string description;
  for (size_t k = chain.size() - 1; k > 0; --k) {
    const int64_t container = chain[k];
    const int64_t child = chain[k - 1];
    const atproto::LexType* holder = Resolve(type, doc, container, nullptr);
    if (!holder) return {};
    if (holder->kind == atproto::LexKind::Array) {
      type = holder->items.get();
    } else if (holder->kind == atproto::LexKind::Object) {
      const std::string_view name = doc.MemberName(child);
      type = nullptr;
      for (const auto& p : holder->properties) {
        if (p.name == name) type = p.type.get();
      }
    } else {
      return {};
    }
    if (!type) return {};
  }
  (void)Resolve(type, doc, line, &description);
  return description;
}

}  // namespace kelpo
