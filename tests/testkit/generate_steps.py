"""Writes the C++ side of the scenario language from its one declaration, steps.py: a struct per
verb with the fields steps.py names, in the types they are written as; the reader of each, which
takes its fields by name; the writer of each; and BRONTIV_STEPS, the list of verbs that steps.h
builds the Step variant, the parser's table and the benches' interface from. Run by CMake at build
time (tests/e2e/CMakeLists.txt, tests/e2e/win/CMakeLists.txt).

  python3 -m testkit.generate_steps OUTPUT    (from tests/)
"""

import dataclasses
import sys
from pathlib import Path

from testkit import steps


def comment(text, indent=""):
    return "".join(f"{indent}// {line.strip()}\n".replace("// \n", "//\n") for line in text.strip().splitlines())


def cpp_string(text):
    return '"' + text.replace("\\", "\\\\").replace('"', '\\"') + '"'


def struct(cls):
    out = comment(cls.__doc__) if cls.__doc__ and not cls.__doc__.startswith(cls.__name__ + "(") else ""
    members = "".join(f"  {f.type.cpp_type} {f.name}{{}};\n" for f in dataclasses.fields(cls))
    return out + f"struct {cls.__name__} {{\n{members}}};\n"


def reader(cls):
    reads = "r" if dataclasses.fields(cls) else ""
    lines = [f"inline {cls.__name__} Read{cls.__name__}(FieldReader& {reads}) {{", f"  {cls.__name__} step;"]
    for f in dataclasses.fields(cls):
        choices = ", {" + ", ".join(cpp_string(c) for c in f.type.choices) + "}" if f.type.choices else ""
        lines.append(f"  step.{f.name} = r.{f.type.reader}({cpp_string(f.name)}{choices});")
    lines += ["  return step;", "}"]
    return "\n".join(lines) + "\n"


def writer(cls):
    parts = "".join(f" + \" \" + {f.type.cpp_writer}({cpp_string(f.name)}, step.{f.name})"
                    for f in dataclasses.fields(cls))
    step = "step" if dataclasses.fields(cls) else ""
    return (f"inline std::string Line(const {cls.__name__}& {step}) {{\n"
            f"  return std::string({cpp_string(cls.verb)}){parts};\n}}\n")


def generate():
    out = ["// Generated from steps.py by generate_steps.py at build time: edit steps.py, not this file.",
           "// Included by steps.h, which defines FieldReader, PathField and Field before it.", "#pragma once", "",
           "#include <string>", "", "namespace e2e {", ""]
    for cls in steps.VERBS:
        out += [struct(cls), reader(cls), writer(cls)]
    out.append("// X(type, verb) for every verb, in the order of declaration.")
    out.append("#define BRONTIV_STEPS(X) \\")
    out += [f"  X({cls.__name__}, {cpp_string(cls.verb)}) \\" for cls in steps.VERBS]
    out += ["", "}  // namespace e2e", ""]
    return "\n".join(out)


def main():
    target = Path(sys.argv[1])
    text = generate()
    # Written only when it changes, so that nothing is rebuilt for nothing.
    if not target.exists() or target.read_text() != text:
        target.parent.mkdir(parents=True, exist_ok=True)
        target.write_text(text)


if __name__ == "__main__":
    main()
