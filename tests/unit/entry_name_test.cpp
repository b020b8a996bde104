// Names a manifest may hold: inside the package's folder, by each flavour's rules.
#include <gtest/gtest.h>

#include "package/entry_name.h"

namespace {

TEST(EntryNames, StayInsideThePackagesFolder) {
    struct Case {
        const char* name;
        bool posix;   // contained by posix rules
        bool windows; // contained by Windows rules
    } cases[] = {
        {"probe.exe", true, true},
        {"data\\maps\\a.bin", true, true},
        {"data/maps/a.bin", true, true},
        {"caf\xC3\xA9/\xE6\x97\xA5.txt", true, true},
        {"..x/y..z", true, true}, // dots inside a name are plain
        {"./a", true, true},
        {"a//b", true, true},
        {"", false, false},
        {"..", false, false},
        {"../escaped.txt", false, false},
        {"..\\escaped.txt", false, false},
        {"a\\..\\..\\x", false, false},
        {"a/b/..", false, false},
        {"/etc/passwd", false, false},
        {"\\x", false, false},
        {"Z:\\x", true, false}, // a drive, on Windows
        {"Z:x", true, false},
        {"probe.exe:s", true, false}, // a stream
        {".. \\x", true, false},      // Windows drops the blank: ".." climbs
        {"a.\\b", true, false},
        {"a\\b ", true, false},
        {"nul.txt", true, false},
        {"d\\CON", true, false},
        {"lpt9.log", true, false},
        {"com0", true, true}, // devices are COM1 to COM9
        {"console", true, true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(IsContainedEntryName(c.name, false), c.posix) << "posix: " << c.name;
        EXPECT_EQ(IsContainedEntryName(c.name, true), c.windows) << "Windows: " << c.name;
    }
}

} // namespace
