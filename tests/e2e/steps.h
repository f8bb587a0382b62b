// The scenario language: every verb of the script once, as a typed step, with the one parser that
// reads it and the one interface that plays it. Two benches implement the interface: the Wine bench
// (win/helper.cpp, the real exe under Wine) and the stand-in bench (host_sim.cpp, the program's code
// against the host stand-in); the fault library reads its plan as `fail` steps. steps.py writes the
// same steps. A new verb is a struct and a row of kVerbs here, a class in steps.py, and one Play per
// bench.
//
// A script is one step a line: the verb, then blank-separated fields. Byte strings are in hex ("-"
// when empty): ANSI paths in the system's code page, key paths, value data; a `w` path is UTF-16LE.
// Numbers are decimal. What the benches write back is described in result.h.
#pragma once

#include <cstdio>
#include <string>
#include <variant>
#include <vector>

#include "result.h"

namespace e2e {

// --- the world a scenario starts from
struct SetLocale { unsigned long code_page, thread_locale; };  // the helper checks it, the stand-in takes it
struct Clear {};                                   // delete Software\Borland
struct Also { std::string key; };                  // a key outside Software\Borland: cleared now, dumped after every run
struct Source { std::string path; };               // the exe to copy (Wine)
struct Library { std::string path; };              // a real library: the files below are copies of it, and every
                                                   // registered path is loaded after each run (Wine)
struct Exe { std::string path; bool wide; };       // where the exe lives
struct ShortForm { std::string folder, short_form; };  // a folder's 8.3 form, UTF-16LE: checked (Wine), given (stand-in)
struct Dir { std::string path; bool wide; };
struct File { std::string path; bool wide; unsigned long year, month, day, hour, minute, second; };  // last write, UTC
struct Key { std::string path; };                  // below HKCU
struct Value { std::string key, name; unsigned long type; std::string data; };
// --- keys that fight back
struct Lock { std::string key; unsigned long allow, deny; };  // a DACL: the user denied `deny`, allowed only `allow`
struct Volatile { std::string key; };
struct Link { std::string key, target; };          // a registry link to `target` (below HKCU), dumped as itself
// --- what the next run does besides starting the exe
struct Inject {};                                  // from now on the runs count the keys they hold
struct Fail { std::string api; unsigned long call, error; };  // the run's `call`-th call of `api` fails with `error`
struct During { unsigned long box; Lock lock; };   // done while the run's `box`-th box is up
struct Debug {};                                   // the bench is the run's debugger: the system's filter declines
struct Copies { bool together; };                  // two copies: together, or the second once the first's first box is up
struct Args { std::string command; };                 // the command line after the exe's name (blank-separated, no quotes)
struct Output {};                                  // a file as standard output; what the run wrote is recorded
struct Hold { std::string mutex; };                // another process holds this mutex for the whole run
struct Answer { unsigned long box, button; };      // the run's `box`-th box is answered with `button` (IDOK otherwise)
struct PostMortem {};                              // a post-mortem debugger is registered, as Wine's prefixes have it
struct Plant { std::string name; bool in_current_folder; };  // a library of a system name beside the exe (or in the
                                                   // run's current folder); once the run has started, the name is
                                                   // loaded by bare name and where it came from recorded
struct Run {};                                     // start the exe (with what the steps above planned) and record

using Step = std::variant<SetLocale, Clear, Also, Source, Library, Exe, ShortForm, Dir, File, Key, Value, Lock,
                          Volatile, Link, Inject, Fail, During, Debug, Copies, Args, Output, Hold, Answer, PostMortem,
                          Plant, Run>;

// One method per verb; a bench raises (or ends the process) when it cannot play a step.
class Bench {
 public:
  virtual ~Bench() = default;
  virtual void Play(const SetLocale&) = 0;
  virtual void Play(const Clear&) = 0;
  virtual void Play(const Also&) = 0;
  virtual void Play(const Source&) = 0;
  virtual void Play(const Library&) = 0;
  virtual void Play(const Exe&) = 0;
  virtual void Play(const ShortForm&) = 0;
  virtual void Play(const Dir&) = 0;
  virtual void Play(const File&) = 0;
  virtual void Play(const Key&) = 0;
  virtual void Play(const Value&) = 0;
  virtual void Play(const Lock&) = 0;
  virtual void Play(const Volatile&) = 0;
  virtual void Play(const Link&) = 0;
  virtual void Play(const Inject&) = 0;
  virtual void Play(const Fail&) = 0;
  virtual void Play(const During&) = 0;
  virtual void Play(const Debug&) = 0;
  virtual void Play(const Copies&) = 0;
  virtual void Play(const Args&) = 0;
  virtual void Play(const Output&) = 0;
  virtual void Play(const Hold&) = 0;
  virtual void Play(const Answer&) = 0;
  virtual void Play(const PostMortem&) = 0;
  virtual void Play(const Plant&) = 0;
  virtual void Play(const Run&) = 0;
};

// --- the parser

// Reads a line's fields in order; any malformed or missing one makes the whole line bad.
class FieldReader {
 public:
  explicit FieldReader(const std::vector<std::string>& fields) : fields_(fields) {}
  std::string Bytes() {
    std::string bytes;
    if (!Next() || !FromHex(fields_[at_], &bytes)) ok_ = false;
    ++at_;
    return bytes;
  }
  unsigned long Number() {
    unsigned long n = 0;
    if (!Next() || fields_[at_].empty() || fields_[at_].find_first_not_of("0123456789") != std::string::npos)
      ok_ = false;
    else
      n = std::stoul(fields_[at_]);
    ++at_;
    return n;
  }
  std::string Word() { return Next() ? fields_[at_++] : (ok_ = false, std::string()); }
  void Refuse() { ok_ = false; }
  bool Whole() const { return ok_ && at_ == fields_.size(); }

