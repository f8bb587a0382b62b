"""The pictures layer's own option (tests/conftest.py has the shared ones)."""


def pytest_addoption(parser):
    parser.getgroup("brontiv").addoption("--picture", action="append", default=[],
                                         help="compare this picture (a name in docs/screenshots); repeatable")
