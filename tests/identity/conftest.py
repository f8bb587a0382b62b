"""The identity layer's own option (tests/conftest.py has the shared ones)."""


def pytest_addoption(parser):
    parser.getgroup("brontiv").addoption("--shipped-exe", help="the exe the static checks read (build/win32/Brontiv.exe)")
