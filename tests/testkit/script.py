"""The script a bench reads, written from a scenario as steps (steps.py)."""

from testkit import steps


def counts_keys(scenario, inject_all=False):
    """Whether the runs load the fault library (under Wine), which also counts the keys held."""
    return scenario.label == "faults" or inject_all


def script_for(scenario, source, runs=None, clear=True, inject_all=False, library=b"", before=()):
    """The bench's script: name the scenario's locale, start from no Borland key (unless `clear`
    is false), make the exe folder, seed, then start the exe `runs` times (by default once per
    expected run, each after its own steps; given `runs`, each after the steps `before`). With
    `library`, the library files are copies of it."""
    script = [steps.SetLocale(scenario.locale.ansi_code_page, scenario.locale.thread_locale)]
    script += [steps.Clear()] if clear else []
    script += [steps.Also(path) for path in scenario.watched]
    script += [steps.Drive(scenario.drive)] if scenario.drive else []
    script += [steps.Source(source)] if source else []
    script += [steps.Exe(scenario.exe)]
    script += [steps.ShortForm(folder, short) for folder, short in scenario.short_forms.items()]
    script += [steps.Library(library)] if scenario.real_libraries and library else []
    script += [steps.Dir(scenario.path(name)) for name in scenario.folders]
    files = {scenario.path(name): date for name, date in scenario.libraries.items()}
    files.update(scenario.elsewhere)
    script += [steps.File(path, *date) for path, date in files.items()]
    for path, values in scenario.seed.items():
        script.append(steps.Key(path))
        script += [steps.Value(path, name, value_type, data) for name, (value_type, data) in values.items()]
    script += scenario.setup
    script += [steps.Inject()] if counts_keys(scenario, inject_all) else []
    if runs is None:
        for run in scenario.runs:
            script += run.before + [steps.Run()]
    else:
        script += (list(before) + [steps.Run()]) * runs
    return "".join(step.line() + "\n" for step in script)
