// The scenario language in C++: the verbs are declared once, in tests/testkit/steps.py, and
// tests/testkit/generate_steps.py writes their structs, readers and writers into steps_generated.h
// at build time. This file holds what they stand on (the reader of named fields), and builds from the list of verbs the Step
// variant, the parser and the one interface that plays a script. Two benches implement the interface:
// the Wine bench (win/helper.cpp, the real exe under Wine) and the stand-in bench (host_sim.cpp, the
// program's code against the host stand-in); the fault library reads its plan as `fail` steps. A verb
// a bench lacks is a compile error there; a step a bench cannot play stops the script with an error.
//
// A script is one step a line: the verb, then `name=value` fields in any order (steps.py says how
// values are written). What the benches write back is described in result.h.
#pragma once

#include <cstdio>
#include <initializer_list>
#include <map>
#include <string>
#include <type_traits>
#include <variant>
#include <vector>

#include "result.h"

namespace e2e {

// A path as the script gives it: the system's ANSI bytes, or UTF-16LE bytes for a folder that code
// page may not spell.
struct PathField {
  std::string bytes;
  bool wide = false;
};

// Takes a line's fields by name; a field missing, malformed, repeated or left over (unknown) makes
// the whole line bad.
class FieldReader {
 public:
  explicit FieldReader(const std::vector<std::string>& fields) {
    for (size_t i = 1; i < fields.size(); ++i) {
      const size_t equals = fields[i].find('=');
      if (equals == std::string::npos || !values_.emplace(fields[i].substr(0, equals), fields[i].substr(equals + 1)).second)
        ok_ = false;
    }
  }
  std::string Bytes(const char* name) {
    std::string bytes;
    if (!FromHex(Take(name), &bytes)) ok_ = false;
    return bytes;
  }
  unsigned long Number(const char* name) {
    const std::string text = Take(name);
    if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos) {
      ok_ = false;
      return 0;
    }
    return std::stoul(text);
  }
  std::string Word(const char* name) {
    std::string word = Take(name);
    if (word.empty()) ok_ = false;
    return word;
  }
  std::string Word(const char* name, std::initializer_list<const char*> choices) {
    const std::string word = Word(name);
    for (const char* choice : choices)
      if (word == choice) return word;
    ok_ = false;
    return word;
  }
  PathField Path(const char* name) {
    const std::string text = Take(name);
    PathField path;
    path.wide = text.rfind("w:", 0) == 0;
    if ((!path.wide && text.rfind("a:", 0) != 0) || !FromHex(text.substr(2), &path.bytes)) ok_ = false;
    return path;
  }
  bool Whole() const { return ok_ && values_.empty(); }

 private:
  std::string Take(const char* name) {
    const auto found = values_.find(name);
    if (found == values_.end()) {
      ok_ = false;
      return std::string();
    }
    std::string value = found->second;
    values_.erase(found);
    return value;
  }
  std::map<std::string, std::string> values_;
  bool ok_ = true;
};

// A field as a line carries it, the counterpart of the readers above.
inline std::string Field(const char* name, const std::string& bytes) { return std::string(name) + "=" + ToHex(bytes); }
inline std::string Field(const char* name, unsigned long number) {
  return std::string(name) + "=" + std::to_string(number);
}
inline std::string WordField(const char* name, const std::string& word) { return std::string(name) + "=" + word; }
inline std::string Field(const char* name, const PathField& path) {
  return std::string(name) + "=" + (path.wide ? "w:" : "a:") + ToHex(path.bytes);
}

}  // namespace e2e

#include "steps_generated.h"

namespace e2e {

// std::monostate: no step yet (no line reads as it).
#define BRONTIV_STEP_TYPE(type, verb) , type
using Step = std::variant<std::monostate BRONTIV_STEPS(BRONTIV_STEP_TYPE)>;
#undef BRONTIV_STEP_TYPE

// One method per verb; a bench raises (or ends the process) when it cannot play a step.
class Bench {
 public:
  virtual ~Bench() = default;
#define BRONTIV_PLAY(type, verb) virtual void Play(const type&) = 0;
  BRONTIV_STEPS(BRONTIV_PLAY)
#undef BRONTIV_PLAY
};

// Every verb, with the reader of its fields.
struct Verb {
  const char* name;
  Step (*read)(FieldReader&);
};
inline const Verb kVerbs[] = {
#define BRONTIV_VERB(type, verb) {verb, [](FieldReader& r) -> Step { return Read##type(r); }},
    BRONTIV_STEPS(BRONTIV_VERB)
#undef BRONTIV_VERB
};

// A step's line, as steps.py writes it.
inline std::string LineOf(const Step& step) {
  return std::visit(
      [](const auto& s) -> std::string {
        if constexpr (std::is_same_v<std::decay_t<decltype(s)>, std::monostate>)
          return std::string();
        else
          return Line(s);
      },
      step);
}

// One line's step; false, with why, for an unknown verb or a malformed field.
inline bool ParseStep(const std::vector<std::string>& fields, Step* step, std::string* error) {
  if (fields.empty()) {
    *error = "an empty line";
    return false;
  }
  for (const Verb& verb : kVerbs) {
    if (fields[0] != verb.name) continue;
    FieldReader reader(fields);
    *step = verb.read(reader);
    if (!reader.Whole()) *error = "a malformed " + fields[0] + " line";
    return reader.Whole();
  }
  *error = "an unknown verb: " + fields[0];
  return false;
}

// The whole script's steps; the problem ("script line N: ...") with the first line that is bad, or "".
inline std::string ParseScript(const std::vector<std::vector<std::string>>& lines, std::vector<Step>* steps) {
  for (size_t i = 0; i < lines.size(); ++i) {
    if (lines[i].empty()) continue;
    Step step;
    std::string error;
    if (!ParseStep(lines[i], &step, &error)) return "script line " + std::to_string(i + 1) + ": " + error;
    steps->push_back(step);
  }
  return "";
}

// Parses the whole script first, then plays it: a malformed line stops it before anything is done.
// Returns the problem ("script line N: ..."), or "" once every step is played.
inline std::string PlayScript(const std::vector<std::vector<std::string>>& lines, Bench& bench) {
  std::vector<Step> steps;
  const std::string problem = ParseScript(lines, &steps);
  if (!problem.empty()) return problem;
  for (const Step& step : steps)
    std::visit(
        [&bench](const auto& s) {
          if constexpr (!std::is_same_v<std::decay_t<decltype(s)>, std::monostate>) bench.Play(s);
        },
        step);
  return "";
}

}  // namespace e2e
