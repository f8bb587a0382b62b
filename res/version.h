// The version and maker the version block carries, also written where Windows lists the add-ins
// (Apps & features): one home, which brontiv.rc and the program both include.
#pragma once

#define BRONTIV_FILE_VERSION "2.5.0.0"
#define BRONTIV_COMPANY_NAME "Brontiv Software"