 private:
  bool Next() const { return at_ < fields_.size(); }
  const std::vector<std::string>& fields_;
  size_t at_ = 1;  // after the verb
  bool ok_ = true;
};

inline Lock ReadLock(FieldReader& r) {
  Lock lock;
  lock.key = r.Bytes();
  lock.allow = r.Number();
  lock.deny = r.Number();
  return lock;
}

inline File ReadFileStep(FieldReader& r, bool wide) {
  File file{r.Bytes(), wide, 0, 0, 0, 0, 0, 0};
  for (unsigned long* part : {&file.year, &file.month, &file.day, &file.hour, &file.minute, &file.second})
    *part = r.Number();
  return file;
}

// Every verb, with how its fields make its step. (Fields are read left to right: the order of a
// braced list's elements is the order of evaluation.)
struct Verb {
  const char* name;
  Step (*read)(FieldReader&);
};
inline const Verb kVerbs[] = {
    {"locale", [](FieldReader& r) -> Step { return SetLocale{r.Number(), r.Number()}; }},
    {"clear", [](FieldReader&) -> Step { return Clear{}; }},
    {"also", [](FieldReader& r) -> Step { return Also{r.Bytes()}; }},
    {"source", [](FieldReader& r) -> Step { return Source{r.Bytes()}; }},
    {"library", [](FieldReader& r) -> Step { return Library{r.Bytes()}; }},
    {"exe", [](FieldReader& r) -> Step { return Exe{r.Bytes(), false}; }},
    {"wexe", [](FieldReader& r) -> Step { return Exe{r.Bytes(), true}; }},
    {"short", [](FieldReader& r) -> Step { return ShortForm{r.Bytes(), r.Bytes()}; }},
    {"dir", [](FieldReader& r) -> Step { return Dir{r.Bytes(), false}; }},
    {"wdir", [](FieldReader& r) -> Step { return Dir{r.Bytes(), true}; }},
    {"file", [](FieldReader& r) -> Step { return ReadFileStep(r, false); }},
    {"wfile", [](FieldReader& r) -> Step { return ReadFileStep(r, true); }},
    {"key", [](FieldReader& r) -> Step { return Key{r.Bytes()}; }},
    {"value", [](FieldReader& r) -> Step { return Value{r.Bytes(), r.Bytes(), r.Number(), r.Bytes()}; }},
    {"lock", [](FieldReader& r) -> Step { return ReadLock(r); }},
    {"volatile", [](FieldReader& r) -> Step { return Volatile{r.Bytes()}; }},
    {"link", [](FieldReader& r) -> Step { return Link{r.Bytes(), r.Bytes()}; }},
    {"inject", [](FieldReader&) -> Step { return Inject{}; }},
    {"fail", [](FieldReader& r) -> Step { return Fail{r.Word(), r.Number(), r.Number()}; }},
    {"during", [](FieldReader& r) -> Step {
       const unsigned long box = r.Number();
       if (r.Word() != "lock") r.Refuse();  // only a lock is done during a box
       return During{box, ReadLock(r)};
     }},
    {"debug", [](FieldReader&) -> Step { return Debug{}; }},
    {"copies", [](FieldReader& r) -> Step {
       const std::string start = r.Word();
       if (start != "together" && start != "during-first-box") r.Refuse();
       return Copies{start == "together"};
     }},
    {"args", [](FieldReader& r) -> Step { return Args{r.Bytes()}; }},
    {"output", [](FieldReader&) -> Step { return Output{}; }},
    {"hold", [](FieldReader& r) -> Step { return Hold{r.Bytes()}; }},
    {"answer", [](FieldReader& r) -> Step { return Answer{r.Number(), r.Number()}; }},
    {"postmortem", [](FieldReader&) -> Step { return PostMortem{}; }},
    {"plant", [](FieldReader& r) -> Step {
       const std::string name = r.Bytes();
       const std::string where = r.Word();
       if (where != "exe-folder" && where != "current-folder") r.Refuse();
       return Plant{name, where == "current-folder"};
     }},
    {"run", [](FieldReader&) -> Step { return Run{}; }},
};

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

// Parses the whole script first, then plays it: a malformed line stops it before anything is done.
// Returns the problem ("script line N: ..."), or "" once every step is played.
inline std::string PlayScript(const std::vector<std::vector<std::string>>& lines, Bench& bench) {
  std::vector<Step> steps;
  for (size_t i = 0; i < lines.size(); ++i) {
    if (lines[i].empty()) continue;
    Step step;
    std::string error;
    if (!ParseStep(lines[i], &step, &error)) return "script line " + std::to_string(i + 1) + ": " + error;
    steps.push_back(step);
  }
  for (const Step& step : steps) std::visit([&bench](const auto& s) { bench.Play(s); }, step);
  return "";
}

}  // namespace e2e
