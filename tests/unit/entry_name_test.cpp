// Names a manifest may hold: inside the package's folder, by each flavour's rules; and the names
// of the launcher's own temporary files, which a run deletes where a killed run left them.
#include <gtest/gtest.h>

#include "package/entry_name.h"
#include "package/package_format.h"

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
        {"CONIN$", true, false},
        {"d/conout$.log", true, false},
        {"Clock$", true, false},
        {"CONIN$x", true, true},
        {"notes..v2.txt", true, true},
        {"a?b", true, false},
        {"a\x01"
         "b",
         true, false},
        {"a\"b", true, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CheckEntryName(c.name, false) == kEntryNameSound, c.posix) << "posix: " << c.name;
        EXPECT_EQ(CheckEntryName(c.name, true) == kEntryNameSound, c.windows)
            << "Windows: " << c.name;
    }
    EXPECT_EQ(CheckEntryName("a/../b", true), kEntryNameClimbs);
    EXPECT_EQ(CheckEntryName("a/aux.txt", true), kEntryNameDevice);
}

TEST(TemporaryNames, OnlyTheLaunchersOwnShape) {
    struct Case {
        const char* name;
        bool ours;
    } cases[] = {
        {"sxe0123456789ABCDEF.tmp", true},
        {"sxeFFFFFFFFFFFFFFFF.tmp", true},
        {"sxe0123456789ABCDEF.tmp~", true}, // its codec's scratch file
        {"sxe0123456789abcdef.tmp", false}, // not as the launcher spells it
        {"SXE0123456789ABCDEF.TMP", false},
        {"sxe1A2B.tmp", false}, // the shape of the system's own temporary names
        {"sxe0123456789ABCDE.tmp", false},
        {"sxe0123456789ABCDEF0.tmp", false},
        {"sxe0123456789ABCDEG.tmp", false},
        {"sxe0123456789ABCDEF.tmp~~", false},
        {"sxe0123456789ABCDEF.tmp.bak", false},
        {"sxe0123456789ABCDEF.tm", false},
        {"xsxe0123456789ABCDEF.tmp", false},
        {"sxe-123456789ABCDEF.tmp", false},
        {"", false},
        {"sx", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(IsTemporaryName(c.name), c.ours) << c.name;
}

} // namespace
