// sxe-pack's one error type: every failure is thrown as a PackError carrying its one-line
// message ("PATH: reason" where a file is at fault), and main reports it.
#pragma once

#include <stdexcept>
#include <string>

struct PackError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// A command line that sxe-pack cannot take: reported with a pointer to --help.
struct UsageError : PackError {
    using PackError::PackError;
};
